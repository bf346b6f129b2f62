// A help file as it may come from the network: opened, listed and every entry read, from
// arbitrary bytes. A file that cannot be shown must be refused, never crash or hang the reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/replying_peer.h"
#include "platform/compiled_help_file.h"

// The reader's trial of a hostile file may ask for gigabytes within its bounded memory: that
// allocation fails (and the trial with it) instead of ending the fuzzer; for the same reason
// fuzz/help_file_fuzz.options lifts libFuzzer's own limit on one allocation.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vlm::fuzz::Require;
    // The reader takes a path: the bytes go into an in-memory file named by its descriptor.
    const int fd = memfd_create("help", MFD_CLOEXEC);
    Require(fd >= 0, "memfd_create");
    for (size_t written = 0; written < size;) {
        const ssize_t wrote = ::write(fd, data + written, size - written);
        Require(wrote > 0, "writing the help file");
        written += static_cast<size_t>(wrote);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    vlm::HelpFileError error = vlm::HelpFileError::kNone;
    if (const auto help = vlm::CompiledHelpFile::Open(path, error)) {
        Require(error == vlm::HelpFileError::kNone, "an opened file has no error");
        for (const std::string& name : help->ListFiles()) {
            const auto bytes = help->Read(name);
            Require(!bytes || bytes->size() <= vlm::CompiledHelpFile::kMaxEntrySize,
                    "entry size within the limit");
        }
    } else {
        Require(error == vlm::HelpFileError::kDamaged, "arbitrary bytes are a damaged file");
    }
    ::close(fd);
    return 0;
}
