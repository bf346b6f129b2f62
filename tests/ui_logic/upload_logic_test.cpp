#include "ui_logic/upload_logic.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "support/file_bytes.h"
#include "support/played_worker.h"
#include "support/sandbox.h"
#include "ui_logic/results_log.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using test::Finish;
using test::PlayProgress;

class UploadLogicTest : public ::testing::Test {
protected:
    UploadLogicTest() { worker_.SetLocalFolder("/data/Work"); }

    test::TempFolder folder_{"vlm-upload"};
    const std::string logPath_ = folder_ / "logs/" + kResultsLogName;
    CTransferWorker worker_;
};

TEST_F(UploadLogicTest, TickMirrorsProgressAndTheEndWritesLogAndServerLog) {
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    EXPECT_EQ(worker_.command, CMD_UPLOAD);
    EXPECT_NE(worker_.resultsLog, nullptr);

    // Nothing processed yet: empty file name, no bar change.
    worker_.SetStatusText("Getting local file list.");
    auto view = dlg.OnTick();
    EXPECT_EQ(view.fileName, "");
    EXPECT_FALSE(view.newRange);

    // First file, 10000 bytes: five steps.
    worker_.foldersProcessed = 1;
    PlayProgress(worker_, 1, 3, 5, 0, "a.txt");
    worker_.SetStatusText("Uploading File");
    view = dlg.OnTick();
    EXPECT_EQ(view.newRange, 5);
    EXPECT_EQ(view.fileName, "a.txt");
    EXPECT_EQ(*view.summary,
              "Uploading local folder\r\n /data/Work\r\nNew files uploaded 0\r\n"
              "Existing files updated 0\r\nExisting files matched 0\r\n"
              "Uploading file 1 of 3\r\nUploading File\r\n");
    PlayProgress(worker_, 1, 3, 5, 3, "a.txt");
    EXPECT_EQ(dlg.OnTick().steps, 3);
    PlayProgress(worker_, 1, 3, 5, 5, "a.txt");
    view = dlg.OnTick();
    EXPECT_EQ(view.steps, 2);
    EXPECT_FALSE(view.summary);  // same file: the box is left alone

    // A file whose total is not known yet only resets the bar, and is looked at again.
    PlayProgress(worker_, 2, 3, 0, 0, "empty.txt");
    view = dlg.OnTick();
    EXPECT_TRUE(view.resetBar);
    EXPECT_FALSE(view.newRange);
    PlayProgress(worker_, 2, 3, 1, 0, "empty.txt");
    EXPECT_EQ(dlg.OnTick().newRange, 1);

    // The end: summary and end line in the log, closed, summary posted to the server's log.
    worker_.Update([](TransferStatus& status) {
        status.newCount = 2;
        status.matchedCount = 1;
    });
    Finish(worker_, RESULT_SUCCEEDED, "Processing local file list complete");
    view = dlg.OnTick();
    EXPECT_FALSE(view.finished);  // waits for the server's log first
    EXPECT_EQ(view.fileName, "");
    EXPECT_EQ(worker_.command, CMD_WRITE_LOG);
    EXPECT_EQ(worker_.resultsLog, nullptr);
    EXPECT_FALSE(dlg.LogIsOpen());
    EXPECT_NE(worker_.logText->find("New files uploaded 2  Existing files updated 0"),
              std::string::npos);
    EXPECT_FALSE(dlg.OnTick().finished);
    Finish(worker_, RESULT_SUCCEEDED, "Write Log complete");
    view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    EXPECT_TRUE(view.succeeded);  // the upload's outcome, not the log's
    EXPECT_TRUE(view.resetBar);
    EXPECT_NE(view.summary->find("Write Log complete"), std::string::npos);

    const std::string log = test::ReadFileBytes(logPath_);
    EXPECT_EQ(log.rfind("Start upload processing ", 0), 0u);
    EXPECT_NE(log.find("\nFolder /data/Work uploading 3 files\n"), std::string::npos);
    EXPECT_NE(log.find("Uploading local folder\r\n /data/Work\r\nNew files uploaded 2\r\n"
                       "Existing files updated 0\r\nExisting files matched 1\r\n"
                       "Processing local file list complete\r\nEnd upload processing "),
              std::string::npos);
}

TEST_F(UploadLogicTest, FailedUploadStillLogsAndSelectedFilesChangeTheHeading) {
    worker_.SetSelectedFiles(std::make_unique<SelectedFileNode>("a.txt"));
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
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
    UploadLogic dlg(worker_, "/proc/no-such-folder/" + std::string(kResultsLogName));
    dlg.OnOpen();
    EXPECT_NE(dlg.LogError(), 0);
    EXPECT_EQ(worker_.command, CMD_UPLOAD);
    Finish(worker_, RESULT_SUCCEEDED, "done");
    worker_.command = CMD_NONE;
    const auto view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    EXPECT_EQ(worker_.command, CMD_NONE);
}

TEST_F(UploadLogicTest, CancelClosesTheLogOnlyOnceTheWorkerHasStopped) {
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    PlayProgress(worker_, 1, 2, 4, 1, "a.txt");
    dlg.OnTick();
    EXPECT_FALSE(dlg.OnCancel());
    EXPECT_TRUE(worker_.cancelRequested);
    worker_.SetStatusText("Computing digest of a.txt");
    const UploadTickView view = dlg.OnTick();
    EXPECT_FALSE(view.closeDialog);
    ASSERT_TRUE(view.summary);
    EXPECT_NE(view.summary->find("\r\nCancelling...\r\nComputing digest of a.txt\r\n"),
              std::string::npos)
        << *view.summary;
    EXPECT_TRUE(dlg.LogIsOpen());
    EXPECT_TRUE(worker_.WriteResultsLog("Unable to open file b.txt 2\n"));  // the worker's line
    Finish(worker_, RESULT_SUCCEEDED);
    EXPECT_TRUE(dlg.OnTick().closeDialog);
    EXPECT_FALSE(dlg.LogIsOpen());
    EXPECT_EQ(worker_.resultsLog, nullptr);
    const std::string log = test::ReadFileBytes(logPath_);
    EXPECT_NE(log.find("Unable to open file b.txt 2\nProcess canceled with Cancel Button\n"),
              std::string::npos);
    EXPECT_EQ(log.find("End upload processing"), std::string::npos);
}

}  // namespace
}  // namespace vlm
