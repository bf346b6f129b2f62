// The worker's questions in message boxes on the user-interface thread, under Xvfb, with a real
// worker thread whose every connection is refused.
#include "gui/app/gui_prompter.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "dialog_script.h"
#include "gui/dialogs/select_folder_dialog.h"
#include "gui/wx_test_support.h"
#include "platform/net/proxy_settings.h"
#include "support/refusing_port.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using namespace std::chrono_literals;

// Answers the message boxes from a script and notes how each was asked; other dialogs are left
// to the hooks registered before it.
class MessageBoxAnswers : public wxModalDialogHook {
public:
    struct Box {
        std::string caption;
        std::string text;
        std::string detail;  // the extended message
        wxWindow* parent;
        bool onTop;
        bool workerBusy;  // the worker was waiting while the box was up
    };

    MessageBoxAnswers(const CTransferWorker& worker, std::deque<int> answers)
        : worker_(worker), answers_(std::move(answers)) {
        Register();
    }
    const std::vector<Box>& Boxes() const { return boxes_; }

protected:
    int Enter(wxDialog* dialog) override {
        const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (!box) return wxID_NONE;
        boxes_.push_back({box->GetCaption().utf8_string(), box->GetMessage().utf8_string(),
                          box->GetExtendedMessage().utf8_string(), box->GetParent(),
                          (box->GetMessageDialogStyle() & wxSTAY_ON_TOP) != 0,
                          worker_.Result() == RESULT_BUSY});
        if (answers_.empty()) return wxID_CANCEL;
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    const CTransferWorker& worker_;
    std::deque<int> answers_;
    std::vector<Box> boxes_;
};

// A worker thread asking through a GuiPrompter; every connection it tries is refused.
class PromptedWorker : public ::testing::Test {
protected:
    PromptedWorker() {
        worker_.SetSettings(
            {refused_.address(), "localhost", refused_.address(), "", kNoProxySetting});
        worker_.SetPrompter(&prompter_);
        worker_.Start();
        test::PumpPending();
    }
    ~PromptedWorker() override {
        worker_.Stop();
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // Waits, without running a single event, until the worker's question is queued for this
    // thread: it can only be answered once this thread runs its events again.
    static bool WaitForQueuedQuestion() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!wxTheApp->HasPendingEvents()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    test::RefusingPort refused_;
    GuiPrompter prompter_{[this] { return worker_.CancelRequested(); }};
    CTransferWorker worker_;
};

TEST_F(PromptedWorker, TheQuestionComesUpOverTheOpenDialogAndHoldsTheWorkerUntilAnswered) {
    wxDialog* destination = nullptr;
    test::DialogScript script({[&](wxDialog& dialog) {
        destination = &dialog;
        // The login check asks twice: Retry, then give up, and the check fails.
        EXPECT_TRUE(test::PumpUntil([&] { return worker_.Result() == RESULT_FAILED; }));
        test::Press(dialog, wxID_CANCEL);
    }});
    MessageBoxAnswers boxes(worker_, {wxID_YES, wxID_NO});
    CSelectFolderDlg(worker_).ShowModal();

    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.caption, "Vellumor Upload");
        EXPECT_EQ(box.text, "Connect to localhost failed. Retry?");
        // The address tried and the reason, beside the question.
        EXPECT_EQ(box.detail, "Connect to " + refused_.address() +
                                  " failed: the address refused the connection");
        EXPECT_EQ(box.parent, destination);
        EXPECT_TRUE(box.onTop);
        EXPECT_TRUE(box.workerBusy);
    }
}

TEST_F(PromptedWorker, AQuestionNobodyCanAnswerIsGivenUpOnCancelOrCloseAndNeverShownLater) {
    const struct {
        const char* what;
        std::function<void()> stop;
    } cases[] = {
        // Reset cancels and waits on this thread, where the question would be shown.
        {"reset", [&] { worker_.Reset(); }},
        // The window is closing.
        {"shutdown",
         [&] {
             prompter_.Shutdown();
             worker_.WaitUntilIdle();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxAnswers boxes(worker_, {wxID_YES});
        worker_.PostVerifyLogin();
        ASSERT_TRUE(WaitForQueuedQuestion());
        c.stop();
        EXPECT_EQ(worker_.Result(), RESULT_FAILED);
        test::PumpPending();
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    // Once closing, every question is answered No at once, without a box.
    MessageBoxAnswers boxes(worker_, {wxID_YES});
    worker_.PostVerifyLogin();
    worker_.WaitUntilIdle();
    EXPECT_EQ(worker_.Result(), RESULT_FAILED);
    test::PumpPending();
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
}  // namespace vlm
