// vlm-delay-proxy: a server on loopback as it looks across a real link, for the transfer
// benchmark (bench/run-transfer-bench).
//
//   vlm-delay-proxy --to HOST:PORT --delay-ms MS [--rate-mbit R] [--listen PORT]
//
// Forwards every connection to HOST:PORT, each direction held back by MS milliseconds and, with
// --rate-mbit, paced to R megabits a second shared by all connections. Prints
// "vlm-delay-proxy listening on 127.0.0.1:PORT" once it accepts connections (--listen 0 or
// none: a free port) and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "delay_link.h"

namespace {

constexpr const char* kUsage =
    "usage: vlm-delay-proxy --to HOST:PORT --delay-ms MS [--rate-mbit R] [--listen PORT]\n";

struct Options {
    std::string host;
    uint16_t targetPort = 0;
    uint16_t listenPort = 0;
    vlm::bench::LinkShape shape;
};

std::optional<long> WholeNumber(const std::string& text, long low, long high) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    bool haveTarget = false;
    bool haveDelay = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--to") {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos) return std::nullopt;
            const auto port = WholeNumber(value.substr(colon + 1), 1, 65535);
            if (!port) return std::nullopt;
            options.host = value.substr(0, colon);
            options.targetPort = static_cast<uint16_t>(*port);
            haveTarget = true;
        } else if (name == "--delay-ms") {
            const auto ms = WholeNumber(value, 0, 60000);
            if (!ms) return std::nullopt;
            options.shape.delay = std::chrono::milliseconds(*ms);
            haveDelay = true;
        } else if (name == "--rate-mbit") {
            const auto rate = WholeNumber(value, 1, 100000);
            if (!rate) return std::nullopt;
            options.shape.rateMbit = static_cast<double>(*rate);
        } else if (name == "--listen") {
            const auto port = WholeNumber(value, 0, 65535);
            if (!port) return std::nullopt;
            options.listenPort = static_cast<uint16_t>(*port);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || !haveTarget || !haveDelay) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = Parse(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The signals are waited for here, so every thread of the link leaves them blocked.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    try {
        vlm::bench::DelayLink link(options->listenPort, options->host, options->targetPort,
                                   options->shape);
        std::printf("vlm-delay-proxy listening on 127.0.0.1:%u\n", link.port());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stops, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vlm-delay-proxy: %s\n", e.what());
        return 1;
    }
    return 0;
}
