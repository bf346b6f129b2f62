/*
 * Runs worker threads that each upload one file at a time through a client of their own, fed
 * through a one-slot queue guarded by one mutex and condition variable. Submit fills the slot, and
 * Run empties it and uploads without holding the lock. The first upload that returns false marks
 * the run stopped, so files taken after that are not begun. Finish makes the lanes drain the slot,
 * exit and be joined.
 */
#include "protocol/transfer_lanes.h"

#include <algorithm>

namespace vlm {

bool TransferLanes::OneAtATimePrompter::AskYesNo(const std::string& caption,
                                                 const std::string& text) {
    // The lock is held through the inner call, so a second lane's question waits until the first
    // has been answered.
    std::lock_guard<std::mutex> hold(lock_);
    return inner_ && inner_->AskYesNo(caption, text);
}

void TransferLanes::OneAtATimePrompter::ShowMessage(const std::string& caption,
                                                    const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (inner_) inner_->ShowMessage(caption, text);
}

TransferLanes::TransferLanes(CTransferWorker& worker, int count)
    : worker_(worker), prompter_(worker.prompter) {
    for (int i = 0; i < count; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->client = std::make_unique<CServiceClient>(worker, lane->file, prompter_);
        // Each lane lives behind a unique_ptr, so the reference handed to its thread stays valid
        // as lanes_ grows.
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
    // Example: with every lane busy, idle_ is 0, so this waits until a lane loops back in Run,
    // raises idle_ and notifies.
    changed_.wait(hold, [&] {
        return stopped_ || worker_.cancelRequested ||
               (queue_.empty() && idle_ > 0 && !InFlight(key));
    });
    if (stopped_ || worker_.cancelRequested) return false;
    inFlight_.push_back(std::move(key));
    queue_.push_back(std::move(job));
    changed_.notify_all();
    return true;
}

void TransferLanes::Finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so a lane waiting in Run cannot miss it between its check and its
        // wait.
        finishing_ = true;
    }
    changed_.notify_all();
    for (auto& lane : lanes_) {
        if (lane->thread.joinable()) lane->thread.join();
    }
    for (const auto& lane : lanes_) anyFileFailed_ = anyFileFailed_ || lane->client->AnyFileFailed();
}

void TransferLanes::Run(Lane& lane) {
    CServiceClient& client = *lane.client;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        ++idle_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return !queue_.empty() || finishing_; });
        // A job still queued when finishing_ is set is run before the lane leaves.
        if (queue_.empty()) break;
        FileJob job = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        changed_.notify_all();  // the walk may hand over the next file
        // A file that waited while another transfer stopped the upload is not begun.
        const bool begin = !stopped_;
        hold.unlock();
        const bool goOn = begin && client.UploadFile(job);
        hold.lock();
        inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(),
                                  FileKey{job.destFolderId, job.name}));
        if (begin && !goOn && !stopped_) {
            stopped_ = true;
            stopReason_ = client.StopReason();
        }
    }
    hold.unlock();
    client.Disconnect();
}

}  // namespace vlm
