/*
 * Runs a fixed set of upload lanes, each a thread with its own file record and Transfer, all
 * sharing one prompter. Submit hands over files one at a time through a queue holding at most one
 * job, and waits for an idle lane and for any earlier file with the same destination and name to
 * end. Each lane takes jobs under lock_, runs take_ with the lock released, and records the first
 * stop. Finish lets the lanes drain the queue, then joins them.
 */
#include "worker/transfer_lanes.h"

#include <algorithm>

#include "worker/transfer_worker.h"

namespace vlm {

TransferLanes::TransferLanes(CTransferWorker& worker, int count, TakeJob take)
    : worker_(worker), take_(std::move(take)), prompter_(worker) {
    for (int i = 0; i < count; ++i) {
        // Each lane is heap-allocated so the reference its thread holds stays valid while lanes_
        // grows.
        auto lane = std::make_unique<Lane>();
        lane->transfer = std::make_unique<Transfer>(worker, lane->file, prompter_);
        lane->thread = std::thread(&TransferLanes::Run, this, std::ref(*lane));
        lanes_.push_back(std::move(lane));
    }
}

TransferLanes::~TransferLanes() { Finish(); }

bool TransferLanes::InFlight(const FileKey& key) const {
    return std::find(inFlight_.begin(), inFlight_.end(), key) != inFlight_.end();
}

bool TransferLanes::Submit(FileJob job) {
    FileKey key{job.destFolderId, job.name};
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] {
        // The key is checked against inFlight_, which holds queued files too, so two files with
        // the same destination and name never overlap.
        return stopped_ || worker_.cancelRequested ||
               (queue_.empty() && idle_ > 0 && !InFlight(key));
    });
    if (stopped_ || worker_.cancelRequested) return false;
    // The key is recorded before any lane takes the job, so a duplicate submitted right after
    // waits for this one.
    inFlight_.push_back(std::move(key));
    queue_.push_back(std::move(job));
    changed_.notify_all();
    return true;
}

void TransferLanes::Finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Setting the flag under the lock keeps a lane from missing the wake-up between its check
        // and its wait.
        finishing_ = true;
    }
    changed_.notify_all();
    for (auto& lane : lanes_) {
        // The joinable check makes a second call, such as the destructor's after an explicit
        // Finish, do nothing.
        if (lane->thread.joinable()) lane->thread.join();
    }
}

void TransferLanes::Run(Lane& lane) {
    Transfer& transfer = *lane.transfer;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // Counting itself idle and notifying wakes a Submit waiting for a free lane.
        ++idle_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return !queue_.empty() || finishing_; });
        // A lane leaves only when finishing and nothing is queued, so every file handed over is
        // taken first.
        if (queue_.empty()) break;
        FileJob job = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        changed_.notify_all();  // the walk may hand over the next file
        // A file that waited while another transfer stopped the upload is not begun.
        const bool begin = !stopped_;
        // The lock is released while the file runs, so that other lanes and Submit can go on.
        hold.unlock();
        const bool goOn = begin && take_(transfer, job);
        hold.lock();
        // The key is removed even for a file that was not begun, which releases any waiting
        // duplicate.
        inFlight_.erase(
            std::find(inFlight_.begin(), inFlight_.end(), FileKey{job.destFolderId, job.name}));
        // Only the first lane to stop the upload records its reason; later failures leave it as it
        // was.
        if (begin && !goOn && !stopped_) {
            stopped_ = true;
            stopReason_ = transfer.account.stopReason;
        }
    }
    hold.unlock();
    // The connection is closed outside the lock, so a slow disconnect does not hold up the other
    // lanes.
    transfer.client.Disconnect();
}

}  // namespace vlm
