#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

namespace vlm::test {

// What the screen shows in `rect`, read straight from the X server; not OK when it cannot be
// read. The toolkit's screen context is not used: after its first use, a window inside a modal
// loop no longer shows its changes on the screen.
wxImage ScreenImage(const wxRect& rect);

}  // namespace vlm::test
