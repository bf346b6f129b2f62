#include "dialogs/upload_dialog.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/percent_progress_ctrl.h"
#include "dialogs/upload_dialog_parts.h"
#include "platform/profile_strings.h"

namespace vlm {
namespace {

constexpr int kSummaryBoxId = 1005;
constexpr int kProgressBarId = 1007;
constexpr int kFileNameFieldId = 1008;
constexpr int kSummaryLines = 8;

}  // namespace

CUploadDlg::CUploadDlg(CTransferWorker& worker, std::string logPath)
    : wxDialog(nullptr, wxID_ANY, "Uploading Files"),
      logic_(worker, std::move(logPath)),
      m_timer(this) {
    auto* all = new wxBoxSizer(wxVERTICAL);
    AddBanner(*this, *all);
    m_summary = AddStatusGroup(*this, *all, kSummaryBoxId, kSummaryLines);
    m_progress = new CPercentProgressCtrl(this, kProgressBarId);
    all->Add(m_progress, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    m_fileName = new wxTextCtrl(this, kFileNameFieldId, wxEmptyString, wxDefaultPosition,
                                wxDefaultSize, wxTE_READONLY);
    auto* file = new wxBoxSizer(wxHORIZONTAL);
    file->Add(new wxStaticText(this, wxID_ANY, "Uploading File:"), 0,
              wxALIGN_CENTRE_VERTICAL | wxRIGHT, 8);
    file->Add(m_fileName, 1);
    all->Add(file, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    const OkCancelButtons buttons = AddOkCancel(*this, *all, false);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;
    SetSizerAndFit(all);
    Centre();

    BindUploadDialog(*this, m_timer,
                     {.open = [this] { logic_.OnOpen(); },
                      .tick = [this] { OnTick(); },
                      .ok =
                          [this] {
                              m_timer.Stop();
                              EndModal(wxID_OK);
                          },
                      .cancel = [this] { OnCancel(); }});
    // The close box cancels too; while a cancel is under way it has nothing more to do (the
    // toolkit's own handling would end the dialog with the log still open).
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        if (m_cancel->IsEnabled()) OnCancel();
    });
}

CUploadDlg::~CUploadDlg() { m_timer.Stop(); }

void CUploadDlg::OnTick() { Show(logic_.OnTick()); }

void CUploadDlg::Show(const UploadTickView& view) {
    if (view.summary) ShowText(*m_summary, *view.summary);
    if (view.fileName) ShowText(*m_fileName, *view.fileName);
    if (view.newRange) {
        m_progress->SetPos(0);
        m_progress->SetStep(1);
        m_progress->SetRange(0, *view.newRange);
    }
    if (view.resetBar) m_progress->SetPos(0);
    // Steps of one: the whole advance in a single move, so the bar repaints once.
    if (view.steps > 0) m_progress->SetPos(m_progress->GetPos() + view.steps);
    if (view.finished) {
        m_ok->Enable();
        m_ok->SetFocus();
        const bool succeeded = view.succeeded;
        wxMessageBox(succeeded ? kProcessingComplete : kProcessingFailed, kApplicationName,
                     wxOK | (succeeded ? wxICON_INFORMATION : wxICON_ERROR), this);
    }
    if (view.closeDialog) {
        m_timer.Stop();
        EndModal(wxID_CANCEL);
    }
}

void CUploadDlg::OnCancel() {
    if (logic_.OnCancel()) {
        m_timer.Stop();
        EndModal(wxID_CANCEL);
        return;
    }
    // The worker stops at its next check; a tick closes the dialog once it has. Meanwhile the
    // status says so at once, not only at the next tick.
    m_cancel->Disable();
    m_ok->Disable();
    Show(logic_.OnTick());
}

}  // namespace vlm
