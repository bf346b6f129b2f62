#pragma once

#include <cstdint>
#include <unordered_map>

namespace vlm {

// An item colour as the folder list gives it: 0x00BBGGRR. -1 stands for the system's window
// text colour, whatever it is at the time of drawing.
inline constexpr int32_t kSystemTextColour = -1;

struct RgbColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// The style of one item of the colour tree.
struct TreeItemStyle {
    int32_t colour = 0;
};

// The per-item styles of the colour tree, keyed by the tree's item handles; free of any window.
class TreeItemStyles {
public:
    using Key = const void*;

    // Finds or adds the item's entry and sets its colour.
    void SetItemColour(Key item, int32_t colour) { styles_[item].colour = colour; }
    // The item's entry, or null: an item without one is drawn as the tree draws it.
    const TreeItemStyle* Lookup(Key item) const;
    // An item was deleted: its handle may come back for another item.
    void Forget(Key item) { styles_.erase(item); }

private:
    std::unordered_map<Key, TreeItemStyle> styles_;
};

// The colour an item's text is drawn in: its own, or `systemText` for kSystemTextColour.
RgbColour ResolveItemColour(int32_t colour, RgbColour systemText);

}  // namespace vlm
