/*
 * TempStream owns a std::tmpfile handle and closes it in the destructor. Text flushes the handle,
 * reads it from the start in 4096-byte chunks, then moves back to the end so the writer's next
 * output is appended.
 */
#include "support/temp_stream.h"

namespace vlm::test {

TempStream::TempStream() : file_(std::tmpfile()) {}

TempStream::~TempStream() {
    if (file_) std::fclose(file_);
}

std::string TempStream::Text() const {
    std::string text;
    // std::tmpfile may fail and leave file_ null; Text then returns an empty string.
    if (!file_) return text;
    std::fflush(file_);
    std::rewind(file_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);  // later lines are appended again
    return text;
}

}  // namespace vlm::test
