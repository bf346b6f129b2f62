#pragma once

#include "worker/transfer.h"
#include "worker/worker_commands.h"

namespace vlm {

// Runs `command` on a connection of its own in `scope`, which it leaves disconnected, and
// returns what it brought back.
CommandResult RunWorkerCommand(const WorkerCommand& command, const CommandScope& scope);

}  // namespace vlm
