#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace vlm {

// How far a child process may go.
struct ChildBounds {
    // Time on a processor: what a child that loops for ever uses up, while a machine busy with
    // other work only makes the child wait longer.
    std::chrono::seconds cpuTime{1};
    // Time on the clock, for a child that waits (on a disk that does not answer) instead of
    // working: far longer than the work should ever take.
    std::chrono::milliseconds backstop{30000};
    // Address space beyond what this process has mapped when it forks; 0 leaves it unbounded.
    size_t extraMemory = 0;
};

enum class ChildOutcome {
    kSucceeded,      // the work returned true
    kFailed,         // the work returned false, or the child died of a fault
    kOverCpuTime,    // stopped at its CPU time
    kOverBackstop,   // killed at the backstop
    kCouldNotStart,  // no process could be made
};

// Runs `work` in a child process forked from this one (it sees this process's memory and open
// descriptors) within `bounds`, and waits for it. The child ends quietly on a fault: no core
// file, none of the program's handlers (a crash report) runs.
ChildOutcome RunBoundedChild(const std::function<bool()>& work, const ChildBounds& bounds);

}  // namespace vlm
