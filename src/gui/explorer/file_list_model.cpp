/*
 * Keeps each FileRow once in `rows_` in arrival order and the display order as row ids in
 * `order_`, and every position-based access goes through `order_`. Each insert puts its id at the
 * front, so after a listing is loaded the last item is at the top. The type and date texts are
 * filled the first time either is asked for. Sorting rearranges only `order_`, and the positions
 * it is given are turned into ids before it and back into positions after it.
 */
#include "gui/explorer/file_list_model.h"

#include <algorithm>

#include "gui/explorer/file_date_text.h"
#include "gui/explorer/file_type_table.h"
#include "gui/explorer/list_sorter.h"
#include "worker/selected_files.h"

namespace vlm {

void FileListModel::DeleteAllRows() {
    rows_.clear();
    order_.clear();
}

void FileListModel::InsertFileRow(const FolderItem& item) {
    FileRow row;
    row.texts[kColumnName] = item.name;
    row.texts[kColumnSize] = std::to_string(item.size);
    row.modifiedTime = item.modifiedTime;
    row.image = GetFileTypeImage(item.name);
    // The new id is the current count of rows, and it goes to the front of the order while the row
    // itself goes to the back of `rows_`.
    order_.push_front(static_cast<uint32_t>(rows_.size()));
    rows_.push_back(std::move(row));
}

void FileListModel::SortByColumn(int column, std::vector<size_t>& tracked) {
    // The column's direction flips on every sort, so clicking the same header twice gives
    // ascending and then descending.
    const bool ascending = nextAscending_[column];
    nextAscending_[column] = !ascending;

    std::vector<std::string_view> texts;
    texts.reserve(rows_.size());
    for (uint32_t id = 0; id < rows_.size(); ++id) texts.push_back(Text(id, column));
    // Positions are turned into ids before the sort rewrites `order_`; after it, `positionOf` maps
    // each id back, so a tracked row at position 0 with id 7 ends up wherever id 7 has moved.
    for (auto& position : tracked) position = order_[position];  // now a row id
    CListSorter(texts, kFileListColumns[column].sortKind).Sort(order_, ascending);

    std::vector<size_t> positionOf(rows_.size());
    for (size_t position = 0; position < order_.size(); ++position)
        positionOf[order_[position]] = position;
    for (auto& id : tracked) id = positionOf[id];
}

// A const method that still fills the mutable rows: the type and date are made together on the
// first request for either, and `described` keeps that from happening twice.
const std::string& FileListModel::Text(uint32_t id, int column) const {
    FileRow& row = rows_[id];
    if (!row.described && (column == kColumnType || column == kColumnDate)) {
        row.texts[kColumnType] = GetFileTypeText(row.texts[kColumnName]);
        row.texts[kColumnDate] = FormatFileDate(row.modifiedTime);
        row.described = true;
    }
    return row.texts[column];
}

// `positions` is taken by value so it can be sorted locally without changing the caller's list.
std::vector<std::string> FileListModel::NamesAt(std::vector<size_t> positions) const {
    std::sort(positions.begin(), positions.end());
    std::vector<std::string> names;
    names.reserve(positions.size());
    for (const auto position : positions) names.push_back(TextAt(position, kColumnName));
    return names;
}

bool FileListModel::CollectSelectedFiles(const std::vector<size_t>& positions,
                                         std::unique_ptr<SelectedFileNode>& first) const {
    if (positions.empty()) return false;
    first = MakeSelectedFiles(NamesAt(positions));
    return true;
}

}  // namespace vlm
