// The files of the scale benchmark (bench/run-scale-bench):
//
//   vlm-scale-seed tree FOLDER COUNT PER_FOLDER BYTES
//       makes FOLDER with COUNT files of BYTES random bytes, PER_FOLDER to a subfolder
//       (FOLDER/d0001/f000001.bin, ...)
//   vlm-scale-seed --data DIR [--database URL] store LOGIN 'PATH\TO\FOLDER' FOLDER
//       stores the files of the local FOLDER, its subfolders as subfolders, in the account's
//       folder PATH (made where missing) through the server's store, each file committed as an
//       upload commits it, so that an account holds many files without uploading them
//
// Prints how many files it made or stored.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "protocol/md5.h"
#include "server/store/open_store.h"
#include "server/store/server_store.h"

namespace {

namespace fs = std::filesystem;
using vlm::server::FolderAccess;
using vlm::server::ServerStore;

constexpr int kUsageError = 2;

std::string Numbered(char letter, int64_t number, int digits) {
    std::string text = std::to_string(number);
    return letter + std::string(std::max<int>(0, digits - static_cast<int>(text.size())), '0') +
           text;
}

int64_t MakeTree(const fs::path& folder, int64_t count, int64_t perFolder, int64_t bytes) {
    std::mt19937_64 random(std::random_device{}());
    std::vector<char> content(static_cast<size_t>(bytes));
    fs::path subfolder;
    for (int64_t i = 0; i < count; ++i) {
        if (i % perFolder == 0) {
            subfolder = folder / Numbered('d', i / perFolder + 1, 4);
            fs::create_directories(subfolder);
        }
        for (auto& byte : content) byte = static_cast<char>(random());
        std::ofstream file(subfolder / (Numbered('f', i + 1, 6) + ".bin"), std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!file.flush()) throw std::runtime_error("cannot write in " + subfolder.string());
    }
    return count;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) throw std::runtime_error("cannot write a blob");
        done += static_cast<size_t>(written);
    }
}

// The folder of the path (names joined by '\'), made where missing.
int64_t EnsureFolderPath(ServerStore& store, const std::string& login, const std::string& path) {
    int64_t id = 0;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('\\', start), path.size());
        id = store.EnsureChildFolder(login, id, path.substr(start, end - start), FolderAccess::kOwn)
                 .folder.id;
        start = end + 1;
    }
    return id;
}

// Stores the files of `local` in the folder `folderId`, then each subfolder in a subfolder of
// the same name, in name order.
int64_t StoreTree(ServerStore& store, const std::string& login, int64_t folderId,
                  const fs::path& local) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(local)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    int64_t stored = 0;
    for (const auto& path : entries) {
        if (fs::is_directory(path)) {
            const auto child = store.EnsureChildFolder(login, folderId, path.filename().string(),
                                                       FolderAccess::kOwn);
            stored += StoreTree(store, login, child.folder.id, path);
            continue;
        }
        const std::string bytes = ReadAll(path);
        auto blob = store.Blobs().Create();
        WriteAll(blob.fd.Get(), bytes);
        // No upload runs beside the seeding: the commit settles no reservation.
        vlm::server::SpaceReservation none;
        store.CommitFile(folderId, path.filename().string(), blob.name,
                         static_cast<int64_t>(bytes.size()), vlm::Md5Of(bytes.data(), bytes.size()),
                         none);
        ++stored;
    }
    return stored;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vlm-scale-seed tree FOLDER COUNT PER_FOLDER BYTES\n"
                 "       vlm-scale-seed --data DIR [--database URL] store LOGIN 'PATH' FOLDER\n");
    return kUsageError;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() == 5 && args[0] == "tree") {
        const int64_t made =
            MakeTree(args[1], std::stoll(args[2]), std::stoll(args[3]), std::stoll(args[4]));
        std::printf("made %lld files\n", static_cast<long long>(made));
        return 0;
    }
    if (args.size() < 6 || args[0] != "--data") return Usage();
    std::optional<std::string> database;
    size_t next = 2;
    if (args[next] == "--database") {
        database = args[next + 1];
        next += 2;
    }
    if (args.size() != next + 4 || args[next] != "store") return Usage();
    ++next;
    const std::string& login = args[next];
    const auto store = vlm::server::OpenStore(args[1], database);
    if (!store->FindAccount(login)) throw std::runtime_error("no account " + login);
    const int64_t stored =
        StoreTree(*store, login, EnsureFolderPath(*store, login, args[next + 1]), args[next + 2]);
    std::printf("stored %lld files\n", static_cast<long long>(stored));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vlm-scale-seed: %s\n", error.what());
        return 1;
    }
}
