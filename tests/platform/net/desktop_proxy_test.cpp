#include "platform/net/desktop_proxy.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/wait_for.h"

namespace vlm {
namespace {

using namespace std::chrono_literals;
using Answer = std::vector<std::string>;

TEST(DesktopProxy, TheFirstPlainHttpProxyOfTheAnswerIsTaken) {
    const struct {
        Answer answer;
        const char* proxy;
        const char* notePart;  // nullptr: no note
    } cases[] = {
        {{}, "", nullptr},
        {{"direct://"}, "", nullptr},
        {{"http://proxy.example:3128"}, "http://proxy.example:3128", nullptr},
        {{"http://proxy.example:3128", "direct://"}, "http://proxy.example:3128", nullptr},
        {{"direct://", "http://proxy.example:3128"}, "", nullptr},
        {{"socks://proxy.example:1080", "http://proxy.example:3128"}, "http://proxy.example:3128",
         nullptr},
        {{"socks5://proxy.example:1080"}, "", "socks5://proxy.example:1080 is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.empty() ? "nothing" : c.answer.front());
        std::string asked;
        const DesktopProxy found =
            AskDesktopProxy("https://service.example:443/", 10s, [&](const std::string& url) {
                asked = url;
                return c.answer;
            });
        EXPECT_EQ(asked, "https://service.example:443/");
        EXPECT_EQ(found.proxyAddress, c.proxy);
        if (c.notePart) {
            EXPECT_NE(found.note.find(c.notePart), std::string::npos) << found.note;
        } else {
            EXPECT_EQ(found.note, "");
        }
    }
}

// A look-up that blocks, as a WPAD look-up on a network that never answers does, until the
// test lets it go.
struct BlockedLookup {
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    bool finished = false;
    int calls = 0;
};

TEST(DesktopProxy, ALateAnswerGoesDirectlyAndNoSecondLookUpStartsMeanwhile) {
    auto blocked = std::make_shared<BlockedLookup>();
    const DesktopProxyLookup lookup = [blocked](const std::string&) {
        std::unique_lock<std::mutex> hold(blocked->mutex);
        ++blocked->calls;
        blocked->released.wait(hold, [&] { return blocked->free; });
        blocked->finished = true;
        return Answer{"http://late.example:3128"};
    };
    const DesktopProxy late = AskDesktopProxy("http://service.example:80/", 50ms, lookup);
    EXPECT_EQ(late.proxyAddress, "");
    EXPECT_NE(late.note.find("did not answer within"), std::string::npos) << late.note;

    const DesktopProxy meanwhile = AskDesktopProxy("http://service.example:80/", 10s, lookup);
    EXPECT_EQ(meanwhile.proxyAddress, "");
    EXPECT_NE(meanwhile.note.find("did not answer yet"), std::string::npos) << meanwhile.note;

    {
        const std::lock_guard<std::mutex> hold(blocked->mutex);
        EXPECT_EQ(blocked->calls, 1);
        blocked->free = true;
        blocked->released.notify_all();
    }
    ASSERT_TRUE(test::WaitFor([&] {
        const std::lock_guard<std::mutex> hold(blocked->mutex);
        return blocked->finished;
    }));
    // Once the late one has ended, the desktop is asked again.
    ASSERT_TRUE(test::WaitFor([&] {
        return AskDesktopProxy("http://service.example:80/", 10s, lookup).proxyAddress ==
               "http://late.example:3128";
    }));
}

}  // namespace
}  // namespace vlm
