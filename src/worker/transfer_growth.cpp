/*
 * Decides how many transfers an upload runs by timing rounds of finished files on a
 * caller-supplied clock. The constructor picks the starting number from the files waiting and
 * opens the first round. Each Completed call counts a file, and once a round is full it compares
 * the round's files per second with the best so far, then doubles the number or settles on the
 * best one. PushedBack lowers the number and ends growth at any time.
 */
#include "worker/transfer_growth.h"

#include <algorithm>

namespace vlm {

namespace {

int StartingNumber(FilesWaiting waiting) {
    // Example: 10 files of 5 MiB in all average 512 KiB, so the upload starts with 10 transfers;
    // 100 such files start with 32. No files at all starts with kStart.
    const bool small =
        waiting.files > 0 && waiting.bytes / waiting.files <= TransferGrowth::kSmallFile;
    if (!small) return TransferGrowth::kStart;
    return static_cast<int>(std::min<int64_t>(waiting.files, TransferGrowth::kCeiling));
}

}  // namespace

TransferGrowth::TransferGrowth(FilesWaiting waiting, std::function<Clock::time_point()> now)
    : now_(std::move(now)),
      target_(StartingNumber(waiting)),
      growing_(target_ < kCeiling),
      bestTarget_(target_) {
    StartRound();
}

void TransferGrowth::StartRound() {
    roundStart_ = now_();
    roundFiles_ = 0;
}

void TransferGrowth::Completed() {
    // After growth has ended, files are no longer counted. Example: with a target of 4, a round
    // closes on its 8th file.
    if (!growing_ || ++roundFiles_ < kRoundFiles * target_) return;
    const std::chrono::duration<double> took = now_() - roundStart_;
    // Files ending all at once (all matched, say) tell nothing about the link: a round of them
    // counts as paying.
    const double rate = took.count() > 0 ? roundFiles_ / took.count() : bestRate_ * kPays * 2;
    // The first round always pays, since there is nothing to compare it with. Example: after a
    // best of 2 files per second, a round needs at least 2.4 to pay.
    if (bestRate_ == 0 || rate >= bestRate_ * kPays) {
        bestRate_ = rate;
        bestTarget_ = target_;
        target_ = std::min(target_ * 2, kCeiling);
        // Growth stops once doubling hits the ceiling, because the target can no longer rise above
        // the best round's.
        growing_ = target_ > bestTarget_;
    } else {
        target_ = bestTarget_;
        growing_ = false;
    }
    StartRound();
}

void TransferGrowth::PushedBack() {
    // Only the current target drops, never below 1; bestTarget_ stays as it was.
    target_ = std::max(target_ - 1, 1);
    growing_ = false;
}

}  // namespace vlm
