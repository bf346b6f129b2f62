// Our MD5 against OpenSSL's over the same 64 MiB buffer; prints the throughput ratio at the end.
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "protocol/md5.h"

namespace {

// Times the project's MD5 against OpenSSL's over one shared 64 MiB buffer of pseudo-random bytes,
// each for at least two seconds of real time. Buffer() builds the data once, on first use, and
// both benchmarks credit kSize bytes per iteration. RatioReporter turns each run's time into bytes
// per second in g_bytesPerSecond while the table prints, and main then compares the two runs.
constexpr size_t kSize = 64u << 20;

const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kSize);
        std::mt19937_64 rng(42);
        // kSize is a multiple of 8, so each 8-byte copy stays inside the buffer; the fixed seed
        // gives the same bytes on every run.
        for (size_t i = 0; i < d.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(&d[i], &v, 8);
        }
        return d;
    }();
    return data;
}

std::map<std::string, double> g_bytesPerSecond;

void CountBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_OurMd5(benchmark::State& state) {
    const auto& data = Buffer();
    for (auto _ : state) {
        auto digest = vlm::Md5Of(data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    }
    CountBytes(state);
}

void BM_OpenSslMd5(benchmark::State& state) {
    const auto& data = Buffer();
    for (auto _ : state) {
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    CountBytes(state);
}

BENCHMARK(BM_OurMd5)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Collects each run's real time so the ratio of the two can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // The adjusted time is in the benchmark's unit; for example, 100 ms becomes 0.1 s,
            // which gives 67,108,864 / 0.1 bytes/s, or 640 MiB/s.
            const double seconds = run.GetAdjustedRealTime() / 1e3;  // reported in ms
            g_bytesPerSecond[run.benchmark_name()] = kSize / seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These keys match the names the library gives to runs with MinTime(2.0) and UseRealTime; a
    // missed lookup inserts 0, and the line is not printed.
    const double ours = g_bytesPerSecond["BM_OurMd5/min_time:2.000/real_time"];
    const double theirs = g_bytesPerSecond["BM_OpenSslMd5/min_time:2.000/real_time"];
    if (ours > 0 && theirs > 0) {
        std::printf("MD5 throughput: ours %.0f MiB/s, OpenSSL %.0f MiB/s, ratio %.3f\n",
                    ours / (1 << 20), theirs / (1 << 20), ours / theirs);
    }
    return 0;
}
