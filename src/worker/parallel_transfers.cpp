/*
 * Sends an upload's files on several threads, each a Lane with its own Transfer. Submit hands over
 * one file at a time through queue_, each lane's Run takes from it, and changed_ wakes both sides
 * whenever the queue, the idle count or the stop state changes under lock_. A pushed-back file
 * returns to the front of the queue and its lane usually ends. With automatic sizing, growth_
 * counts each outcome, Submit adds lanes and Run retires them to meet its target. Finish, also run
 * by the destructor, drains the queue and joins the lanes.
 */
#include "worker/parallel_transfers.h"

#include <algorithm>

#include "worker/upload_plan.h"

namespace vlm {

ParallelTransfers::ParallelTransfers(const CommandScope& scope, int count, FilesWaiting waiting,
                                     TakeJob take)
    : scope_(scope), take_(std::move(take)), prompter_(scope.ledger) {
    // growth_ stays empty for a fixed count, which makes WantsMore always false.
    if (count == kAutoTransfers) growth_.emplace(waiting);
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < (growth_ ? growth_->Target() : count); ++i) AddLane();
}

void ParallelTransfers::AddLane() {
    auto lane = std::make_unique<Lane>();
    lane->transfer = std::make_unique<Transfer>(scope_, lane->file, prompter_);
    // Each Lane is on the heap, so the reference its thread holds stays valid as lanes_ grows.
    lane->thread = std::thread(&ParallelTransfers::Run, this, std::ref(*lane));
    lanes_.push_back(std::move(lane));
    ++running_;
    ShowRunning();
}

bool ParallelTransfers::WantsMore() const { return growth_ && running_ < growth_->Target(); }

void ParallelTransfers::ShowRunning() {
    scope_.ledger.Update(
        [running = running_](TransferStatus& status) { status.transfersRunning = running; });
}

ParallelTransfers::~ParallelTransfers() { Finish(); }

bool ParallelTransfers::InFlight(const FileKey& key) const {
    return std::find(inFlight_.begin(), inFlight_.end(), key) != inFlight_.end();
}

bool ParallelTransfers::Submit(FileJob job) {
    FileKey key{job.destFolderId, job.name};
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // A file is handed over only into an empty queue with a lane idle and no file of the same
        // folder and name in flight: two "a.txt" for one folder go one after the other.
        changed_.wait(hold, [&] {
            return stopped_ || scope_.ledger.Cancelled() || WantsMore() ||
                   (queue_.empty() && idle_ > 0 && !InFlight(key));
        });
        if (stopped_ || scope_.ledger.Cancelled()) return false;
        // While the growth wants more, lanes are added and the wait runs again, since a new lane
        // soon turns idle.
        if (!WantsMore()) break;
        AddLane();
    }
    inFlight_.push_back(std::move(key));
    queue_.push_back(std::move(job));
    changed_.notify_all();
    return true;
}

void ParallelTransfers::Finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
    }
    changed_.notify_all();
    for (auto& lane : lanes_) {
        if (lane->thread.joinable()) lane->thread.join();
    }
}

int ParallelTransfers::Running() const {
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
}

void ParallelTransfers::Run(Lane& lane) {
    Transfer& transfer = *lane.transfer;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        ++idle_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return !queue_.empty() || finishing_; });
        // Only reached with finishing_ set, so a lane leaves only once the queue has drained.
        if (queue_.empty()) break;
        FileJob job = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        changed_.notify_all();  // the walk may hand over the next file
        // A file that waited while another transfer stopped the upload is not begun.
        const bool begin = !stopped_;
        hold.unlock();
        // The file is taken outside the lock, so other lanes and Submit go on meanwhile.
        const JobEnd end = begin ? take_(transfer, job) : JobEnd::kDone;
        hold.lock();
        if (growth_ && begin) {
            if (end == JobEnd::kRefused) {
                growth_->PushedBack();
            } else {
                growth_->Completed();
            }
        }
        if (end == JobEnd::kRefused) {
            // The file goes again first, on this transfer only when it is the last one.
            queue_.push_front(std::move(job));
            changed_.notify_all();
            // With 3 running, the refusing lane ends and 2 remain; the last lane never leaves, so
            // running_ stays above 0 while files are queued.
            if (running_ > 1) break;
            continue;
        }
        inFlight_.erase(
            std::find(inFlight_.begin(), inFlight_.end(), FileKey{job.destFolderId, job.name}));
        // Only the first stop's reason is kept.
        if (end == JobEnd::kStop && !stopped_) {
            stopped_ = true;
            stopReason_ = transfer.tally.stopReason;
        }
        // More run than are wanted: this one ends.
        if (growth_ && running_ > growth_->Target()) break;
    }
    --running_;
    ShowRunning();
    hold.unlock();
    // Disconnected after the lock is released, so a slow close holds up no other lane.
    transfer.client.Disconnect();
}

}  // namespace vlm
