/*
 * Frames JSON messages as newline-ended lines on a socket; Receive keeps the bytes past the first
 * newline in pending_, so a read holding several lines or part of one loses nothing, and ToHex and
 * FromHex carry raw bytes as text.
 */
#include "support/peer_wire.h"

namespace vlm::test {

bool PeerWire::Send(const nlohmann::json& message) {
    return SendAll(socket_.Get(), message.dump() + "\n");
}

std::optional<nlohmann::json> PeerWire::Receive() {
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
        char buffer[65536];
        const ssize_t got = ReceiveSome(socket_.Get(), buffer, sizeof buffer);
        // Zero (peer closed) or an error ends reception; a partial line stays in pending_
        // unreturned.
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(got));
    }
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    // With exceptions off, bad JSON parses to a discarded value instead of throwing.
    if (message.is_discarded()) return std::nullopt;
    return message;
}

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string FromHex(std::string_view hex) {
    const auto value = [](char digit) {
        return digit <= '9' ? digit - '0' : digit - 'a' + 10;
    };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    // Expects the lowercase digits ToHex writes; an odd trailing digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(value(hex[i]) << 4 | value(hex[i + 1]));
    return bytes;
}

}  // namespace vlm::test
