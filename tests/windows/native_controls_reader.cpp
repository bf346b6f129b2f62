// Reads what another program's window shows in its native tree and list controls, from outside
// as assistive technology does: through the controls' own messages, with the buffers placed in
// that program's memory. Prints UTF-8 lines:
//   drive C:\ 3                       every logical drive and its GetDriveType (with --drives)
//   tree <depth> <image> <flags> <text>   every item, depth first; flags: e expanded, s selected
//   list <row> <column texts, tab-separated>        when the window has a list
//   reader: <problem>                 on stderr, with exit status 1
//   native_controls_reader.exe "Window title" [--drives]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The first call, with length -1, returns the size including the terminator. The string gets one
// character less, and 0 on failure gives an empty string. The second call then fills it.
std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Works like `Utf8` in the other direction: UTF-8 from the command line to the wide text the
// window functions take.
std::wstring Wide(const char* text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

// Prints `GetLastError()`, so it must be called right after the failing call, before any other
// call can change that value.
[[noreturn]] void Fail(const char* problem) {
    std::fprintf(stderr, "reader: %s (error %lu)\n", problem, ::GetLastError());
    std::exit(1);
}

// A block of memory in the other program: the control reads and writes its structures there.
class RemoteBlock {
public:
    // Opens the window's owning process with only the memory rights it needs and commits a
    // read/write block there for the control to fill. Any failure ends the program through `Fail`.
    RemoteBlock(HWND window, size_t size) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        process_ =
            ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (!process_) Fail("cannot open the program");
        address_ = static_cast<char*>(
            ::VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
        if (!address_) Fail("cannot place a buffer in the program");
    }
    // MEM_RELEASE requires a size of 0 and frees the whole allocation.
    ~RemoteBlock() {
        ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        ::CloseHandle(process_);
    }
    // An address in the other process. It is only passed to the control or to the remote read and
    // write calls, never dereferenced here.
    char* At(size_t offset) const { return address_ + offset; }
    void Write(size_t offset, const void* data, size_t size) const {
        if (!::WriteProcessMemory(process_, At(offset), data, size, nullptr))
            Fail("cannot write to the program");
    }
    void Read(size_t offset, void* data, size_t size) const {
        if (!::ReadProcessMemory(process_, At(offset), data, size, nullptr))
            Fail("cannot read from the program");
    }

private:
    HANDLE process_;
    char* address_;
};

// The item structure is written at offset 0, so TVITEMW and LVITEMW must both fit in these 1024
// bytes, or they would overlap the text.
constexpr size_t kTextOffset = 1024;  // the text buffer after the item structure
// The block is therefore 1024 bytes plus 1024 wide characters.
constexpr int kTextChars = 1024;

// `EnumChildWindows` visits descendants as well as direct children. The callback keeps the first
// whose class name matches regardless of case and returns FALSE to stop. The result is null if
// none matches.
HWND FindChild(HWND parent, const wchar_t* className) {
    struct Search {
        const wchar_t* className;
        HWND found;
    } search{className, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            // A class name longer than 63 characters is cut off and so cannot match.
            wchar_t name[64] = {};
            ::GetClassNameW(child, name, 64);
            if (::lstrcmpiW(name, s.className) != 0) return TRUE;
            s.found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Walks one level of siblings through TVGN_NEXT. For each item it writes the request into the
// remote block with `pszText` pointing at the remote text area, sends TVM_GETITEMW, reads back the
// state, image and text, prints the line, then recurses into the first child at depth + 1. This
// gives depth-first order, and the recursion runs as deep as the tree.
void PrintTree(HWND tree, const RemoteBlock& block, HTREEITEM item, int depth) {
    for (; item; item = reinterpret_cast<HTREEITEM>(
                     ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item))) {
        TVITEMW fields = {};
        fields.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_STATE | TVIF_HANDLE;
        fields.hItem = item;
        fields.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
        fields.pszText = reinterpret_cast<wchar_t*>(block.At(kTextOffset));
        fields.cchTextMax = kTextChars;
        block.Write(0, &fields, sizeof fields);
        if (!::SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)block.At(0))) Fail("no tree item");
        block.Read(0, &fields, sizeof fields);
        wchar_t text[kTextChars] = {};
        block.Read(kTextOffset, text, sizeof text);
        // Forces a terminator in case the control filled the whole buffer.
        text[kTextChars - 1] = 0;
        std::string flags;
        if (fields.state & TVIS_EXPANDED) flags += 'e';
        if (fields.state & TVIS_SELECTED) flags += 's';
        // "-" stands for no flags, so the fields stay separated by single spaces.
        std::printf("tree %d %d %s %s\n", depth, fields.iImage, flags.empty() ? "-" : flags.c_str(),
                    Utf8(text).c_str());
        PrintTree(tree, block,
                  reinterpret_cast<HTREEITEM>(
                      ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item)),
                  depth + 1);
    }
}

// The column count comes from the list's header. With no header, only the first column is read.
// Each cell uses the same remote struct and text area as the tree, rewritten for each column.
void PrintList(HWND list, const RemoteBlock& block) {
    const HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns =
        header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        std::string line = "list " + std::to_string(row);
        for (int column = 0; column < columns; ++column) {
            LVITEMW fields = {};
            fields.iSubItem = column;
            fields.pszText = reinterpret_cast<wchar_t*>(block.At(kTextOffset));
            fields.cchTextMax = kTextChars;
            block.Write(0, &fields, sizeof fields);
            ::SendMessageW(list, LVM_GETITEMTEXTW, row, (LPARAM)block.At(0));
            wchar_t text[kTextChars] = {};
            block.Read(kTextOffset, text, sizeof text);
            text[kTextChars - 1] = 0;
            // The row number and the first column are separated by a space, and the remaining
            // columns by tabs.
            line += (column == 0 ? " " : "\t") + Utf8(text);
        }
        std::printf("%s\n", line.c_str());
    }
}

void PrintDrives() {
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit i of the mask stands for drive letter 'A' + i; a clear bit means no such drive.
        if (!(mask & (1u << i))) continue;
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        std::printf("drive %s %u\n", Utf8(root).c_str(), ::GetDriveTypeW(root));
    }
}

}  // namespace

// Exits with 2 on a usage error and with 1 through `Fail`. Drives print before the window is
// looked up, so they appear even when the window is missing. A tree is required, but a list is
// optional.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: native_controls_reader \"Window title\" [--drives]\n");
        return 2;
    }
    if (argc > 2 && std::string(argv[2]) == "--drives") PrintDrives();
    const HWND window = ::FindWindowW(nullptr, Wide(argv[1]).c_str());
    if (!window) Fail("no window of that title");
    const RemoteBlock block(window, kTextOffset + kTextChars * sizeof(wchar_t));
    const HWND tree = FindChild(window, WC_TREEVIEWW);
    if (!tree) Fail("no native tree control in the window");
    PrintTree(tree, block,
              reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0);
    if (const HWND list = FindChild(window, WC_LISTVIEWW)) PrintList(list, block);
    return 0;
}
