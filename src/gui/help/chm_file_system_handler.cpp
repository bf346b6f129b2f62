/*
 * Lets the toolkit's HTML window read the entries of a compiled help file through "chm" locations.
 * TopicLocation builds these locations, CanOpen claims them, and OpenFile opens the help file
 * named by the part before the "#" and copies the named entry into a memory stream. PageName
 * recovers the entry name from a location. Install must have run before the window loads such a
 * location.
 */
#include "gui/help/chm_file_system_handler.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "platform/compiled_help_file.h"

namespace vlm {
namespace {

constexpr const char* kProtocol = "chm";

}  // namespace

bool ChmFileSystemHandler::CanOpen(const wxString& location) {
    return GetProtocol(location) == kProtocol;
}

wxFSFile* ChmFileSystemHandler::OpenFile(wxFileSystem&, const wxString& location) {
    const wxString archiveLocation = GetLeftLocation(location);
    // Only a help file given as a local file: URL is read; any other location on the left yields
    // no file.
    if (!archiveLocation.StartsWith("file:")) return nullptr;
    const wxString path = wxFileSystem::URLToFileName(archiveLocation).GetFullPath();
    const wxString name = GetRightLocation(location);

    HelpFileError error = HelpFileError::kNone;
    // The help file is opened again for every page or picture requested; a file that fails to
    // open, or an entry that cannot be read, yields no file.
    const auto help = CompiledHelpFile::Open(path.utf8_string(), error);
    if (!help) return nullptr;
    const auto bytes = help->Read(name.utf8_string());
    if (!bytes) return nullptr;

    // The input stream below copies the bytes, so it owns what it hands out.
    wxMemoryOutputStream buffer;
    buffer.Write(bytes->data(), bytes->size());
    // The MIME type comes from the entry's extension, and no modification time is given.
    return new wxFSFile(new wxMemoryInputStream(buffer), location, GetMimeTypeFromExt(name),
                        GetAnchor(location), wxDateTime());
}

void ChmFileSystemHandler::Install() {
    // The static flag makes later calls return at once, so the handler is added only once per run.
    static bool installed = false;
    if (installed) return;
    installed = true;
    wxFileSystem::AddHandler(new ChmFileSystemHandler);
    // The PNG handler is added only when none is registered yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

// For path "/home/me/help.chm" and topic "intro.html", this gives
// "file:/home/me/help.chm#chm:/intro.html".
wxString ChmFileSystemHandler::TopicLocation(const std::string& path, const std::string& topic) {
    return wxFileSystem::FileNameToURL(wxFileName(wxString::FromUTF8(path))) + "#" + kProtocol +
           ":/" + wxString::FromUTF8(topic);
}

std::string ChmFileSystemHandler::PageName(const wxString& location) {
    if (GetProtocol(location) != kProtocol) return {};
    const wxString name = GetRightLocation(location);
    // Drops one leading slash, so "chm:/intro.html" gives "intro.html". A location that is not
    // "chm" gives an empty name.
    return (name.StartsWith("/") ? name.substr(1) : name).utf8_string();
}

}  // namespace vlm
