#include "ui_logic/changed_lines.h"

#include <algorithm>
#include <vector>

namespace vlm {
namespace {

// A line of a text: where it begins, and what it says without its line end (with whether it
// has one: a last line without is another line than the same one with).
struct Line {
    size_t begin;
    std::string_view words;
    bool ended;
    bool operator==(const Line& other) const {
        return words == other.words && ended == other.ended;
    }
};

std::vector<Line> LinesOf(std::string_view text) {
    std::vector<Line> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            lines.push_back({begin, text.substr(begin), false});
            break;
        }
        size_t wordsEnd = end;
        if (wordsEnd > begin && text[wordsEnd - 1] == '\r') --wordsEnd;
        lines.push_back({begin, text.substr(begin, wordsEnd - begin), true});
        begin = end + 1;
    }
    return lines;
}

// Where the line `index` of `lines` begins; the end of the text past the last one.
size_t BeginOf(const std::vector<Line>& lines, size_t index, size_t textSize) {
    return index < lines.size() ? lines[index].begin : textSize;
}

}  // namespace

std::optional<ChangedLines> ChangedLinesBetween(std::string_view before, std::string_view after) {
    const std::vector<Line> old = LinesOf(before), now = LinesOf(after);
    const size_t shorter = std::min(old.size(), now.size());
    size_t same = 0;  // lines alike at the start
    while (same < shorter && old[same] == now[same]) ++same;
    if (same == old.size() && same == now.size()) return std::nullopt;
    size_t sameAtEnd = 0;  // alike at the end, not counting those at the start
    while (sameAtEnd < shorter - same &&
           old[old.size() - 1 - sameAtEnd] == now[now.size() - 1 - sameAtEnd])
        ++sameAtEnd;
    return ChangedLines{
        BeginOf(old, same, before.size()), BeginOf(old, old.size() - sameAtEnd, before.size()),
        BeginOf(now, same, after.size()), BeginOf(now, now.size() - sameAtEnd, after.size())};
}

}  // namespace vlm
