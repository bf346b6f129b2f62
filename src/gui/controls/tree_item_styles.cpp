/*
 * Looks up an item's style by its handle, and splits a packed colour into its channels or returns
 * the given system colour.
 */
#include "gui/controls/tree_item_styles.h"

namespace vlm {

const TreeItemStyle* TreeItemStyles::Lookup(Key item) const {
    const auto found = styles_.find(item);
    return found == styles_.end() ? nullptr : &found->second;
}

RgbColour ResolveItemColour(int32_t colour, RgbColour systemText) {
    if (colour == kSystemTextColour) return systemText;
    // The value is made unsigned before shifting. For example, 0x00336699 gives red 0x99, green
    // 0x66 and blue 0x33.
    const auto value = static_cast<uint32_t>(colour);
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
            static_cast<uint8_t>((value >> 16) & 0xFF)};
}

}  // namespace vlm
