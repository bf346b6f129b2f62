#include "gui/dialogs/select_folder_dialog.h"

#include <wx/imaglist.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gui/controls/native_access.h"
#include "gui/controls/tree_ctrl_ex.h"
#include "gui/dialogs/dialog_kit.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/icon_index.h"
#include "gui/explorer/icon_set.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

constexpr int kStatusBoxId = 1005;
constexpr int kFolderTreeId = 1011;
constexpr int kLocalFolderFieldId = 1016;
// The dialog's size inside its frame as the user left it, "640x480" in the profile.
constexpr const char* kSizeKey = "DestinationDialogSize";

std::optional<wxSize> SavedSize() {
    int width = 0, height = 0;
    char rest = 0;
    const std::string text = ReadProfileString(kSizeKey);
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &rest) != 2) return std::nullopt;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return std::nullopt;
    return wxSize(width, height);
}

// Positions in the tree's image list.
enum FolderImage : int { kClosedFolderImage = 0, kOpenFolderImage = 1 };

}  // namespace

CSelectFolderDlg::CSelectFolderDlg(CTransferWorker& worker)
    : FlowDialog(nullptr, wxID_ANY, "Select Destination Folder", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      logic_(worker, worker.Settings().serviceDomain,
             {worker.GetLocalFolder(), worker.GetSelectedFiles() != nullptr}),
      timer_(this) {
    auto* all = new wxBoxSizer(wxVERTICAL);
    AddBanner(*this, *all);
    status_ = AddStatusGroup(*this, *all, kStatusBoxId, 2);
    auto* treeLabel = new wxStaticText(this, wxID_ANY, "Select Destination Folder:");
    all->Add(treeLabel, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
    wxImageList images(16, 16, true, 2);
    images.Add(FileListIcon(kIconFolder, 16, IconSource::kThemeThenDrawn));
    images.Add(FileListIcon(kIconOpenFolder, 16, IconSource::kThemeThenDrawn));
    tree_ = std::make_unique<CTreeCtrlEx>(this, kFolderTreeId, &images);
    SetAccessibleName(tree_->Window(), "Destination folders");
    SetLabelledBy(tree_->Window(), *treeLabel);
    tree_->Window().SetMinSize(FromDIP(wxSize(360, 220)));
    all->Add(&tree_->Window(), 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    localFolder_ = new wxTextCtrl(this, kLocalFolderFieldId, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, wxTE_READONLY);
    all->Add(localFolder_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetAccessibleName(*localFolder_, "Local folder");
    ok_ = AddOkCancel(*this, *all, true).ok;
    SetSizerAndFit(all);
    RestoreSize();
    // Once more when shown: until then the toolkit only guesses the size of the window
    // manager's frame around it, and a guess a few pixels off would change its inside by as
    // much at every opening.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown()) RestoreSize();
    });

    BindPollingDialog(*this, timer_,
                      {.open = [this] { ShowText(*localFolder_, logic_.OnOpen()); },
                       .tick = [this] { OnTick(); },
                       .ok = [this] { OnOk(); },
                       .cancel = [this] { Cancel(); }});
    tree_->SetHandlers({.selected = [this](TreeViewItem item) { OnSelectionChanged(item); },
                        // Enter or a double click on a folder chooses it, as OK does.
                        .activated =
                            [this](TreeViewItem) {
                                if (ok_->IsEnabled()) OnOk();
                            }});
}

void CSelectFolderDlg::RestoreSize() {
    if (auto saved = SavedSize()) {
        // Never smaller than everything needs.
        saved->IncTo(GetSizer()->GetMinSize());
        if (GetClientSize() != *saved) SetClientSize(*saved);
    }
    CentreOnMainWindow(*this);
}

CSelectFolderDlg::~CSelectFolderDlg() {
    timer_.Stop();
    const wxSize size = GetClientSize();
    if (const int error =
            WriteProfileString(kSizeKey, std::to_string(size.x) + "x" + std::to_string(size.y))) {
        // The dialog is closing: nothing is left to show a message in, and nothing is lost but
        // its size.
        std::fprintf(stderr, "UploadManager: cannot save the destination dialog's size in %s: %s\n",
                     ProfilePath().c_str(), SystemErrorText(error).c_str());
    }
    // The tree's selection handler uses the folder map: the tree goes while the map still exists.
    DestroyChildren();
}

void CSelectFolderDlg::OnTick() {
    const SelectFolderTickView view = logic_.OnTick();
    ShowChangedLines(*status_, view.status);
    switch (view.action) {
        case SelectFolderTickView::Action::kNone:
            break;
        case SelectFolderTickView::Action::kLoginRefused: {
            wxMessageDialog box(this, FileNameToText(view.message), kApplicationName,
                                wxOK | wxCANCEL | wxICON_ERROR);
            box.SetOKCancelLabels("&Retry", "&Cancel");
            logic_.OnLoginRefused(box.ShowModal() == wxID_OK);
            // Closed as by the close box, but keeping the answer: Retry asks for the login again.
            timer_.Stop();
            EndModal(wxID_CANCEL);
            break;
        }
        case SelectFolderTickView::Action::kCloseSilently:
            Cancel();
            break;
        case SelectFolderTickView::Action::kShowTree:
            FillFolderTree();
            ok_->Enable();
            break;
    }
}

void CSelectFolderDlg::FillFolderTree() {
    const FolderTree* folders = logic_.Tree();
    if (!folders) return;
    // The null item stands for the list's root: the top-level folders are its children.
    std::vector<TreeViewItem> parents{TreeViewItem()};
    TreeViewItem preselected;
    for (const ShownFolder& folder : ShownFolders(*folders)) {
        parents.resize(folder.depth + 1);
        const TreeViewItem item =
            tree_->AppendItem(parents.back(), FileNameToText(folder.node->name), kClosedFolderImage,
                              kOpenFolderImage);
        folderOf_[item.GetID()] = folder.node;
        tree_->SetItemBold(item);
        if (folder.node->colour != 0) {
            tree_->SetItemColour(item, static_cast<int32_t>(folder.node->colour));
        }
        // The colour says it to the eye; the words say it to everyone.
        if (!folder.node->writable) tree_->SetItemNote(item, "view only");
        if (folder.node == logic_.Selected()) preselected = item;
        parents.push_back(item);
    }
    if (preselected.IsOk()) {
        tree_->SelectItem(preselected);
        tree_->Expand(preselected);
    }
    // The keyboard goes where the choosing is.
    tree_->Window().SetFocus();
}

void CSelectFolderDlg::OnSelectionChanged(TreeViewItem item) {
    // After OK or Cancel the logic has let go of its folders.
    if (!logic_.Tree() || !item.IsOk()) return;
    const auto found = folderOf_.find(item.GetID());
    if (found != folderOf_.end()) logic_.OnSelectionChanged(found->second);
}

void CSelectFolderDlg::OnOk() {
    timer_.Stop();
    const SelectFolderOk ok = logic_.OnOk();
    if (!ok.message.empty()) {
        wxMessageBox(ok.message, kApplicationName, wxOK | wxICON_WARNING, this);
    }
    EndModal(wxID_OK);
}

void CSelectFolderDlg::Cancel() {
    timer_.Stop();
    logic_.OnCancel();
    EndModal(wxID_CANCEL);
}

}  // namespace vlm
