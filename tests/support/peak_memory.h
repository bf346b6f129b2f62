#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace vlm::test {

// The peak resident memory of process `pid` (VmHWM in /proc), in KiB; throws when there is none.
int64_t PeakMemoryKiB(pid_t pid = ::getpid());

// The largest peak resident memory of this process's children that have ended and been waited
// for, in KiB.
int64_t EndedChildrenPeakMemoryKiB();

}  // namespace vlm::test
