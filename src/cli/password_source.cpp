/*
 * Returns the password from the first line of standard input when asked, else from the environment
 * value, else fails with a usage message.
 */
#include "cli/password_source.h"

namespace vlm::cli {

std::optional<std::string> ReadPassword(bool fromInput, std::istream& input,
                                        const char* environment, std::string& problem) {
    if (fromInput) {
        std::string line;
        if (!std::getline(input, line)) {
            problem = "--password-stdin: no password on standard input";
            return std::nullopt;
        }
        // A CR before the line end is dropped so that a CR LF line gives the same password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    if (environment) return std::string(environment);
    problem = "no password: give --password-stdin or set VELLUMOR_PASSWORD";
    return std::nullopt;
}

}  // namespace vlm::cli
