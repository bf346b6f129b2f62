#pragma once

#include <cstdio>
#include <string>

namespace vlm::test {

// An anonymous temporary file for a stream the code under test writes: the worker's results log
// (`SetResultsLog(file())`) or a console. The test reads it back whole at any point while the
// writer goes on appending to it.
class TempStream {
public:
    TempStream();
    ~TempStream();
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;

    std::FILE* file() const { return file_; }
    // Everything written so far; empty without a file.
    std::string Text() const;

private:
    std::FILE* file_;
};

}  // namespace vlm::test
