#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vlm {

// The console a command-line program runs in.

// Readies the process: output in UTF-8 (the console's code page on Windows), and a reader that
// went away (`vlmupload folders | head -1`) makes a write fail instead of ending the process.
void PrepareConsole();

// The program's arguments after its name, in UTF-8 (on Windows from the wide command line, which
// the narrow `argv` gives in the system's code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The value of the environment variable `name` in UTF-8; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

bool StandardOutputIsTerminal();

// The width of the terminal standard error shows on, in columns; 0 when it is no terminal.
int StandardErrorColumns();

}  // namespace vlm
