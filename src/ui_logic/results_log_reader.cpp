/*
 * Reads at most the last `limit` bytes of the results log for the viewer, and words the viewer's
 * message when the log cannot be opened or read.
 */
#include "ui_logic/results_log_reader.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/file_stream.h"

namespace vlm {

ResultsLogText ReadResultsLog(const std::string& path, size_t limit) {
    ResultsLogText log;
    // The deleter closes the stream on each return path.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFileStream(path, "rb"),
                                                               std::fclose);
    if (!file) {
        log.error = errno;
        return log;
    }
    // If seeking to the end fails, the whole file is read from the start and is not marked cut.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > 0 && static_cast<size_t>(size) > limit) {
            log.cut = true;
            // Example: a 5 MB file with the 4 MB limit is read from 1 MB in and marked cut.
            std::fseek(file.get(), size - static_cast<long>(limit), SEEK_SET);
        } else {
            std::fseek(file.get(), 0, SEEK_SET);
        }
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        log.text.append(buffer, got);
    // A read error that left errno at zero is reported as EIO.
    if (std::ferror(file.get())) log.error = errno ? errno : EIO;
    // A cut starts mid-line: begin at the next whole one.
    if (log.cut) log.text.erase(0, log.text.find('\n') + 1);
    return log;
}

std::string LogProblemText(const std::string& path, int error) {
    // A missing file gets a message naming where the log will be written, not an error.
    if (error == ENOENT) {
        return "No upload has written the results log yet. It will be " + path + ".";
    }
    return "The results log " + path +
           " cannot be read: " + std::generic_category().message(error) + ".";
}

}  // namespace vlm
