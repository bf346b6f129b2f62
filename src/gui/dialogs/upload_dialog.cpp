#include "gui/dialogs/upload_dialog.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "gui/controls/native_access.h"
#include "gui/controls/percent_progress_ctrl.h"
#include "gui/dialogs/dialog_kit.h"
#include "gui/explorer/file_name_text.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "ui_logic/upload_end_notice.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

constexpr int kSummaryBoxId = 1005;
constexpr int kProgressBarId = 1007;
constexpr int kFileNameFieldId = 1008;
constexpr int kSummaryLines = 8;
// As long a line of the whole run as an upload commonly shows: the group is made wide enough
// for it, so that it is not cut short.
constexpr const char* kLongRunLine =
    "999.9 MB of 999.9 MB, 9,999 of 9,999 files, 999.9 KB/s, 9:59:59 left";

// A line of the whole-run group, at least as wide as `fitting`: it keeps the size the layout
// gives it (a line high while still empty), and a longer text is shortened with an ellipsis at
// `ellipsize` rather than cut.
wxStaticText* AddRunText(wxStaticBoxSizer& group, long ellipsize, const wxString& fitting = {}) {
    auto* text = new wxStaticText(group.GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, wxST_NO_AUTORESIZE | ellipsize);
    text->SetMinSize(
        wxSize(fitting.empty() ? -1 : text->GetTextExtent(fitting).x, text->GetCharHeight()));
    group.Add(text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    return text;
}

// Shows `text` (file names are bytes) as it is, '&' included, and only when it changed.
void ShowLabel(wxStaticText& label, const std::string& text) {
    const wxString shown = FileNameToText(text);
    if (label.GetLabelText() != shown) label.SetLabelText(shown);
}

}  // namespace

CUploadDlg::CUploadDlg(CTransferWorker& worker, std::string logPath,
                       std::function<void(const std::string&)> notifyEnd, UploadLogic::Now now)
    : FlowDialog(nullptr, wxID_ANY, "Uploading Files"),
      worker_(worker),
      logPath_(logPath),
      notifyEnd_(std::move(notifyEnd)),
      logic_(worker, std::move(logPath), std::move(now)),
      timer_(this) {
    auto* all = new wxBoxSizer(wxVERTICAL);
    AddBanner(*this, *all);
    summary_ = AddStatusGroup(*this, *all, kSummaryBoxId, kSummaryLines);
    progress_ = new CPercentProgressCtrl(this, kProgressBarId);
    SetAccessibleName(*progress_, "Progress of the current file");
    all->Add(progress_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    fileName_ = new wxTextCtrl(this, kFileNameFieldId, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, wxTE_READONLY);
    auto* file = new wxBoxSizer(wxHORIZONTAL);
    auto* fileLabel = new wxStaticText(this, wxID_ANY, "Uploading File:");
    file->Add(fileLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 8);
    file->Add(fileName_, 1);
    SetAccessibleName(*fileName_, "Uploading File");
    SetLabelledBy(*fileName_, *fileLabel);
    all->Add(file, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    auto* run = new wxStaticBoxSizer(wxVERTICAL, this, "Whole upload");
    runGauge_ = new CPercentProgressCtrl(run->GetStaticBox(), wxID_ANY);
    runGauge_->SetRange(0, kRunGaugeRange);
    SetAccessibleName(*runGauge_, "Progress of the whole upload");
    run->Add(runGauge_, 0, wxEXPAND | wxALL, 4);
    runLine_ = AddRunText(*run, wxST_ELLIPSIZE_END, kLongRunLine);
    inFlight_ = AddRunText(*run, wxST_ELLIPSIZE_MIDDLE);
    all->Add(run, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    LabelNothing(*run->GetStaticBox());  // the group's title: the group is named by it already
    // Filled in at the end; the line is there from the start so the dialog does not jump. A
    // field, not a label: a long path scrolls in it and can be copied.
    logLocation_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxTE_READONLY);
    logLocation_->SetToolTip("File > View Results Log in the main window shows the log");
    auto* log = new wxBoxSizer(wxHORIZONTAL);
    auto* logLabel = new wxStaticText(this, wxID_ANY, "Results log:");
    log->Add(logLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 8);
    log->Add(logLocation_, 1);
    SetAccessibleName(*logLocation_, "Results log");
    SetLabelledBy(*logLocation_, *logLabel);
    all->Add(log, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    const OkCancelButtons buttons = AddOkCancel(*this, *all, false);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    SetSizerAndFit(all);
    CentreOnMainWindow(*this);

    BindPollingDialog(*this, timer_,
                      {.open =
                           [this] {
                               started_ = std::chrono::steady_clock::now();
                               logic_.OnOpen();
                           },
                       .tick = [this] { OnTick(); },
                       .ok =
                           [this] {
                               timer_.Stop();
                               EndModal(wxID_OK);
                           },
                       .cancel = [this] { OnCancel(); }});
    // The close box cancels too; while a cancel is under way it has nothing more to do (the
    // toolkit's own handling would end the dialog with the log still open).
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        if (cancel_->IsEnabled()) OnCancel();
    });
}

CUploadDlg::~CUploadDlg() { timer_.Stop(); }

void CUploadDlg::OnTick() { ShowTick(logic_.OnTick()); }

void CUploadDlg::ShowTick(const UploadTickView& view) {
    if (view.summary) ShowChangedLines(*summary_, *view.summary);
    if (view.fileName) ShowText(*fileName_, *view.fileName);
    if (view.newRange) {
        progress_->SetPos(0);
        progress_->SetStep(1);
        progress_->SetRange(0, *view.newRange);
    }
    if (view.resetBar) progress_->SetPos(0);
    // Steps of one: the whole advance in a single move, so the bar repaints once.
    if (view.steps > 0) progress_->SetPos(progress_->GetPos() + view.steps);
    if (view.runGauge) runGauge_->SetPos(*view.runGauge);
    if (view.runLine) ShowLabel(*runLine_, *view.runLine);
    if (view.inFlight) ShowLabel(*inFlight_, *view.inFlight);
    if (view.finished) {
        ok_->Enable();
        ok_->SetFocus();
        const bool succeeded = view.succeeded;
        AnnounceEnd(succeeded);
        wxMessageBox(succeeded ? kProcessingComplete : kProcessingFailed, kApplicationName,
                     wxOK | (succeeded ? wxICON_INFORMATION : wxICON_ERROR), this);
    }
    if (view.closeDialog) {
        timer_.Stop();
        EndModal(wxID_CANCEL);
    }
}

void CUploadDlg::AnnounceEnd(bool succeeded) {
    if (const int error = logic_.LogError()) {
        ShowText(*logLocation_,
                 logPath_ + " (could not be written: " + SystemErrorText(error) + ")");
    } else {
        ShowText(*logLocation_, logPath_);
    }
    if (!notifyEnd_) return;
    UploadEnd end;
    end.succeeded = succeeded;
    end.ran = std::chrono::steady_clock::now() - started_;
    end.windowActive = wxTheApp && wxTheApp->IsActive();
    const TransferStatus& status = logic_.LastStatus();
    end.status = status.statusText;
    end.newFiles = status.newCount;
    end.updatedFiles = status.updatedCount;
    end.matchedFiles = status.matchedCount;
    if (const auto notice = UploadEndNotice(end)) notifyEnd_(*notice);
}

void CUploadDlg::OnCancel() {
    if (logic_.OnCancel()) {
        timer_.Stop();
        EndModal(wxID_CANCEL);
        return;
    }
    // The worker stops at its next check; a tick closes the dialog once it has. Meanwhile the
    // status says so at once, not only at the next tick.
    cancel_->Disable();
    ok_->Disable();
    ShowTick(logic_.OnTick());
}

}  // namespace vlm
