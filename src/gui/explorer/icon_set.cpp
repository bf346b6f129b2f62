/*
 * Builds every icon bitmap of the file list and the folder tree. FileListIcon looks up a
 * position's role in kRoles. With kThemeThenDrawn it first tries the system's folder pictures, or
 * the desktop theme for roles with a themeId, and otherwise falls back to DrawnIcon, which paints
 * the role's shape scaled to the requested size. MakeFileListImages adds each position in order,
 * so an image list index equals its IconIndex. MakeFolderTreeImages takes icons 130 to 136 through
 * kIconNumbers, then appends the place folders, and where the system has its own drive pictures it
 * puts them over the matching drive images.
 */
#include "gui/explorer/icon_set.h"

#include <wx/artprov.h>
#include <wx/image.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "gui/controls/drawn_bitmap.h"
#include "gui/explorer/folder_tree_host.h"
#include "gui/explorer/icon_index.h"
#include "gui/explorer/system_icons.h"

namespace vlm {
namespace {

// Selects the painter DrawnIcon calls; kDrive and kRemovable share one painter, which tells them
// apart by this value.
enum class Shape {
    kPage,
    kFolder,
    kOpenFolder,
    kDrive,
    kRemovable,
    kDisc,
    kComputer
};

// How one position looks. The theme is only asked when themeId is set, except that the two folder
// positions go to the system's folder pictures. A role with an empty label gets only its coloured
// band.
struct IconRole {
    const char* themeId;  // art id or theme icon name; null: always drawn
    Shape shape;
    unsigned long colour;  // 0xRRGGBB of the drawn band or body
    const char* label;     // printed on drawn pages 32 pixels and larger
};

// In position order; see IconIndex.
const IconRole kRoles[kIconCount] = {
    {nullptr, Shape::kPage, 0xA4373A, "MDB"},                    // Access database
    {nullptr, Shape::kPage, 0x9E9E9E, ""},                       // unused
    {wxART_CDROM, Shape::kDisc, 0x607D8B, ""},                   // CD-ROM / RAM drive
    {nullptr, Shape::kFolder, 0xE8B84A, ""},                     // folder (the system's)
    {"input-mouse", Shape::kPage, 0x5D4037, "CUR"},              // cursor
    {wxART_HARDDISK, Shape::kDrive, 0x78909C, ""},               // fixed drive
    {"application-x-sharedlib", Shape::kPage, 0x455A64, "SYS"},  // system files
    {nullptr, Shape::kPage, 0x9E9E9E, ""},                       // unused
    {"x-office-spreadsheet", Shape::kPage, 0x217346, "XLS"},     // Excel
    {nullptr, Shape::kPage, 0x9E9E9E, ""},                       // unused
    {wxART_EXECUTABLE_FILE, Shape::kPage, 0x3949AB, "EXE"},      // application
    {wxART_REMOVABLE, Shape::kRemovable, 0xEF8F00, ""},          // removable drive
    {"font-x-generic", Shape::kPage, 0x6D4C41, "FON"},           // font
    {nullptr, Shape::kPage, 0x00838F, "DBF"},                    // FoxPro
    {"application-x-generic", Shape::kPage, 0x9E9E9E, ""},       // any other file
    {nullptr, Shape::kPage, 0x9E9E9E, ""},                       // unused
    {"help-browser", Shape::kPage, 0x1E88E5, "HLP"},             // help file
    {"text-html", Shape::kPage, 0xE65100, "HTM"},                // HTML
    {"help-contents", Shape::kPage, 0x1565C0, "CHM"},            // compiled help
    {"image-x-generic", Shape::kPage, 0x8E24AA, "IMG"},          // picture
    {nullptr, Shape::kPage, 0x9E9E9E, ""},                       // unused
    {nullptr, Shape::kPage, 0x795548, "BEAN"},                   // Java bean
    {nullptr, Shape::kPage, 0xB71C1C, "CLS"},                    // Java class
    {"text-x-script", Shape::kPage, 0xD84315, "JAVA"},           // Java source
    {"computer", Shape::kComputer, 0x546E7A, ""},                // My Computer
    {nullptr, Shape::kOpenFolder, 0xE8B84A, ""},                 // open folder (the system's)
    {nullptr, Shape::kPage, 0xD32F2F, "PDF"},                    // PDF
    {nullptr, Shape::kPage, 0x9E9E9E, ""},                       // unused
    {nullptr, Shape::kPage, 0x5E35B1, "REG"},                    // registry
    {"system-software-install", Shape::kPage, 0x2E7D32, "SET"},  // setup
    {"audio-x-generic", Shape::kPage, 0xF4511E, "WAV"},          // sound
    {"text-x-generic", Shape::kPage, 0x757575, "TXT"},           // text
    {nullptr, Shape::kPage, 0x827717, "BAK"},                    // backup
    {nullptr, Shape::kPage, 0xC62828, "DEL"},                    // uninstaller
    {"video-x-generic", Shape::kPage, 0x6A1B9A, "VID"},          // video
    {"text-x-generic-template", Shape::kPage, 0x37474F, "CFG"},  // Windows files
    {"x-office-document", Shape::kPage, 0x2B579A, "DOC"},        // Word
    {"package-x-generic", Shape::kPage, 0x8D6E63, "ZIP"},        // archive
    {nullptr, Shape::kPage, 0x9E9E9E, ""},                       // unused
};

// Splits a 0xRRGGBB value into its channels; 0xA4373A gives red 164, green 55, blue 58.
wxColour Colour(unsigned long rgb) {
    return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Paints a white page whose top right corner is cut off, spanning 16% to 84% of the width, with a
// band in the role's colour from 52% to 78% of the height. For s = 32 the page runs from 5.12 to
// 26.88, the fold is 7.04 and the band starts at 16.64 and is 8.32 high.
void PaintPage(wxGraphicsContext& gc, double s, const IconRole& role) {
    const double left = s * 0.16, top = s * 0.06, right = s * 0.84, bottom = s * 0.94;
    const double fold = s * 0.22;
    wxGraphicsPath page = gc.CreatePath();
    page.MoveToPoint(left, top);
    page.AddLineToPoint(right - fold, top);
    page.AddLineToPoint(right, top + fold);
    page.AddLineToPoint(right, bottom);
    page.AddLineToPoint(left, bottom);
    page.CloseSubpath();
    gc.SetPen(wxPen(wxColour(110, 110, 110), 1));
    gc.SetBrush(wxBrush(*wxWHITE));
    gc.DrawPath(page);
    gc.SetBrush(wxBrush(Colour(role.colour)));
    gc.SetPen(*wxTRANSPARENT_PEN);
    const double bandTop = s * 0.52, bandHeight = s * 0.26;
    // The band starts one pixel right of the page's left edge and ends at its right edge.
    gc.DrawRectangle(left + 1, bandTop, right - left - 1, bandHeight);
    // Below 32 pixels a label would not be legible, so small icons show only the band; unused and
    // non-file roles have empty labels and never get text.
    if (s >= 32 && *role.label) {
        // The label shrinks until it fits the band.
        double w = 0, h = 0;
        // Starts at 20% of the size in points and steps down by half a point. For s = 32 it tries
        // 6.4, 5.9, 5.4, 4.9 and 4.4 points. If none fits, the font and extent of the last size
        // tried are kept.
        for (double points = s * 0.2; points >= 4; points -= 0.5) {
            gc.SetFont(wxFont(wxFontInfo(points).Bold().Family(wxFONTFAMILY_SWISS)), *wxWHITE);
            gc.GetTextExtent(role.label, &w, &h);
            // The label may be at most the page width less two pixels, which is 19.76 for s = 32.
            if (w <= right - left - 2) break;
        }
        // The page is centred in the icon, so centring on the full size also centres the label on
        // the page; vertically it is centred in the band.
        gc.DrawText(role.label, (s - w) / 2, bandTop + (bandHeight - h) / 2);
    }
}

// Paints a tab and a back panel in a darker shade and outlines them darker still. ChangeLightness
// below 100 darkens the colour. The front is then painted in the role's colour: as a rectangle
// over the lower part when closed, or as a flap leaning right when open.
void PaintFolder(wxGraphicsContext& gc, double s, const IconRole& role, bool open) {
    const wxColour body = Colour(role.colour);
    gc.SetPen(wxPen(body.ChangeLightness(70), 1));
    gc.SetBrush(wxBrush(body.ChangeLightness(85)));
    gc.DrawRoundedRectangle(s * 0.06, s * 0.18, s * 0.4, s * 0.2, s * 0.05);
    gc.DrawRoundedRectangle(s * 0.06, s * 0.26, s * 0.88, s * 0.6, s * 0.06);
    gc.SetBrush(wxBrush(body));
    // The open flap's top edge runs from 20% to 98% of the width and its bottom edge from 6% to
    // 86%, so it juts out past the back panel on the right.
    if (open) {
        wxGraphicsPath flap = gc.CreatePath();
        flap.MoveToPoint(s * 0.2, s * 0.42);
        flap.AddLineToPoint(s * 0.98, s * 0.42);
        flap.AddLineToPoint(s * 0.86, s * 0.86);
        flap.AddLineToPoint(s * 0.06, s * 0.86);
        flap.CloseSubpath();
        gc.DrawPath(flap);
    } else {
        gc.DrawRoundedRectangle(s * 0.06, s * 0.36, s * 0.88, s * 0.5, s * 0.06);
    }
}

// Paints a lighter body with a darker outline, a front strip in the role's colour from 68% to 86%
// of the height, and a green light. A removable drive has a taller body, starting at 30% instead
// of 38%, with a slot piece above it whose bottom edge meets the body's top.
void PaintDrive(wxGraphicsContext& gc, double s, const IconRole& role, Shape shape) {
    const wxColour body = Colour(role.colour);
    gc.SetPen(wxPen(body.ChangeLightness(60), 1));
    gc.SetBrush(wxBrush(body.ChangeLightness(130)));
    const double top = shape == Shape::kRemovable ? s * 0.3 : s * 0.38;
    gc.DrawRoundedRectangle(s * 0.06, top, s * 0.88, s * 0.86 - top, s * 0.08);
    gc.SetBrush(wxBrush(body));
    gc.DrawRectangle(s * 0.06, s * 0.68, s * 0.88, s * 0.18);
    if (shape == Shape::kRemovable) gc.DrawRectangle(s * 0.3, s * 0.12, s * 0.4, s * 0.18);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(wxColour(76, 175, 80)));
    gc.DrawEllipse(s * 0.74, s * 0.72, s * 0.1, s * 0.1);
}

// Paints a light grey disc edged in the role's colour, with a hub in that colour 24% wide centred
// at half the size.
void PaintDisc(wxGraphicsContext& gc, double s, const IconRole& role) {
    gc.SetPen(wxPen(Colour(role.colour), 1));
    gc.SetBrush(wxBrush(wxColour(225, 230, 235)));
    gc.DrawEllipse(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    gc.SetBrush(wxBrush(Colour(role.colour)));
    gc.DrawEllipse(s * 0.38, s * 0.38, s * 0.24, s * 0.24);
}

// Paints a monitor in the role's colour with a light blue screen, then a neck and a rounded foot
// below it.
void PaintComputer(wxGraphicsContext& gc, double s, const IconRole& role) {
    const wxColour body = Colour(role.colour);
    gc.SetPen(wxPen(body.ChangeLightness(60), 1));
    gc.SetBrush(wxBrush(body));
    gc.DrawRoundedRectangle(s * 0.06, s * 0.1, s * 0.88, s * 0.62, s * 0.06);
    gc.SetBrush(wxBrush(wxColour(144, 202, 249)));
    gc.DrawRectangle(s * 0.14, s * 0.18, s * 0.72, s * 0.46);
    gc.SetBrush(wxBrush(body));
    gc.DrawRectangle(s * 0.42, s * 0.72, s * 0.16, s * 0.12);
    gc.DrawRoundedRectangle(s * 0.24, s * 0.84, s * 0.52, s * 0.1, s * 0.03);
}

// Chooses the painter by the role's shape, with all coordinates taken as fractions of `size`.
wxBitmap DrawnIcon(const IconRole& role, int size) {
    return DrawnBitmap(size, size, [&](wxGraphicsContext& gc) {
        const double s = size;
        switch (role.shape) {
            case Shape::kPage:
                PaintPage(gc, s, role);
                break;
            case Shape::kFolder:
                PaintFolder(gc, s, role, false);
                break;
            case Shape::kOpenFolder:
                PaintFolder(gc, s, role, true);
                break;
            case Shape::kDrive:
            case Shape::kRemovable:
                PaintDrive(gc, s, role, role.shape);
                break;
            case Shape::kDisc:
                PaintDisc(gc, s, role);
                break;
            case Shape::kComputer:
                PaintComputer(gc, s, role);
                break;
        }
    });
}

// Requests the icon at the exact pixel size. Callers test IsOk on the result and draw their own
// icon when it fails.
wxBitmap ThemeIcon(const char* themeId, int size) {
    return SquareBitmap(wxArtProvider::GetBitmap(themeId, wxART_OTHER, wxSize(size, size)), size);
}

}  // namespace

// `index` must lie in 0 to kIconCount - 1; it indexes kRoles unchecked. With kDrawnOnly, or when
// no system or theme bitmap is OK, the icon is drawn.
wxBitmap FileListIcon(int index, int size, IconSource source) {
    const IconRole& role = kRoles[index];
    if (source == IconSource::kThemeThenDrawn) {
        wxBitmap own;
        // The folder positions have no themeId, so they are matched by position to reach the
        // system's folder pictures.
        if (index == kIconFolder || index == kIconOpenFolder) {
            own = SystemFolderIcon(index == kIconOpenFolder, size);
        } else if (role.themeId) {
            own = ThemeIcon(role.themeId, size);
        }
        if (own.IsOk()) return own;
    }
    return DrawnIcon(role, size);
}

// The list uses a mask and reserves room for 39 images. It adds the images in position order, so
// kIconFolder, for example, is image 3.
std::unique_ptr<wxImageList> MakeFileListImages(int size, IconSource source) {
    auto images = std::make_unique<wxImageList>(size, size, true, kIconCount);
    for (int index = 0; index < kIconCount; ++index) images->Add(FileListIcon(index, size, source));
    return images;
}

// The places of the folder tree, from kTreeHome on: the theme's icon, else a folder in a colour
// of its own.
const IconRole kPlaceRoles[] = {
    {"user-home", Shape::kFolder, 0x5C8DD6, ""},
    {"user-desktop", Shape::kFolder, 0x607D8B, ""},
    {"folder-documents", Shape::kFolder, 0x2B579A, ""},
    {"folder-download", Shape::kFolder, 0x2E7D32, ""},
    {"folder-music", Shape::kFolder, 0xF4511E, ""},
    {"folder-pictures", Shape::kFolder, 0x8E24AA, ""},
    {"folder-videos", Shape::kFolder, 0x6A1B9A, ""},
    {"folder-templates", Shape::kFolder, 0x757575, ""},
    {"folder-publicshare", Shape::kFolder, 0x00838F, ""},
};

// Which drive type each drive image of the tree shows.
const struct {
    // The folder tree's image slot that a system drive picture replaces.
    TreeImage image;
    // The drive type whose system picture goes into that slot.
    DriveType type;
} kTreeDriveImages[] = {
    {kTreeCdRomDrive, DriveType::kCdRom},
    {kTreeFixedDrive, DriveType::kFixed},
    {kTreeRemovableDrive, DriveType::kRemovable},
};

// Every number from 130 to 136 occurs in kIconNumbers, so find never reaches the end. 130 is found
// at position 2 and 134 at position 24, for example. Tree image n therefore shows icon 130 + n for
// the first seven images.
std::unique_ptr<wxImageList> MakeFolderTreeImages(IconSource source) {
    constexpr int kFirstTreeIcon = 130, kTreeIconCount = 7;
    std::vector<wxBitmap> bitmaps;
    for (int number = kFirstTreeIcon; number < kFirstTreeIcon + kTreeIconCount; ++number) {
        const auto* at = std::find(std::begin(kIconNumbers), std::end(kIconNumbers), number);
        bitmaps.push_back(
            FileListIcon(static_cast<int>(at - std::begin(kIconNumbers)), 16, source));
    }
    // Ties this list to TreeImage. The places follow the seven icons directly and fill the list up
    // to kTreeImageCount, so adding a place without adding a TreeImage slot, or the reverse, stops
    // the build.
    static_assert(kTreeHome == kTreeIconCount &&
                  kTreeImageCount - kTreeHome == std::size(kPlaceRoles));
    for (const auto& role : kPlaceRoles) {
        wxBitmap themed;
        // Every place role names a theme icon; with kDrawnOnly `themed` stays invalid and the
        // place is drawn as a folder in its own colour.
        if (source == IconSource::kThemeThenDrawn) themed = ThemeIcon(role.themeId, 16);
        bitmaps.push_back(themed.IsOk() ? themed : DrawnIcon(role, 16));
    }
    // The drives as the system's file manager shows them, where it has pictures of its own.
    if (source == IconSource::kThemeThenDrawn) {
        // This overwrites images already in `bitmaps`, and only when the system picture is OK;
        // otherwise the earlier image stays.
        for (const auto& drive : kTreeDriveImages) {
            if (wxBitmap own = SystemDriveIcon(drive.type, 16); own.IsOk())
                bitmaps[drive.image] = own;
        }
    }
    // Because of the static_assert above, `bitmaps` holds exactly kTreeImageCount images, so the
    // list gets one image per TreeImage slot, in slot order.
    auto images = std::make_unique<wxImageList>(16, 16, true, kTreeImageCount);
    for (const auto& bitmap : bitmaps) images->Add(bitmap);
    return images;
}

}  // namespace vlm
