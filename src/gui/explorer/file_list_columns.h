#pragma once

#include <array>

namespace vlm {

enum class SortKind { kText, kNumber, kDate };
enum class ColumnAlign { kLeft, kRight };

struct FileListColumn {
    const char* heading;
    ColumnAlign align;
    SortKind sortKind;
    int widthDivisor;  // the column takes this share of the client width
};

inline constexpr int kColumnName = 0;
inline constexpr int kColumnType = 1;
inline constexpr int kColumnSize = 2;
inline constexpr int kColumnDate = 3;
inline constexpr int kColumnCount = 4;

inline constexpr std::array<FileListColumn, kColumnCount> kFileListColumns = {{
    {"File Name", ColumnAlign::kLeft, SortKind::kText, 3},
    {"Type", ColumnAlign::kLeft, SortKind::kText, 4},
    {"Size", ColumnAlign::kRight, SortKind::kNumber, 5},
    {"Date", ColumnAlign::kLeft, SortKind::kDate, 5},
}};

// The column widths for a client area `clientWidth` pixels wide.
inline std::array<int, kColumnCount> ColumnWidths(int clientWidth) {
    std::array<int, kColumnCount> widths{};
    for (int c = 0; c < kColumnCount; ++c)
        widths[c] = clientWidth / kFileListColumns[c].widthDivisor;
    return widths;
}

}  // namespace vlm
