/*
 * Maps a file name to its type text and icon through one ordered table of extensions and whole
 * names. The table is indexed once, on first use, into two hash maps from a match to its row. A
 * lookup consults both maps and keeps whichever row comes first in the table, so table order
 * decides as a linear scan would. GetFileTypeText and GetFileTypeImage take the extension from
 * different starting points of the upper-cased name.
 */
#include "gui/explorer/file_type_table.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "gui/explorer/icon_index.h"

namespace vlm {
namespace {

struct FileTypeRow {
    // Matches are written upper-case because names are upper-cased before lookup.
    std::initializer_list<std::string_view> matches;  // extensions, or the whole name
    bool wholeName;
    std::string_view typeText;
    int image;
};

// Tested in order; the first row that matches wins.
const FileTypeRow kFileTypes[] = {
    {{".PDF"}, false, "PDF File", kIconPdf},
    {{".CPP"}, false, "VC Source", kIconOtherFile},
    {{".H"}, false, "Header File", kIconOtherFile},
    {{".C"}, false, "C Source", kIconOtherFile},
    {{"SETUP.EXE"}, true, "SETUP File", kIconSetup},
    {{"ISUNINST.EXE"}, true, "UNINSTALL File", kIconUninstall},
    {{".TXT", ".LOG"}, false, "TEXT File", kIconText},
    {{".ZIP", ".ARJ", ".TGZ", ".RAR", ".TAR", ".LZH", ".LZA", ".CAB"},
     false,
     "ZIP File",
     kIconArchive},
    {{".EXE", ".COM", ".BAT"}, false, "Application", kIconApplication},
    {{".AU", ".WAV", ".MP3"}, false, "SOUND File", kIconSound},
    {{".HTM", ".HTML"}, false, "HTML Document", kIconHtml},
    {{".DOC"}, false, "WORD Document", kIconWord},
    {{".MPG", ".MPEG", ".AVI"}, false, "VIDEO File", kIconVideo},
    {{".HLP"}, false, "HELP File", kIconHelp},
    {{".BMP"}, false, "Bitmap File", kIconPicture},
    {{".ICO"}, false, "Icon File", kIconPicture},
    {{".DBF", ".DBT", ".MEM"}, false, "FOXPRO File", kIconFoxPro},
    {{".DLL", ".SYS", ".OCX", ".VXD", ".INI", ".DRV"}, false, "DRIVERS File", kIconSystemFile},
    {{".JPG", ".GIF", ".JPEG", ".AIS", ".EMF", ".IFF", ".KDC", ".PCD", ".PCX", ".PIC", ".PIX",
      ".PNG", ".PSD", ".SGI", ".TIF", ".TIFF", ".WMF"},
     false,
     "Picture File",
     kIconPicture},
    {{".TSK", ".CPX", ".ROM", ".CFG", ".STF", ".LST", ".INF"},
     false,
     "WINDOWS File",
     kIconWindowsFile},
    {{".CUR", ".ANI"}, false, "CURSOR File", kIconCursor},
    {{".FON"}, false, "FONT File", kIconFont},
    {{".BAK"}, false, "Backup File", kIconBackup},
    {{".JAVA"}, false, "JAVA Source", kIconJavaSource},
    {{".CLASS"}, false, "JAVA Class", kIconJavaClass},
    {{".BEAN"}, false, "JAVA Bean", kIconJavaBean},
    {{".REG"}, false, "REGISTRY File", kIconRegistry},
    {{".MDB"}, false, "ACCESS Database", kIconAccessDatabase},
    {{".XLS"}, false, "EXCEL File", kIconExcel},
    {{".CHM"}, false, "HTML Help", kIconCompiledHelp},
};

// Only ASCII a to z change; every other byte, including those of multi-byte characters, passes
// through unchanged.
std::string UpperCase(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
}

// The name from its first "." at or after `from`; the whole name when there is none.
std::string_view ExtensionFrom(std::string_view name, size_t from) {
    const size_t dot = name.find('.', from);
    // With no dot the whole name comes back, so "README" is looked up as its own extension and, in
    // GetFileTypeText, gives "README File".
    return dot == std::string_view::npos ? name : name.substr(dot);
}

// The first row of the table that matches: looked up, since every file of a listing asks.
const FileTypeRow* FindRow(std::string_view upperName, std::string_view extension) {
    // Each match leads to the first row that has it; [1] holds the whole names.
    static const auto kIndex = [] {
        // Index 0 holds extensions and index 1 whole names, by the bool used as the index.
        std::array<std::unordered_map<std::string_view, const FileTypeRow*>, 2> index;
        for (const auto& row : kFileTypes) {
            // emplace keeps an existing key, so a match listed in two rows points at the earlier
            // one.
            for (const auto match : row.matches) index[row.wholeName].emplace(match, &row);
        }
        return index;
    }();
    const FileTypeRow* first = nullptr;
    for (const bool wholeName : {false, true}) {
        const auto& matches = kIndex[wholeName];
        const auto found = matches.find(wholeName ? upperName : extension);
        // All rows sit in one array, so comparing addresses compares table order: for SETUP.EXE
        // the whole-name row (fifth) comes before the .EXE row (ninth) and wins.
        if (found != matches.end() && (!first || found->second < first)) first = found->second;
    }
    return first;
}

}  // namespace

std::string GetFileTypeText(std::string_view name) {
    const std::string upper = UpperCase(name);
    // A name starting with a dot is typed by its whole name, before any lookup: ".bashrc" gives
    // ".BASHRC File".
    if (!upper.empty() && upper.front() == '.') return upper + " File";
    // The extension starts at the first dot, so "a.tar.gz" is looked up as ".TAR.GZ", matches no
    // row, and gives "TAR.GZ File".
    const std::string_view extension = ExtensionFrom(upper, 0);
    if (const auto* row = FindRow(upper, extension)) return std::string(row->typeText);
    // With no row, the text is the extension without its dot: "x.xyz" gives "XYZ File".
    const bool dotted = !extension.empty() && extension.front() == '.';
    const std::string_view bare = dotted ? extension.substr(1) : extension;
    return std::string(bare) + " File";
}

int GetFileTypeImage(std::string_view name) {
    const std::string upper = UpperCase(name);
    // Searching from position 1 skips a leading dot, so ".profile.txt" gets the text icon through
    // ".TXT", while its type text is ".PROFILE.TXT File".
    const auto* row = FindRow(upper, ExtensionFrom(upper, 1));
    return row ? row->image : kIconOtherFile;
}

}  // namespace vlm
