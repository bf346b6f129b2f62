#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/explorer/file_list_columns.h"
#include "platform/folder_listing.h"
#include "worker/transfer_worker.h"

namespace vlm {

// One file of the list with the texts of its four columns. The name and size come with the
// row; the type and date are made when first asked for (a big folder's listing shows a few rows
// and sorts by them only on a click).
struct FileRow {
    std::array<std::string, kColumnCount> texts;  // name, type, size, date
    int64_t modifiedTime = 0;
    int image = 0;
    bool described = false;  // the type and date texts are made
};

// The rows of the file list and their order, free of any window: the list control only shows
// row `position` from the top. Rows are kept in arrival order and never move; the display order
// is a list of row ids, so inserting at the top and sorting never copy a row.
class FileListModel {
public:
    void DeleteAllRows();
    // Adds `item` as the new top row.
    void InsertFileRow(const FolderItem& item);

    size_t RowCount() const { return order_.size(); }
    const FileRow& RowAt(size_t position) const { return rows_[order_[position]]; }
    const std::string& TextAt(size_t position, int column) const {
        return Text(order_[position], column);
    }

    // Sorts by `column`: ascending on the column's first sort, then alternating. Each column keeps
    // its own direction for as long as the model lives, across refills. `tracked` holds
    // positions (the selection, the focused row) that are moved along with their rows.
    void SortByColumn(int column, std::vector<size_t>& tracked);

    // The names of the rows at `positions`, in increasing position order.
    std::vector<std::string> NamesAt(std::vector<size_t> positions) const;

    // Links one node per name of the rows at `positions` (in increasing position order) into
    // `first`. False, leaving `first` untouched, when `positions` is empty.
    bool CollectSelectedFiles(const std::vector<size_t>& positions,
                              std::unique_ptr<SelectedFileNode>& first) const;

private:
    // The text in `column` of the row with id `id`, made now if need be.
    const std::string& Text(uint32_t id, int column) const;

    mutable std::vector<FileRow> rows_;  // their texts are made as they are asked for
    std::deque<uint32_t> order_;         // row ids, top row first
    std::array<bool, kColumnCount> nextAscending_{true, true, true, true};
};

}  // namespace vlm
