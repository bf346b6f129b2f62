#pragma once

#include <string>

#include "server/server_command_line.h"

namespace vlm::server {

// Serves the upload server and the web host from `dataFolder` until SIGTERM or SIGINT. Prints
// "vlm-server listening upload=ADDR:PORT web=ADDR:PORT" once both are bound. Returns the exit
// status.
int RunServer(const std::string& dataFolder, const ServeCommand& command);

}  // namespace vlm::server
