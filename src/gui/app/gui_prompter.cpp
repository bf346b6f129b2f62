/*
 * Carries a worker thread's question to the user-interface thread and blocks the worker until it
 * is answered or given up on. Ask records a shared Question in waiting_, posts ShowOnUiThread with
 * CallAfter, then waits on the question's condition variable, waking every kGiveUpPoll to test
 * giveUp_. ShowOnUiThread shows a message box or password entry over the front modal dialog and
 * stores the result only if nobody gave up meanwhile. Shutdown marks each waiting question
 * abandoned, so its worker returns wxID_NONE.
 */
#include "gui/app/gui_prompter.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <condition_variable>
#include <optional>

namespace vlm {
namespace {

// The dialog the user is looking at: the last modal one still shown, else the main window.
wxWindow* FrontWindow() {
    // Walks the top-level windows from the newest back, so a modal dialog opened over another
    // modal dialog wins.
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog && dialog->IsModal() && dialog->IsShown()) return dialog;
    }
    return wxTheApp->GetTopWindow();
}

}  // namespace

// Shared between the waiting worker and the posted UI call; the shared_ptr keeps it alive for the
// UI call even after Ask has returned.
struct GuiPrompter::Question {
    Question(std::string captionText, std::string messageText, long boxStyle, bool secret)
        : caption(std::move(captionText)), text(std::move(messageText)), style(boxStyle),
          password(secret) {}

    const std::string caption;
    const std::string text;
    const long style;
    const bool password;  // a password entry, not a message box
    // Filled by the UI thread only while not abandoned, and read by Ask under the question's
    // mutex.
    std::string typed;
    std::mutex mutex;  // guards answer and abandoned
    std::condition_variable answered;
    std::optional<int> answer;
    bool abandoned = false;
};

GuiPrompter::GuiPrompter(std::function<bool()> giveUp) : giveUp_(std::move(giveUp)) {}

bool GuiPrompter::AskYesNo(const std::string& caption, const std::string& text) {
    // A given-up question returns wxID_NONE, which is not wxID_YES, so giving up reads as No.
    return Ask(caption, text, wxYES_NO | wxICON_QUESTION) == wxID_YES;
}

void GuiPrompter::ShowMessage(const std::string& caption, const std::string& text) {
    Ask(caption, text, wxOK | wxICON_WARNING);
}

std::optional<std::string> GuiPrompter::AskPassword(const std::string& caption,
                                                    const std::string& text) {
    std::string typed;
    // Cancel, a closed box or giving up all end in nullopt.
    if (Ask(caption, text, wxOK | wxCANCEL, &typed) != wxID_OK) return std::nullopt;
    return typed;
}

void GuiPrompter::Shutdown() {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
    for (const auto& question : waiting_) {
        std::lock_guard<std::mutex> questionGuard(question->mutex);
        question->abandoned = true;
        question->answered.notify_all();
    }
}

int GuiPrompter::Ask(const std::string& caption, const std::string& text, long style,
                     std::string* typed) {
    auto question = std::make_shared<Question>(caption, text, style, typed != nullptr);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Tested under mutex_, so a question is either refused here or already in waiting_ when
        // Shutdown runs; none slips past Shutdown.
        if (closing_ || giveUp_()) return wxID_NONE;
        waiting_.push_back(question);
    }
    wxTheApp->CallAfter([question] { ShowOnUiThread(question); });
    std::optional<int> answer;
    {
        std::unique_lock<std::mutex> lock(question->mutex);
        while (!question->answer && !question->abandoned) {
            if (giveUp_()) {
                question->abandoned = true;
                break;
            }
            // A timed wait, because nothing notifies when giveUp_ turns true: polling it every
            // kGiveUpPoll (50 ms) bounds how late a cancel is seen.
            question->answered.wait_for(lock, kGiveUpPoll);
        }
        answer = question->answer;
        if (typed) *typed = question->typed;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Removed by pointer identity; the posted UI call may still hold its own reference.
    std::erase(waiting_, question);
    return answer.value_or(wxID_NONE);
}

void GuiPrompter::ShowOnUiThread(const std::shared_ptr<Question>& question) {
    {
        std::lock_guard<std::mutex> lock(question->mutex);
        if (question->abandoned) return;
    }
    // A box already open when the worker gives up stays until answered; the answer is dropped.
    int answer;
    std::string typed;
    if (question->password) {
        wxPasswordEntryDialog box(FrontWindow(), wxString::FromUTF8(question->text),
                                  wxString::FromUTF8(question->caption), wxEmptyString,
                                  question->style | wxSTAY_ON_TOP | wxCENTRE);
        answer = box.ShowModal();
        typed = box.GetValue().utf8_string();
    } else {
        wxMessageDialog box(FrontWindow(), wxString::FromUTF8(question->text),
                            wxString::FromUTF8(question->caption),
                            question->style | wxSTAY_ON_TOP | wxCENTRE);
        answer = box.ShowModal();
    }
    std::lock_guard<std::mutex> lock(question->mutex);
    if (!question->abandoned) {
        question->answer = answer;
        question->typed = std::move(typed);
    }
    question->answered.notify_all();
}

}  // namespace vlm
