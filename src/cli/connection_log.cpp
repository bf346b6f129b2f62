#include "cli/connection_log.h"

#include <string>
#include <vector>

#include "cli/console.h"

namespace vlm::cli {

void ConnectionLog::ConnectionTried(const ConnectReport& report) {
    std::vector<std::string> lines = DescribeConnection(report);
    for (std::string& line : lines) line.insert(0, "vlmupload: ");
    // Asked for, so shown even with --quiet; together, though transfers connect at once.
    console_.ErrorLines(lines);
}

}  // namespace vlm::cli
