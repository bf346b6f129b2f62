/*
 * Converts file names between raw bytes and display text with the toolkit's file-name converter.
 */
#include "gui/explorer/file_name_text.h"

#include <wx/strconv.h>

namespace vlm {

wxString FileNameToText(const std::string& name) { return wxString(name.c_str(), *wxConvFileName); }

std::string TextToFileName(const wxString& text) {
    const wxCharBuffer bytes = text.mb_str(*wxConvFileName);
    // A failed conversion gives a null buffer, and the result is then an empty name.
    return bytes.data() ? std::string(bytes.data(), bytes.length()) : std::string();
}

}  // namespace vlm
