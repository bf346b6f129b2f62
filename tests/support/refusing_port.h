#pragma once

#include "support/loopback_socket.h"

namespace vlm::test {

// A loopback port that is bound but never listens: every connect to it is refused at once, and
// no other program can take the port while the object lives. With `listening`, connections are
// accepted by the system and queued (WaitForConnection), and nobody ever answers them.
class RefusingPort : public LoopbackListener {
public:
    explicit RefusingPort(bool listening = false)
        : LoopbackListener(listening ? Backlog(4) : kBoundOnly) {}
};

}  // namespace vlm::test
