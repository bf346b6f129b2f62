// The "Uploading Files" dialog under Xvfb with the worker played by the test (no thread), so
// that every tick's snapshot is exactly the one written here.
#include "gui/dialogs/upload_dialog.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "dialog_script.h"
#include "gui/controls/percent_progress_ctrl.h"
#include "gui/wx_test_support.h"
#include "support/file_bytes.h"
#include "support/played_worker.h"
#include "support/sandbox.h"
#include "ui_logic/results_log.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using test::IsPending;
using test::PlayedWorker;

class UploadDialog : public ::testing::Test {
protected:
    UploadDialog() {
        worker_.SetLocalFolder("/data/Sample");
        main_->Show();
        EXPECT_TRUE(test::PumpUntil([this] { return main_->IsShownOnScreen(); }));
    }
    ~UploadDialog() override {
        main_->Destroy();
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // The worker has begun file `number` of `count`, of `blocks` blocks, `sent` of them sent.
    void Sending(int number, int count, int blocks, int sent, const char* name) {
        test::PlayProgress(worker_, number, count, blocks, sent, name);
        worker_.SetStatusText("Uploading File");
    }
    std::string Log() const { return test::ReadFileBytes(logPath_); }

    test::TempFolder folder_;
    const std::string logPath_ = folder_ / kResultsLogName;
    PlayedWorker worker_;
    // The window the dialog comes up over, as the main window is in the program.
    wxFrame* main_ =
        new wxFrame(nullptr, wxID_ANY, "Vellumor Upload Manager", wxPoint(0, 0), wxSize(700, 500));
};

TEST_F(UploadDialog, TicksMirrorTheWorkerAndCancelWaitsForItToStop) {
    CUploadDlg dialog(worker_, logPath_);
    test::DialogScript script({[&](wxDialog&) {
        EXPECT_TRUE(IsPending<Upload>(worker_));
        worker_.Ledger().Update([](TransferStatus& status) { status.foldersProcessed = 1; });
        Sending(2, 4, 5, 2, "photo.bin");
        ASSERT_TRUE(test::PumpUntil([&] { return dialog.ProgressBar().GetPos() == 2; }));
        EXPECT_EQ(dialog.FileNameField().GetValue(), "photo.bin");
        EXPECT_NE(dialog.SummaryBox().GetValue().Find("Uploading file 2 of 4"), wxNOT_FOUND);
        Sending(2, 4, 5, 4, "photo.bin");
        EXPECT_TRUE(test::PumpUntil([&] { return dialog.ProgressBar().GetPos() == 4; }));
        EXPECT_FALSE(test::Button(dialog, wxID_OK).IsEnabled());
        test::Screenshot(dialog, "upload_dialog_running.png");

        // The worker has not stopped yet: the dialog stays, and neither Cancel nor the close
        // box can end it with the log still in use.
        test::Press(dialog, wxID_CANCEL);
        EXPECT_TRUE(worker_.CancelRequested());
        // Both buttons go grey: the status says why at once, not only at the next tick.
        EXPECT_NE(dialog.SummaryBox().GetValue().Find("\r\nCancelling...\r\nUploading File\r\n"),
                  wxNOT_FOUND)
            << dialog.SummaryBox().GetValue();
        dialog.Close();
        test::PumpPending();
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_FALSE(test::Button(dialog, wxID_CANCEL).IsEnabled());
        EXPECT_EQ(Log().find("Process canceled"), std::string::npos);
        // The ticks go on showing the worker's status meanwhile.
        worker_.SetStatusText("Uploading File photo.bin");
        EXPECT_TRUE(test::PumpUntil(
            [&] { return dialog.SummaryBox().GetValue().EndsWith("photo.bin\r\n"); }));
        test::Screenshot(dialog, "upload_dialog_cancelling.png");

        // Its last line goes in before the dialog's own; then the dialog closes the log.
        test::StartPendingUpload(worker_);
        EXPECT_TRUE(worker_.Ledger().WriteResultsLog("Unable to open file b.txt 13\n"));
        test::Finish(worker_, RESULT_SUCCEEDED, "Upload canceled");
        EXPECT_TRUE(test::PumpUntil([&] { return !dialog.IsModal(); }));
    }});
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(script.Messages(), std::vector<std::string>{});
    EXPECT_EQ(worker_.PlanUpload().resultsLog, nullptr);
    const std::string log = Log();
    EXPECT_EQ(log.rfind("Start upload processing ", 0), 0u) << log;
    EXPECT_NE(log.find("\nUnable to open file b.txt 13\nProcess canceled with Cancel Button\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("End upload processing"), std::string::npos) << log;
}

// Midway through a run of 300 files sent four at a time: under the file's own bar the whole
// upload's gauge, its figures timed by the test's clock, and the files under way.
TEST_F(UploadDialog, ShowsTheWholeRunUnderTheFilesBar) {
    constexpr int64_t kMB = 1 << 20;
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    CUploadDlg dialog(worker_, logPath_, {}, [&now] { return now; });
    const auto runLineIs = [&](const char* line) {
        return test::PumpUntil([&] { return dialog.RunLine().GetLabelText() == line; });
    };
    test::DialogScript script({[&](wxDialog&) {
        worker_.Ledger().Update([](TransferStatus& status) { status.foldersProcessed = 1; });
        worker_.SetStatusText("Counting local files");
        test::PlayRun(worker_, {.counting = true, .files = 1234, .bytes = 56 * kMB});
        EXPECT_TRUE(runLineIs("1,234 files, 56.0 MB found so far"));
        EXPECT_EQ(dialog.RunGauge().GetPos(), 0);

        Sending(110, 300, 5, 2, "photo.bin");
        const std::vector<std::string> inFlight = {"photo.bin", "notes & minutes.txt",
                                                   "budget 2024.ods", "scan-0042.pdf"};
        test::PlayRun(worker_, {.files = 300,
                                .bytes = 40 * kMB,
                                .filesDone = 110,
                                .bytesDone = 8493466,
                                .inFlight = inFlight});
        EXPECT_TRUE(runLineIs("8.1 MB of 40.0 MB, 110 of 300 files"));
        // Two seconds later 4.2 MB more have gone.
        now += std::chrono::seconds(2);
        test::PlayRun(worker_, {.files = 300,
                                .bytes = 40 * kMB,
                                .filesDone = 120,
                                .bytesDone = 8493466 + 4404019,
                                .inFlight = inFlight});
        EXPECT_TRUE(runLineIs("12.3 MB of 40.0 MB, 120 of 300 files, 2.1 MB/s, 0:14 left"));
        EXPECT_EQ(dialog.RunGauge().GetPos(), 307);
        EXPECT_EQ(dialog.InFlightLine().GetLabelText(),
                  "Uploading 4 at once: photo.bin, notes & minutes.txt +2 more");
        // The file's bar and field are the file's.
        EXPECT_EQ(dialog.ProgressBar().GetPos(), 2);
        EXPECT_EQ(dialog.FileNameField().GetValue(), "photo.bin");
        // Nothing of the group is cut: each line fits in its width.
        for (wxStaticText* line : {&dialog.RunLine(), &dialog.InFlightLine()}) {
            SCOPED_TRACE(line->GetLabelText().utf8_string());
            EXPECT_LE(line->GetTextExtent(line->GetLabelText()).x, line->GetSize().x);
        }
        EXPECT_TRUE(test::SaveScreenshot(dialog, {&dialog.RunGauge(), &dialog.ProgressBar()},
                                         test::ScreenshotPath("upload_dialog_whole_run.png")));

        test::Press(dialog, wxID_CANCEL);
        worker_.PublishResult(RESULT_SUCCEEDED);
        EXPECT_TRUE(test::PumpUntil([&] { return !dialog.IsModal(); }));
    }});
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

}  // namespace
}  // namespace vlm
