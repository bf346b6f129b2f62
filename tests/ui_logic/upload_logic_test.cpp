/*
 * These tests drive UploadLogic against a PlayedWorker: each test writes the worker's ledger,
 * status text and result, then calls OnTick and checks the UploadTickView it returns. OnOpen posts
 * an Upload whose plan holds an open results log. While the upload runs, ticks report the bar's
 * range and steps, the current file name, the summary box and the whole-run line and gauge. When
 * the upload ends, the logic closes the log and posts a WriteLog, and it reports finished only
 * after that command ends. Cancel, a log that cannot open, selected files and FilesInFlightLine
 * vary or extend this path.
 */
#include "ui_logic/upload_logic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/played_worker.h"
#include "support/sandbox.h"
#include "ui_logic/results_log.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using test::Finish;
using test::FinishWithConclusion;
using test::IsPending;
using test::Pending;
using test::PlayedRun;
using test::PlayedWorker;
using test::PlayProgress;
using test::PlayRun;

// 2^20 bytes; the expected lines show 40 * kMB as "40.0 MB", so the logic's MB unit is this size.
constexpr int64_t kMB = 1 << 20;

// Each test gets a fresh temp folder and worker. The local folder /data/Work set here is the
// folder named in every expected summary and log line.
class UploadLogicTest : public ::testing::Test {
protected:
    UploadLogicTest() { worker_.SetLocalFolder("/data/Work"); }

    test::TempFolder folder_{"vlm-upload"};
    // Members are built in declaration order, so folder_ already exists when this path is formed
    // from it.
    const std::string logPath_ = folder_ / "logs/" + kResultsLogName;
    // The worker the logic reads. Tests set its ledger, status and result before each tick, and
    // inspect the commands the logic posts to it.
    PlayedWorker worker_;
};

TEST_F(UploadLogicTest, TickMirrorsProgressAndTheEndWritesLogAndServerLog) {
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    EXPECT_TRUE(IsPending<Upload>(worker_));
    // A non-null resultsLog in the pending plan means the log opened and was handed to the worker,
    // so the worker can write its own lines into it.
    EXPECT_NE(Pending<Upload>(worker_).plan.resultsLog, nullptr);

    // Nothing processed yet: empty file name, no bar change.
    worker_.SetStatusText("Getting local file list.");
    auto view = dlg.OnTick();
    EXPECT_EQ(view.fileName, "");
    EXPECT_FALSE(view.newRange);

    // First file, 10000 bytes: five steps.
    worker_.Ledger().Update([](TransferStatus& status) { status.foldersProcessed = 1; });
    // Processed 1 of 3 files in the folder, with a bar total of 5 and 0 done; the new range equals
    // that total.
    PlayProgress(worker_, 1, 3, 5, 0, "a.txt");
    worker_.SetStatusText("Uploading File");
    view = dlg.OnTick();
    EXPECT_EQ(view.newRange, 5);
    EXPECT_EQ(view.fileName, "a.txt");
    // Summary lines end in CRLF: heading, folder, the three counts, "file 1 of 3" built from
    // processed and in-folder, then the worker's status text.
    EXPECT_EQ(*view.summary,
              "Uploading local folder\r\n /data/Work\r\nNew files uploaded 0\r\n"
              "Existing files updated 0\r\nExisting files matched 0\r\n"
              "Uploading file 1 of 3\r\nUploading File\r\n");
    PlayProgress(worker_, 1, 3, 5, 3, "a.txt");
    // Steps are the growth since the last tick: 0 to 3 done gives 3, then 3 to 5 gives 2.
    EXPECT_EQ(dlg.OnTick().steps, 3);
    PlayProgress(worker_, 1, 3, 5, 5, "a.txt");
    view = dlg.OnTick();
    EXPECT_EQ(view.steps, 2);
    EXPECT_FALSE(view.summary);  // same file: the box is left alone

    // A file whose total is not known yet only resets the bar, and is looked at again.
    PlayProgress(worker_, 2, 3, 0, 0, "empty.txt");
    // A zero total resets the bar without setting a range. The file is not taken as seen, so the
    // next tick, with total 1, sets range 1.
    view = dlg.OnTick();
    EXPECT_TRUE(view.resetBar);
    EXPECT_FALSE(view.newRange);
    PlayProgress(worker_, 2, 3, 1, 0, "empty.txt");
    EXPECT_EQ(dlg.OnTick().newRange, 1);

    // The end: summary and end line in the log, closed, summary posted to the server's log.
    worker_.Ledger().Update([](TransferStatus& status) {
        status.newCount = 2;
        status.matchedCount = 1;
    });
    Finish(worker_, RESULT_SUCCEEDED, "Processing local file list complete");
    view = dlg.OnTick();
    // Success does not end the dialog at once: the log is closed, the plan drops it, and a
    // WriteLog is posted whose text puts the counts on one line, separated by two spaces.
    EXPECT_FALSE(view.finished);  // waits for the server's log first
    EXPECT_EQ(view.fileName, "");
    EXPECT_TRUE(IsPending<WriteLog>(worker_));
    EXPECT_EQ(worker_.PlanUpload().resultsLog, nullptr);
    EXPECT_FALSE(dlg.LogIsOpen());
    EXPECT_NE(
        Pending<WriteLog>(worker_).text.find("New files uploaded 2  Existing files updated 0"),
        std::string::npos);
    // While the WriteLog is pending, further ticks stay unfinished.
    EXPECT_FALSE(dlg.OnTick().finished);
    Finish(worker_, RESULT_SUCCEEDED, "Write Log complete");
    view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    // The log write's own status shows in the summary, but succeeded follows the upload's result.
    EXPECT_TRUE(view.succeeded);  // the upload's outcome, not the log's
    EXPECT_TRUE(view.resetBar);
    EXPECT_NE(view.summary->find("Write Log complete"), std::string::npos);

    const std::string log = test::ReadFileBytes(logPath_);
    // The log starts with a start line. It ends with the final summary, the upload's last status
    // and the end line, all written before the WriteLog was posted.
    EXPECT_EQ(log.rfind("Start upload processing ", 0), 0u);
    EXPECT_NE(log.find("Uploading local folder\r\n /data/Work\r\nNew files uploaded 2\r\n"
                       "Existing files updated 0\r\nExisting files matched 1\r\n"
                       "Processing local file list complete\r\nEnd upload processing "),
              std::string::npos);
}

// Several files under way, as the worker's transfers begin and end them: the box names the file
// started last with its number in its own folder; the bar and the name follow the file longest
// under way from its start to its end, then the next.
TEST_F(UploadLogicTest, WithSeveralUnderWayTheBoxNamesTheLastStartedAndTheBarFollowsTheOldest) {
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    RunLedger& ledger = worker_.Ledger();
    // Sets one under-way file's block total and blocks done inside the ledger's update.
    const auto sending = [&ledger](int32_t id, int32_t blocks, int32_t done) {
        ledger.UpdateFile(id, [&](TransferStatus& status) {
            status.progressTotal = blocks;
            status.progressDone = done;
        });
    };
    // BeginFile takes the folder, the name, then the file's number and the folder's count, which
    // the summary shows as "Uploading file 4 of 4"; it returns the id used for later updates.
    const int32_t deep = ledger.BeginFile("/data/Work/a/deep", "d1", 4, 4);
    sending(deep, 10, 2);
    auto view = dlg.OnTick();
    EXPECT_NE(view.summary->find(" /data/Work/a/deep\r\n"), std::string::npos) << *view.summary;
    EXPECT_NE(view.summary->find("Uploading file 4 of 4"), std::string::npos);
    EXPECT_EQ(view.newRange, 10);
    EXPECT_EQ(view.fileName, "d1");

    // The parent's first file begins: the box names it, the bar stays with the deep one.
    const int32_t top = ledger.BeginFile("/data/Work/a", "t1", 1, 2);
    sending(top, 50, 40);
    sending(deep, 10, 6);
    // The newer file takes over the summary, while the bar stays on d1. Steps 4 is d1's growth
    // from 2 to 6, not t1's progress.
    view = dlg.OnTick();
    EXPECT_NE(view.summary->find(" /data/Work/a\r\n"), std::string::npos) << *view.summary;
    EXPECT_NE(view.summary->find("Uploading file 1 of 2"), std::string::npos);
    EXPECT_FALSE(view.newRange);
    EXPECT_EQ(view.steps, 4);
    EXPECT_EQ(view.fileName, "d1");

    // Another first file, of another folder: named although its number is the same.
    const int32_t other = ledger.BeginFile("/data/Work/b", "o1", 1, 2);
    // Same number 1 as t1 but in another folder: the summary still changes, so a change is judged
    // by folder as well as number.
    view = dlg.OnTick();
    EXPECT_NE(view.summary->find(" /data/Work/b\r\n"), std::string::npos) << *view.summary;

    // The deep one ends: the bar takes the file now longest under way, where it stands.
    ledger.EndFile(deep, [](TransferStatus&) {});
    // No file started, so no summary. The bar moves to t1, the oldest still under way, with range
    // 50 and steps 40 taken at once from its done count.
    view = dlg.OnTick();
    EXPECT_FALSE(view.summary);
    EXPECT_EQ(view.newRange, 50);
    EXPECT_EQ(view.steps, 40);
    EXPECT_EQ(view.fileName, "t1");
    // Both remaining files are ended so the ledger is left with none under way.
    ledger.EndFile(top, [](TransferStatus&) {});
    ledger.EndFile(other, [](TransferStatus&) {});
}

TEST_F(UploadLogicTest, FailedUploadStillLogsAndSelectedFilesChangeTheHeading) {
    // Selected files must be set before the logic is built and opened to change the heading.
    worker_.SetSelectedFiles(std::make_unique<SelectedFileNode>("a.txt"));
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    // A failed upload goes through the same end: the summary is shown, a WriteLog is posted and
    // the log gets its end line, but succeeded stays false.
    Finish(worker_, RESULT_FAILED, "Uploading File");
    auto view = dlg.OnTick();
    EXPECT_EQ(view.summary->rfind("Uploading selected files in local folder\r\n", 0), 0u);
    Finish(worker_, RESULT_SUCCEEDED, "Write Log complete");
    view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    EXPECT_FALSE(view.succeeded);
    EXPECT_NE(test::ReadFileBytes(logPath_).find("End upload processing"), std::string::npos);
}

TEST_F(UploadLogicTest, WithoutALogTheUploadRunsAndNothingGoesToTheServerLog) {
    // No folder can be made under /proc, so the log fails to open. LogError is non-zero, yet the
    // upload is still posted without a log.
    UploadLogic dlg(worker_, "/proc/no-such-folder/" + std::string(kResultsLogName));
    dlg.OnOpen();
    EXPECT_NE(dlg.LogError(), 0);
    EXPECT_TRUE(IsPending<Upload>(worker_));
    Finish(worker_, RESULT_SUCCEEDED, "done");
    const auto view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    // The pending command is still the Upload, so no WriteLog was posted, because there is no log
    // to report.
    EXPECT_TRUE(IsPending<Upload>(worker_));  // nothing posted after it
}

TEST_F(UploadLogicTest, CancelClosesTheLogOnlyOnceTheWorkerHasStopped) {
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    PlayProgress(worker_, 1, 2, 4, 1, "a.txt");
    dlg.OnTick();
    // OnCancel returns false, so the dialog stays open; it only asks the worker to cancel.
    EXPECT_FALSE(dlg.OnCancel());
    EXPECT_TRUE(worker_.CancelRequested());
    worker_.SetStatusText("Computing digest of a.txt");
    const UploadTickView view = dlg.OnTick();
    EXPECT_FALSE(view.closeDialog);
    ASSERT_TRUE(view.summary);
    // While the worker runs on, the summary puts "Cancelling..." before the worker's current
    // status, and the log stays open for its lines.
    EXPECT_NE(view.summary->find("\r\nCancelling...\r\nComputing digest of a.txt\r\n"),
              std::string::npos)
        << *view.summary;
    EXPECT_TRUE(dlg.LogIsOpen());
    test::StartPendingUpload(worker_);
    // The worker's own line goes through the ledger into the still-open log, ahead of the cancel
    // line written at close.
    EXPECT_TRUE(
        worker_.Ledger().WriteResultsLog("Unable to open file b.txt 2\n"));  // the worker's line
    Finish(worker_, RESULT_SUCCEEDED);
    // Only once the worker ends does the tick ask to close the dialog. The log is closed with the
    // cancel line and no end line, and no WriteLog is posted.
    EXPECT_TRUE(dlg.OnTick().closeDialog);
    EXPECT_FALSE(dlg.LogIsOpen());
    EXPECT_EQ(worker_.PlanUpload().resultsLog, nullptr);
    const std::string log = test::ReadFileBytes(logPath_);
    EXPECT_NE(log.find("Unable to open file b.txt 2\nProcess canceled with Cancel Button\n"),
              std::string::npos);
    EXPECT_EQ(log.find("End upload processing"), std::string::npos);
}

// The whole run on the worker's figures and the dialog's own clock: found while counting, then
// its bytes, files, rate and time left, and the final figures without a pace at the end.
TEST_F(UploadLogicTest, TheWholeRunIsShownWithItsRateAndTimeLeft) {
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    // The logic reads time only from this function, so the clock moves only when the test adds to
    // now.
    UploadLogic dlg(worker_, logPath_, [&now] { return now; });
    dlg.OnOpen();
    worker_.Ledger().Update([](TransferStatus& status) { status.foldersProcessed = 1; });
    struct Tick {
        const char* name;
        // Seconds added to now before this tick's snapshot.
        int afterSeconds;  // since the tick before
        PlayedRun run;
        const char* line;
        int gauge;
        const char* inFlight;
    };
    const Tick ticks[] = {
        {"counting",
         0,
         {.counting = true, .files = 1234, .bytes = 56 * kMB},
         "1,234 files, 56.0 MB found so far",
         0,
         ""},
        {"counted; the counting's time is not the sending's",
         20,
         {.files = 300, .bytes = 40 * kMB},
         "0 bytes of 40.0 MB, 0 of 300 files",
         0,
         ""},
        {"one file under way: no rate after one second",
         1,
         {.files = 300,
          .bytes = 40 * kMB,
          .filesDone = 10,
          .bytesDone = 2 * kMB,
          .inFlight = {"a.txt"}},
         "2.0 MB of 40.0 MB, 10 of 300 files",
         50,
         ""},
        {"two seconds: a rate and the time left",
         1,
         {.files = 300,
          .bytes = 40 * kMB,
          .filesDone = 20,
          .bytesDone = 4 * kMB,
          .inFlight = {"a.txt", "b.txt"}},
         "4.0 MB of 40.0 MB, 20 of 300 files, 2.0 MB/s, 0:18 left",
         100,
         "Uploading 2 at once: a.txt, b.txt"},
        {"a slower pace lowers the rate and lengthens the time left",
         2,
         {.files = 300,
          .bytes = 40 * kMB,
          .filesDone = 21,
          .bytesDone = 5 * kMB + kMB / 2,
          .inFlight = {"c.txt", "d.txt", "e.txt", "f.txt"}},
         "5.5 MB of 40.0 MB, 21 of 300 files, 1.4 MB/s, 0:26 left",
         137,
         "Uploading 4 at once: c.txt, d.txt +2 more"},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.name);
        // Sending time starts when counting ends, at 20 s. At 22 s, 4 MB in 2 s gives 2.0 MB/s,
        // and 36 MB left gives 0:18. At 24 s, 5.5 MB in 4 s is 1.375 MB/s, shown as 1.4; 34.5 MB
        // left at that rate is about 25.1 s, shown as 0:26.
        now += std::chrono::seconds(t.afterSeconds);
        PlayRun(worker_, t.run);
        const UploadTickView view = dlg.OnTick();
        EXPECT_EQ(view.runLine, t.line);
        // The gauge is bytes done over bytes in thousandths of kRunGaugeRange: 2/40 gives 50, 4/40
        // gives 100, and 5.5/40 gives 137.
        EXPECT_EQ(view.runGauge, t.gauge);
        EXPECT_EQ(view.inFlight, t.inFlight);
    }

    now += std::chrono::seconds(30);
    PlayRun(worker_, {.files = 300, .bytes = 40 * kMB, .filesDone = 300, .bytesDone = 40 * kMB});
    Finish(worker_, RESULT_SUCCEEDED, "Processing local file list complete");
    const UploadTickView end = dlg.OnTick();
    // At the end the line drops the rate and time left, the gauge is full, and the in-flight line
    // is empty.
    EXPECT_EQ(end.runLine, "40.0 MB of 40.0 MB, 300 of 300 files");
    EXPECT_EQ(end.runGauge, kRunGaugeRange);
    EXPECT_EQ(end.inFlight, "");
}

TEST_F(UploadLogicTest, TheWholeRunGaugeGoesByFilesWhenTheyHoldNoBytes) {
    struct Case {
        const char* name;
        PlayedRun run;
        int gauge;
    };
    // The cases imply a range of 1000. 1000 of 3000 bytes gives 333. More bytes done than counted
    // is capped at full. With no bytes, files are used, so 1 of 4 gives 250. Counting, or no run
    // at all, gives 0.
    const Case cases[] = {
        {"no run", {}, 0},
        {"bytes", {.files = 4, .bytes = 3000, .filesDone = 1, .bytesDone = 1000}, 333},
        {"files grew while sent",
         {.files = 4, .bytes = 3000, .filesDone = 4, .bytesDone = 4000},
         kRunGaugeRange},
        {"empty files", {.files = 4, .filesDone = 1}, 250},
        {"counting", {.counting = true, .files = 4, .bytes = 3000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new logic is opened for each case, on the same worker.
        UploadLogic dlg(worker_, logPath_);
        dlg.OnOpen();
        PlayRun(worker_, c.run);
        EXPECT_EQ(dlg.OnTick().runGauge, c.gauge);
    }
}

TEST(FilesInFlightLine, NamesTwoFilesAndCountsTheRest) {
    struct Case {
        std::vector<std::string> names;
        const char* line;
    };
    // One file or none gives no line. Otherwise the line names the first two files and counts the
    // rest as "+N more".
    const Case cases[] = {
        {{}, ""},
        {{"a.txt"}, ""},
        {{"a.txt", "b.txt"}, "Uploading 2 at once: a.txt, b.txt"},
        {{"a.txt", "b.txt", "c.txt"}, "Uploading 3 at once: a.txt, b.txt +1 more"},
        {{"a.txt", "b.txt", "c.txt", "d.txt"}, "Uploading 4 at once: a.txt, b.txt +2 more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FilesInFlightLine(c.names), c.line);
    }
}

}  // namespace
}  // namespace vlm
