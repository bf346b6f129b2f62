#pragma once

#include <wx/string.h>

#include <string>

namespace vlm {

// File names are bytes; the window shows them as text. The conversion keeps bytes that are not
// valid in the file-name encoding, so a name read back from a control is the name on disk.
wxString FileNameToText(const std::string& name);
std::string TextToFileName(const wxString& text);

}  // namespace vlm
