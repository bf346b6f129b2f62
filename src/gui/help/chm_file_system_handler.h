#pragma once

#include <wx/filesys.h>

#include <string>

namespace vlm {

// Serves the files inside a compiled help file to the toolkit's HTML window, under locations
// like "file:/home/me/help.chm#chm:/intro.html". Relative links and pictures inside a page then
// resolve to the same help file by themselves.
class ChmFileSystemHandler : public wxFileSystemHandler {
public:
    bool CanOpen(const wxString& location) override;
    wxFSFile* OpenFile(wxFileSystem& fs, const wxString& location) override;

    // Adds the handler (and the picture formats the help uses) once per run.
    static void Install();
    // The location of `topic` inside the help file at `path`.
    static wxString TopicLocation(const std::string& path, const std::string& topic);
    // The name of the page inside the help file that `location` names ("intro.html").
    static std::string PageName(const wxString& location);
};

}  // namespace vlm
