#include "gui/explorer/folder_tree_view.h"

#include <wx/frame.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "gui/controls/native_access.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/file_name_text.h"
#include "platform/profile_strings.h"

namespace vlm {
namespace {

TreeViewItem Id(TreeItem item) { return TreeViewItem(item); }

// How long an action waits for its reads before the window answers again: a folder read within
// it shows at once, without a flash of "Reading...".
constexpr auto kQuickRead = std::chrono::milliseconds(200);
constexpr int kReadPollMilliseconds = 40;

}  // namespace

CLeftView::CLeftView(wxWindow* parent, CDriveExplorerDoc& document, IconSource icons,
                     const std::vector<Drive>& drives, const std::vector<Place>& places,
                     FolderReadFunction readFolder)
    : ItemTreeView(parent, wxID_ANY, MakeFolderTreeImages(icons).get(), wxBORDER_THEME),
      host_(*this, document),
      logic_(host_),
      reader_(std::move(readFolder)) {
    SetAccessibleName(Window(), "Folders");
    SetHandlers({.selected = [this](TreeViewItem item) { OnSelectionChanged(item); },
                 .expanding = [this](TreeViewItem item,
                                     bool opening) { return OnExpanding(item, opening); },
                 .expanded = [this](TreeViewItem item, bool opened) { OnExpanded(item, opened); }});
    readTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { DeliverReads(); });
    logic_.Populate(drives, places);
}

CLeftView::~CLeftView() {
    if (const int error = logic_.SaveLastPath()) {
        // The window is going away: there is nothing left to show a message in.
        std::fprintf(stderr, "UploadManager: cannot save the last folder in %s: %s\n",
                     ProfilePath().c_str(), std::generic_category().message(error).c_str());
    }
}

void CLeftView::OnInitialUpdate() { logic_.RestoreLastPath(); }

bool CLeftView::OnExpanding(TreeViewItem item, bool opening) {
    if (opening) {
        ClearProblem();
        quickReadsFrom_ = logic_.NextReadId();
        return logic_.OnItemExpanding(item.GetID(), true);
    }
    // A closing folder's children are replaced once it has closed: the control must not lose
    // items while it is closing them. A selection inside it moves up to it.
    selectionInClosing_ = IsBelow(GetSelection(), item);
    return false;
}

void CLeftView::OnExpanded(TreeViewItem item, bool opened) {
    if (!opened) {
        ClearProblem();
        quickReadsFrom_ = logic_.NextReadId();
        logic_.OnItemExpanding(item.GetID(), false);
        if (selectionInClosing_) SelectItem(item);
        selectionInClosing_ = false;
    }
    TakeQuickReads();
}

void CLeftView::TakeQuickReads() {
    const auto until = std::chrono::steady_clock::now() + kQuickRead;
    DeliverReads();
    while (logic_.AwaitsReadsFrom(quickReadsFrom_) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        DeliverReads();
    }
}

void CLeftView::DeliverReads() {
    for (auto& [id, read] : reader_.TakeResults()) logic_.OnFolderRead(id, std::move(read));
    if (!logic_.AwaitsReads()) readTimer_.Stop();
}

void CLeftView::OnSelectionChanged(TreeViewItem item) {
    if (!item.IsOk()) return;
    ClearProblem();
    quickReadsFrom_ = logic_.NextReadId();
    logic_.OnSelectionChanging(item.GetID());
    TakeQuickReads();
}

TreeItem CLeftView::Host::AddRoot(const std::string& text, TreeImage image) {
    return tree_.AppendItem(TreeViewItem(), FileNameToText(text), image, image).GetID();
}

TreeItem CLeftView::Host::AppendItem(TreeItem parent, const std::string& text, TreeImage image,
                                     TreeImage selectedImage) {
    if (!text.empty()) {
        return tree_.AppendItem(Id(parent), FileNameToText(text), image, selectedImage).GetID();
    }
    // A placeholder is seen only under a folder that is opening, until its read comes back:
    // it says so, without an icon.
    const TreeViewItem item = tree_.AppendItem(Id(parent), wxEmptyString);
    tree_.SetItemNote(item, wxString::FromUTF8(CDriveExplorerView::kReadingText));
    return item.GetID();
}

TreeItem CLeftView::Host::Parent(TreeItem item) const {
    return tree_.GetItemParent(Id(item)).GetID();
}

TreeItem CLeftView::Host::FirstChild(TreeItem item) const {
    return tree_.GetFirstChild(Id(item)).GetID();
}

TreeItem CLeftView::Host::NextSibling(TreeItem item) const {
    return tree_.GetNextSibling(Id(item)).GetID();
}

std::string CLeftView::Host::Text(TreeItem item) const {
    return TextToFileName(tree_.GetItemText(Id(item)));
}

void CLeftView::Host::DeleteItem(TreeItem item) { tree_.Delete(Id(item)); }

void CLeftView::Host::DeleteChildren(TreeItem item) {
    tree_.ItemTreeView::DeleteChildren(Id(item));
}

void CLeftView::Host::SelectItem(TreeItem item) { tree_.ItemTreeView::SelectItem(Id(item)); }

void CLeftView::Host::ExpandItem(TreeItem item) { tree_.Expand(Id(item)); }

void CLeftView::Host::ToggleItem(TreeItem item) { tree_.Toggle(Id(item)); }

void CLeftView::Host::ReadFolder(uint64_t id, const std::string& path) {
    tree_.reader_.Start(id, path);
    if (!tree_.readTimer_.IsRunning()) tree_.readTimer_.Start(kReadPollMilliseconds);
}

void CLeftView::Host::CancelRead(uint64_t id) { tree_.reader_.Cancel(id); }

void CLeftView::Host::ShowReading() {
    if (document_.m_pFileList) document_.m_pFileList->ShowReading(true);
}

void CLeftView::Host::EndReading() {
    if (document_.m_pFileList) document_.m_pFileList->ShowReading(false);
}

void CLeftView::Host::ShowFiles(const std::vector<FolderItem>& files) {
    if (document_.m_pFileList) document_.m_pFileList->ShowFiles(files);
}

void CLeftView::Host::ReportProblem(const std::string& text) { tree_.ShowProblem(text); }

void CLeftView::ShowProblem(const std::string& text) {
    auto* frame = wxDynamicCast(wxGetTopLevelParent(&Window()), wxFrame);
    if (!frame) {
        std::fprintf(stderr, "UploadManager: %s\n", text.c_str());
        return;
    }
    // The first problem of an action is the cause of any that follow: it stays. It covers the
    // idle text, which comes back when the problem is cleared.
    if (showsProblem_) return;
    frame->PushStatusText(FileNameToText(text));
    showsProblem_ = true;
}

void CLeftView::ClearProblem() {
    if (!showsProblem_) return;
    if (auto* frame = wxDynamicCast(wxGetTopLevelParent(&Window()), wxFrame))
        frame->PopStatusText();
    showsProblem_ = false;
}

}  // namespace vlm
