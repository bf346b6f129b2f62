#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/explorer/file_list_columns.h"

namespace vlm {

// The key of a row in a text sort: its text in the sort column as NoCaseSortKey makes it.
struct TextSortKey {
    std::string key;
};

// The key of a row in a number or date sort. A row without a key (an empty Date) sorts before
// every row with one when ascending, after them when descending.
struct ValueSortKey {
    std::optional<int64_t> value;
};

// Sorts the file list by one column: made for one sort, it turns the column's texts into keys
// once and then reorders the list's row order. Rows that compare equal keep their order.
class CListSorter {
public:
    // `columnTexts[id]` is the sort column's text of the row with that id.
    CListSorter(const std::vector<std::string_view>& columnTexts, SortKind kind);

    // `order` lists row ids from the top row down.
    void Sort(std::deque<uint32_t>& order, bool ascending) const;

private:
    bool Less(uint32_t a, uint32_t b) const;

    SortKind kind_;
    std::vector<TextSortKey> textKeys_;
    std::vector<ValueSortKey> valueKeys_;
};

// The leading decimal number of `text` (an optional sign, then digits); 0 when it has none.
int64_t LeadingNumber(std::string_view text);

}  // namespace vlm
