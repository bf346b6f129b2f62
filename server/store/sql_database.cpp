/*
 * Random pause between retries of a conflicting transaction.
 */
#include "server/store/sql_database.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace vlm::server {

void PauseAfterConflict(int conflicts) {
    thread_local std::minstd_rand random(std::random_device{}());
    // Conflict 1: up to 20 ms; conflict 6 onwards: up to 640 ms.
    const int longest = 10 << std::min(conflicts, 6);  // ms
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(1, longest)(random)));
}

}  // namespace vlm::server
