// A connect in a process that may open no more descriptors.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "support/protocol_fixture.h"

namespace vlm::test {
namespace {

using Connection = ProtocolTest;

TEST_F(Connection, SocketThatCannotBeCreatedIsReported) {
    // Runs in a child process whose descriptor table is full.
    const auto connectWithoutDescriptors = [this] {
        const rlimit few{32, 32};
        setrlimit(RLIMIT_NOFILE, &few);
        while (std::fopen("/dev/null", "r") != nullptr) {
        }
        const bool connected = client.Connect("127.0.0.1:9");
        const auto prompts = prompter.Prompts();
        return !connected && prompts.size() == 1 && !prompts[0].question &&
               prompts[0].caption == "Vellumor Upload" &&
               prompts[0].text == "Create Communications socket failed" &&
               Status() == "Create communications socket failed" && client.m_pSocket == nullptr;
    };
    EXPECT_EXIT(std::_Exit(connectWithoutDescriptors() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vlm::test
