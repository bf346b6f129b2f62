#pragma once

#include <string>

namespace vlm {

// The folder holding the running executable; empty when it cannot be read.
std::string ProgramFolder();

// Where an installation keeps the program's read-only files (the help file), found from the
// executable's folder so that any install prefix works: PREFIX/bin -> PREFIX/share/<program>;
// on Windows the installer puts them beside the programs. Empty when the program's folder is
// unknown. Nothing there needs to exist.
std::string InstalledDataFolder();

// The same rule from a given program folder.
std::string InstalledDataFolderOf(const std::string& programFolder);

}  // namespace vlm
