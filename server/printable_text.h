#pragma once

#include <string>
#include <string_view>

namespace vlm::server {

// `text` as it may go to a terminal or a log: its control characters (C0, DEL, and C1 as UTF-8
// encodes them) written as \xHH, so that a name a client chose can't move the cursor, change the
// terminal's state or hide what came before it. Every other byte goes as it is.
std::string PrintableText(std::string_view text);

}  // namespace vlm::server
