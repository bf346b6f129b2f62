#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "ui_logic/transfer_rate.h"

namespace vlm {

struct TransferStatus;

// The words of a run's progress, the same in the window and on the command line. Sizes go by
// 1024: a KB is 1024 bytes, an MB 1024 KB, a GB 1024 MB.

// "812 bytes", "1 byte", "4.0 KB", "12.3 MB", "1.20 GB", "3.00 TB": one decimal below a GB, two
// from there on.
std::string FormatBytes(int64_t bytes);
// "2.1 MB/s"
std::string FormatRate(double bytesPerSecond);
// "0:14", "3:05", "1:02:07"
std::string FormatDuration(std::chrono::seconds duration);
// "1,234"
std::string FormatCount(int64_t count);

// The whole run in one line: "12.3 MB of 40.0 MB, 120 of 300 files, 2.1 MB/s, 0:14 left" (the
// pace as far as it is known), with ", 2 failed" after the files when some failed; while the run is being counted "1,234 files, 56.0 MB found so
// far"; empty when the status holds no run.
std::string RunProgressLine(const TransferStatus& status, const TransferPace& pace);

}  // namespace vlm
