/*
 * Reads peak resident memory: a live process's from its /proc status, ended and waited-for
 * children's from getrusage.
 */
#include "support/peak_memory.h"

#include <sys/resource.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace vlm::test {

int64_t PeakMemoryKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // stoll skips the spaces after the colon and stops at the " kB" suffix.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    }
    throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

int64_t EndedChildrenPeakMemoryKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

}  // namespace vlm::test
