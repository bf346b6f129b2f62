/*
 * Sorts file list row ids by one column. The constructor turns each row's text into a key once: a
 * byte string from NoCaseSortKey for text, or an optional number or date value otherwise. Sort
 * then stable-sorts the ids by those keys. Only the key vector that matches kind_ is filled, and
 * Less reads only that one.
 */
#include "gui/explorer/list_sorter.h"

#include <algorithm>
#include <charconv>

#include "gui/explorer/file_date_text.h"
#include "gui/explorer/text_compare.h"

namespace vlm {

// from_chars does not accept '+', so one is dropped first. "1024 bytes" gives 1024, "-5" gives -5,
// "abc" gives 0, and a number too large for int64_t fails with out of range and also gives 0.
int64_t LeadingNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

CListSorter::CListSorter(const std::vector<std::string_view>& columnTexts, SortKind kind)
    : kind_(kind) {
    if (kind == SortKind::kText) {
        textKeys_.reserve(columnTexts.size());
        for (const auto text : columnTexts) textKeys_.push_back({NoCaseSortKey(text)});
        return;
    }
    valueKeys_.reserve(columnTexts.size());
    for (const auto text : columnTexts) {
        valueKeys_.push_back(
            {kind == SortKind::kNumber ? LeadingNumber(text) : ParseFileDateKey(text)});
    }
}

bool CListSorter::Less(uint32_t a, uint32_t b) const {
    if (kind_ == SortKind::kText) return textKeys_[a].key < textKeys_[b].key;
    // An empty optional orders before any value.
    return valueKeys_[a].value < valueKeys_[b].value;
}

void CListSorter::Sort(std::deque<uint32_t>& order, bool ascending) const {
    std::vector<uint32_t> ids(order.begin(), order.end());
    if (ascending) {
        std::stable_sort(ids.begin(), ids.end(),
                         [this](uint32_t a, uint32_t b) { return Less(a, b); });
    } else {
        // Descending order swaps the arguments rather than reversing the result, so equal rows
        // keep their order in both directions.
        std::stable_sort(ids.begin(), ids.end(),
                         [this](uint32_t a, uint32_t b) { return Less(b, a); });
    }
    order.assign(ids.begin(), ids.end());
}

}  // namespace vlm
