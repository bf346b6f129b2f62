/*
 * Draws the program's icons, tool bar images and banner in code through DrawnBitmap. Every picture
 * is built from the same few fill colours and from PaintUploadMark, which scales an arrow and tray
 * to any square, and the icon bundle adds PaintBadge behind it.
 */
#include "gui/app/program_art.h"

#include <wx/icon.h>

#include "gui/controls/drawn_bitmap.h"

namespace vlm {
namespace {

const wxColour kBrandDark(21, 67, 122);
const wxColour kBrandLight(52, 132, 214);
const wxColour kAccent(255, 183, 77);

// An upward arrow over a tray: "send to the online storage". Fills the square at (x, y).
void PaintUploadMark(wxGraphicsContext& gc, double x, double y, double s, const wxColour& arrow,
                     const wxColour& tray) {
    // A seven-point outline: the tip at the top centre, the head widest at 0.42 of the height, and
    // the shaft between 0.38 and 0.62 of the width down to 0.68; with s = 36 at (2, 2) the tip
    // lands at (20, 4.16).
    wxGraphicsPath shaft = gc.CreatePath();
    shaft.MoveToPoint(x + s * 0.5, y + s * 0.06);
    shaft.AddLineToPoint(x + s * 0.84, y + s * 0.42);
    shaft.AddLineToPoint(x + s * 0.62, y + s * 0.42);
    shaft.AddLineToPoint(x + s * 0.62, y + s * 0.68);
    shaft.AddLineToPoint(x + s * 0.38, y + s * 0.68);
    shaft.AddLineToPoint(x + s * 0.38, y + s * 0.42);
    shaft.AddLineToPoint(x + s * 0.16, y + s * 0.42);
    shaft.CloseSubpath();
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(arrow));
    gc.DrawPath(shaft);

    // An open line along the left, bottom and right sides, the top left open; its sides start at
    // 0.6, just below the top of the shaft's end at 0.68, so the arrow stands inside the tray.
    wxGraphicsPath trayPath = gc.CreatePath();
    trayPath.MoveToPoint(x + s * 0.08, y + s * 0.6);
    trayPath.AddLineToPoint(x + s * 0.08, y + s * 0.92);
    trayPath.AddLineToPoint(x + s * 0.92, y + s * 0.92);
    trayPath.AddLineToPoint(x + s * 0.92, y + s * 0.6);
    // The stroke scales with the mark but never drops below one pixel: the 16-pixel icon's mark is
    // 10.24 wide, giving 0.92, which rounds up to 1.
    gc.SetPen(wxPen(tray, std::max(1.0, s * 0.09)));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    gc.StrokePath(trayPath);
}

void PaintBadge(wxGraphicsContext& gc, double s) {
    // Shaded from top to bottom, with corners rounded by a fifth of the side.
    gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, 0, s, kBrandLight, kBrandDark));
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.DrawRoundedRectangle(0, 0, s, s, s * 0.2);
}

}  // namespace

wxBitmap BannerBitmap() {
    constexpr int kWidth = 150, kHeight = 36;
    return DrawnBitmap(kWidth, kHeight, [](wxGraphicsContext& gc) {
        gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, kWidth, 0, kBrandDark, kBrandLight));
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.DrawRectangle(0, 0, kWidth, kHeight);
        // The mark is 26 pixels wide from x = 6, ending at 32, so the text at x = 40 starts clear
        // of it.
        PaintUploadMark(gc, 6, 5, 26, *wxWHITE, kAccent);
        gc.SetFont(wxFont(wxFontInfo(13).Bold().Family(wxFONTFAMILY_SWISS)), *wxWHITE);
        double width = 0, height = 0;
        gc.GetTextExtent("Vellumor", &width, &height);
        // Centred in height from the measured text, moved up one pixel; a 16-pixel-high text
        // starts at y = 9.
        gc.DrawText("Vellumor", 40, (kHeight - height) / 2 - 1);
    });
}

wxBitmap StartUploadToolBitmap() {
    return DrawnBitmap(40, 40, [](wxGraphicsContext& gc) {
        PaintUploadMark(gc, 2, 2, 36, kBrandLight, kBrandDark);
    });
}

wxBitmap AboutToolBitmap() {
    return DrawnBitmap(40, 40, [](wxGraphicsContext& gc) {
        gc.SetBrush(gc.CreateLinearGradientBrush(0, 2, 0, 38, kBrandLight, kBrandDark));
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.DrawEllipse(3, 3, 34, 34);
        gc.SetBrush(*wxWHITE_BRUSH);
        // The dot and bar of an "i", both 5 wide at x = 17.5 so they share a centre line at 20,
        // the middle of the 40-pixel image.
        gc.DrawEllipse(17.5, 9, 5, 5);
        gc.DrawRoundedRectangle(17.5, 17, 5, 14, 1.5);
    });
}

wxIconBundle ApplicationIcons() {
    wxIconBundle icons;
    // Each size is painted on its own rather than scaled from one picture, so the small icons stay
    // sharp.
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        wxIcon icon;
        icon.CopyFromBitmap(DrawnBitmap(size, size, [size](wxGraphicsContext& gc) {
            const double s = size;
            PaintBadge(gc, s);
            // The mark takes 0.64 of the side, placed a little higher than centred; at 32 pixels
            // it is 20.48 wide at (5.76, 5.12).
            PaintUploadMark(gc, s * 0.18, s * 0.16, s * 0.64, *wxWHITE, kAccent);
        }));
        icons.AddIcon(icon);
    }
    return icons;
}

}  // namespace vlm
