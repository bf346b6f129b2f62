#pragma once

#include <cstdint>
#include <string>

#include "server/server_command_line.h"

namespace vlm::server {

// The open files vlm-server may hold with each listener at `connectionsPerListener` connections;
// at its start it raises its limit to this, as far as the hard limit allows.
int64_t DescriptorsNeeded(int connectionsPerListener);

// Serves the upload server and the web host from `dataFolder` until SIGTERM or SIGINT. Prints
// "vlm-server listening upload=ADDR:PORT web=ADDR:PORT" once both are bound. Returns the exit
// status.
int RunServer(const std::string& dataFolder, const ServeCommand& command);

}  // namespace vlm::server
