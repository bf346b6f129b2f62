/*
 * Turns captured requests into the text golden files hold, and compares such texts. RenderRequest
 * swaps each run-specific text for its placeholder, escapes the head so every CR, LF and odd byte
 * is visible, and sums up the body by its length and MD5. GoldenText writes the comment as "# "
 * lines, a blank line, then the entries. GoldenEntries splits that text back into entries at each
 * "== " line and drops the comment. FirstDifference names the first entry that differs and the
 * line it differs from.
 */
#include "wire/wire_golden.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "protocol/md5.h"

namespace vlm::test {
namespace {

constexpr char kEntryStart[] = "== ";

// A LF becomes "\n" plus a real line break, so each line of the head stays one readable line; e.g.
// "Host: x\r\n" becomes "Host: x\r\n" written out, followed by a break. Bytes below 0x20 and from
// 0x7f up become \xNN, so a tab shows as \x09.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            // Four visible characters (backslash, x, two hex digits) plus the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    // A head cut short ends without a line break of its own.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

// Lowercase hex of the digest, two characters per byte.
std::string Md5Hex(const std::string& bytes) {
    const Md5Digest digest = Md5Of(bytes.data(), bytes.size());
    std::string hex;
    for (const uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// A trailing line break yields no empty last line, and an empty text yields no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::string RenderRequest(const CapturedRequest& request, const Placeholders& placeholders) {
    std::string head = request.head;
    // Longest first: one port's address may begin another's ("127.0.0.1:4123", ":41234").
    Placeholders longestFirst = placeholders;
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    // After each replacement the search resumes past the placeholder, so a placeholder that
    // contains its own text is not replaced again. An empty text would match at every position, so
    // it is skipped.
    for (const auto& [text, placeholder] : longestFirst) {
        if (text.empty()) continue;
        for (size_t at = head.find(text); at != std::string::npos;
             at = head.find(text, at + placeholder.size()))
            head.replace(at, text.size(), placeholder);
    }
    // Escaping comes after the substitution, so texts are matched against the raw bytes.
    std::string out = Escaped(head);
    if (!request.body.empty()) {
        out += "body: " + std::to_string(request.body.size()) + " bytes, MD5 " +
               Md5Hex(request.body) + "\n";
    }
    if (!request.complete) out += "cut: the client's side of the connection ended here\n";
    return out;
}

std::string GoldenText(const std::string& comment, const std::vector<std::string>& entries) {
    std::string text;
    // Entries are appended unchanged, so each must bring its own line breaks.
    for (const std::string& line : Lines(comment)) text += "# " + line + "\n";
    text += "\n";
    for (const std::string& entry : entries) text += entry;
    return text;
}

// Lines before the first "== " line are the comment. Each "== " line opens a new entry, and every
// later line, blank ones included, is added to the current entry with its break.
std::vector<std::string> GoldenEntries(const std::string& text) {
    std::vector<std::string> entries;
    for (const std::string& line : Lines(text)) {
        if (line.starts_with(kEntryStart)) {
            entries.emplace_back();
        } else if (entries.empty()) {
            continue;  // the comment
        }
        entries.back() += line + "\n";
    }
    return entries;
}

std::string FirstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& captured) {
    // Walks up to the longer list. An extra captured entry is reported as not expected, and a
    // missing one as not sent.
    const size_t count = std::max(expected.size(), captured.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i + 1);
        if (i >= expected.size()) return "request " + number + " was not expected:\n" + captured[i];
        if (i >= captured.size()) return "request " + number + " was not sent:\n" + expected[i];
        if (expected[i] == captured[i]) continue;
        const std::vector<std::string> want = Lines(expected[i]), got = Lines(captured[i]);
        size_t line = 0;
        while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
        return "request " + number + " differs from its line " + std::to_string(line + 1) +
               " on.\nexpected:\n" + expected[i] + "captured:\n" + captured[i];
    }
    // An empty string means both lists are equal.
    return {};
}

}  // namespace vlm::test
