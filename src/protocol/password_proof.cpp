/*
 * Feeds both parts through one MD5 context, so the proof is the digest of the password digest
 * followed by the credential text.
 */
#include "protocol/password_proof.h"

namespace vlm {

Md5Digest PasswordProof(const Md5Digest& passwordMd5, std::string_view credentialText) {
    MD5Context context;
    MD5Init(context);
    MD5Update(context, passwordMd5.data(), passwordMd5.size());
    MD5Update(context, credentialText.data(), credentialText.size());
    Md5Digest proof;
    MD5Final(proof, context);
    return proof;
}

}  // namespace vlm
