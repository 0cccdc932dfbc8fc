// The code-page conversion on the way to and from the wire.
#include "platform/text_codec.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string kMessage =
    "PayInfo?繳費1?20211224133000?ABC1234?100?0?0?您已繳清費用  請於4分鐘內離場?OK";

void BM_Utf8ToBig5(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ps::Utf8ToBig5(kMessage));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessage.size()));
}
BENCHMARK(BM_Utf8ToBig5);

void BM_Big5ToUtf8(benchmark::State& state) {
    // Encoded once, outside the loop, so only the decoding is timed; throughput here counts Big5
    // bytes, fewer than the UTF-8 input's because each Chinese character takes two bytes in Big5
    // against three in UTF-8.
    const std::string big5 = ps::Utf8ToBig5(kMessage).bytes;
    for (auto _ : state) benchmark::DoNotOptimize(ps::Big5ToUtf8(big5));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(big5.size()));
}
BENCHMARK(BM_Big5ToUtf8);

void BM_Utf8ToBig5WithSubstitutes(benchmark::State& state) {
    // The emoji have no Big5 code, so this input drives the conversion down its path for
    // characters it cannot encode.
    const std::string text = "車位😀A12😀?OK";
    for (auto _ : state) benchmark::DoNotOptimize(ps::Utf8ToBig5(text));
}
BENCHMARK(BM_Utf8ToBig5WithSubstitutes);

}  // namespace
