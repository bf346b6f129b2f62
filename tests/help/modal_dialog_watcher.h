#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <functional>
#include <string>
#include <vector>

namespace vlm::test {

// Sees every modal dialog the code under test runs. Message boxes are never shown: their text
// is kept and they answer OK. Any other dialog is shown and handed to `onOpen` (typically to
// act on it through CallAfter inside its modal loop) and to `onClose` when it has ended.
class ModalDialogWatcher : public wxModalDialogHook {
public:
    using Handler = std::function<void(wxDialog&)>;

    explicit ModalDialogWatcher(Handler onOpen = {}, Handler onClose = {})
        : onOpen_(std::move(onOpen)), onClose_(std::move(onClose)) {
        Register();
    }

    // The messages of the message boxes, in order.
    const std::vector<std::string>& Messages() const { return messages_; }
    // The titles of the other dialogs, in the order they opened.
    const std::vector<std::string>& Dialogs() const { return dialogs_; }

protected:
    int Enter(wxDialog* dialog) override {
        if (const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            messages_.push_back(box->GetMessage().utf8_string());
            return wxID_OK;
        }
        dialogs_.push_back(dialog->GetTitle().utf8_string());
        if (onOpen_) onOpen_(*dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        if (onClose_) onClose_(*dialog);
    }

private:
    Handler onOpen_;
    Handler onClose_;
    std::vector<std::string> messages_;
    std::vector<std::string> dialogs_;
};

}  // namespace vlm::test
