// The server link's framer fed 64 KiB in 16-byte pieces: text full of "?OK" that never ends a
// message against plain letters. The framer's work must follow the bytes that arrive, so both
// take about the same time.
#include "server/message_framer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t kVolume = 64 * 1024;
constexpr size_t kPiece = 16;

std::string Stream(const std::string& unit) {
    std::string s;
    while (s.size() < kVolume) s += unit;
    s.resize(kVolume);
    return s;
}

void FeedInPieces(benchmark::State& state, const std::string& stream) {
    size_t messages = 0;
    for (auto _ : state) {
        ps::MessageFramer framer;
        for (size_t at = 0; at < stream.size(); at += kPiece)
            messages += framer.feed(std::string_view(stream).substr(at, kPiece)).size();
        benchmark::DoNotOptimize(framer.flush());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    benchmark::DoNotOptimize(messages);
}

void BM_FramerPlainLetters(benchmark::State& state) {
    FeedInPieces(state, Stream("abcd"));
}
BENCHMARK(BM_FramerPlainLetters)->Unit(benchmark::kMillisecond);

void BM_FramerRepeatedOkMarks(benchmark::State& state) {
    FeedInPieces(state, Stream("?OKX"));
}
BENCHMARK(BM_FramerRepeatedOkMarks)->Unit(benchmark::kMillisecond);

}  // namespace
