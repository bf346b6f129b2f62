#pragma once

namespace vlm {

// The file list's display modes, numbered as the list window style's mode bits.
enum class ListViewMode { kIcon = 0, kReport = 1, kSmallIcon = 2, kList = 3 };

}  // namespace vlm
