// The file list with a folder of 100,000 files: listed (read, cleared, filled, shown) and sorted
// by each column, and `ls -l` on the same folder as the yardstick. Run on an X server:
//   tests/gui/run_under_xvfb build/bench/explorer_listing_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/app/drive_explorer_doc.h"
#include "gui/explorer/file_list_view.h"
#include "platform/folder_listing.h"

namespace {

namespace fs = std::filesystem;
using vlm::CDriveExplorerView;

constexpr int kFileCount = 100'000;

// Names with the common extensions, sizes up to 3 GiB (sparse, so they take no disk) and dates
// spread over 30 years. Made once and kept beside the program.
bool MakeFolder(const std::string& folder) {
    std::error_code error;
    if (fs::is_directory(folder) && std::distance(fs::directory_iterator(folder, error),
                                                  fs::directory_iterator()) == kFileCount) {
        return true;
    }
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    const char* extensions[] = {".txt", ".pdf", ".doc", ".jpg", ".zip", ".mp3", ".cpp", ".dat", ""};
    for (int i = 0; i < kFileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/File %06d%s", (i * 7919) % kFileCount,
                      extensions[i % 9]);
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(i) * 32'213) != 0) return false;
        ::close(fd);
        const timeval when = {static_cast<time_t>(700'000'000 + static_cast<int64_t>(i) * 9'461),
                              0};
        const timeval times[2] = {when, when};
        ::utimes(path.c_str(), times);
    }
    return true;
}

// Runs the toolkit's events until the list has drawn its rows. The list lays itself out when
// idle and draws nothing before that, so the idle handlers run first. The list is the desktop's
// own view, which tells its drawing only through its own signal.
void WaitUntilShown(CDriveExplorerView& view) {
    wxTheApp->ProcessIdle();
    // The desktop's view behind the list on this toolkit.
    GtkWidget* list = dynamic_cast<wxDataViewCtrl&>(*view.ReportList().Window()).GtkGetTreeView();
    bool drawn = false;
    const auto onDraw = +[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return FALSE;
    };
    const gulong handler = g_signal_connect_after(list, "draw", G_CALLBACK(onDraw), &drawn);
    gtk_widget_queue_draw(list);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!drawn) loop->DispatchTimeout(5);
    g_signal_handler_disconnect(list, handler);
}

std::string g_folder;
CDriveExplorerView* g_view = nullptr;

void ListFolder(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<vlm::FolderItem> items;
        vlm::ListFolder(g_folder, items);
        g_view->ShowFiles(items);
        WaitUntilShown(*g_view);
    }
    state.counters["rows"] = static_cast<double>(g_view->Model().RowCount());
}

// The part of the listing that is the file system's: reading the names and their attributes.
void ReadFolder(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<vlm::FolderItem> items;
        vlm::ListFolder(g_folder, items);
        benchmark::DoNotOptimize(items.data());
    }
}

void SortByColumn(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        g_view->SortByColumn(column);
        WaitUntilShown(*g_view);
    }
}

void LsLong(benchmark::State& state) {
    const std::string command = "ls -l '" + g_folder + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ls -l failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_folder = (fs::path(argv[0]).parent_path() / "explorer-100k-files").string();
    if (!MakeFolder(g_folder)) {
        std::fprintf(stderr, "cannot make %s\n", g_folder.c_str());
        return 1;
    }

    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 1;
    wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    vlm::CDriveExplorerDoc document;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 700));
    g_view = new CDriveExplorerView(frame, document, vlm::IconSource::kThemeThenDrawn);
    frame->Show();
    while (!frame->IsShownOnScreen()) loop.DispatchTimeout(5);

    benchmark::RegisterBenchmark("read_100k_files", ReadFolder)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("list_100k_files", ListFolder)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("sort_100k_files", SortByColumn)
        ->ArgName("column")
        ->DenseRange(0, 3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ls_l_100k_files", LsLong)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    frame->Destroy();
    wxTheApp->ProcessIdle();
    wxEventLoopBase::SetActive(nullptr);
    wxEntryCleanup();
    return 0;
}
