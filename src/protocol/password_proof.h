#pragma once

#include <string_view>

#include "protocol/md5.h"

namespace vlm {

// The proof that a request's sender knows the password, without the password travelling:
// MD5(MD5(password) || credential text), where the credential text is "login:token".
Md5Digest PasswordProof(const Md5Digest& passwordMd5, std::string_view credentialText);

}  // namespace vlm
