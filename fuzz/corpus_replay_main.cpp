// Replays inputs through a fuzz target's entry point without libFuzzer, so that the normal build
// keeps every target compiling and runs its corpus as tests: `TARGET FILE...`, as a libFuzzer
// program runs the files it is given. A broken invariant or a sanitizer's report ends the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The whole content of a regular file; nothing when it cannot be read.
std::optional<std::vector<char>> ReadInput(const char* path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(stream), {}};
    if (!stream.is_open() || stream.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const auto bytes = ReadInput(argv[i]);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::fprintf(stderr, "Running: %s\n", argv[i]);
        // A block of exactly the input's size, as libFuzzer passes it: a read past its end shows
        // under AddressSanitizer.
        const auto input = std::make_unique<uint8_t[]>(bytes->size());
        std::copy(bytes->begin(), bytes->end(), input.get());
        LLVMFuzzerTestOneInput(input.get(), bytes->size());
    }
    return 0;
}
