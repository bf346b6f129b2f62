#pragma once

namespace vlm {

// Positions in the file list's image lists of the program's 39 icons (numbered 130 to 168).
// The folder tree uses icons 130 to 136 in number order. Unnamed positions hold icons no row
// uses.
enum IconIndex : int {
    kIconAccessDatabase = 0,   // 137
    kIconCdRomDrive = 2,       // 130, tree: CD-ROM or RAM drive
    kIconFolder = 3,           // 131, tree: folder
    kIconCursor = 4,           // 139
    kIconFixedDrive = 5,       // 132, tree: fixed or network drive
    kIconSystemFile = 6,       // 140, drivers and system files
    kIconExcel = 8,            // 142
    kIconApplication = 10,     // 144
    kIconRemovableDrive = 11,  // 133, tree: removable drive
    kIconFont = 12,            // 145
    kIconFoxPro = 13,          // 146
    kIconOtherFile = 14,       // 147, any other file
    kIconHelp = 16,            // 149
    kIconHtml = 17,            // 150
    kIconCompiledHelp = 18,    // 151
    kIconPicture = 19,         // 152
    kIconJavaBean = 21,        // 154
    kIconJavaClass = 22,       // 155
    kIconJavaSource = 23,      // 156
    kIconMyComputer = 24,      // 134, tree: "My Computer"
    kIconOpenFolder = 25,      // 135, tree: selected folder
    kIconPdf = 26,             // 157
    kIconRegistry = 28,        // 159
    kIconSetup = 29,           // 160
    kIconSound = 30,           // 161
    kIconText = 31,            // 136
    kIconBackup = 32,          // 162
    kIconUninstall = 33,       // 163
    kIconVideo = 34,           // 164
    kIconWindowsFile = 35,     // 165, Windows support files
    kIconWord = 36,            // 166
    kIconArchive = 37,         // 167
};

inline constexpr int kIconCount = 39;

// The icon number (130 to 168) of each position, in position order.
inline constexpr int kIconNumbers[kIconCount] = {137, 138, 130, 131, 139, 132, 140, 141, 142, 143,
                                                 144, 133, 145, 146, 147, 148, 149, 150, 151, 152,
                                                 153, 154, 155, 156, 134, 135, 157, 158, 159, 160,
                                                 161, 136, 162, 163, 164, 165, 166, 167, 168};

}  // namespace vlm
