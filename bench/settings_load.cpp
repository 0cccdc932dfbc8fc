// Loading Client.ini at start-up: every key of the settings table into the settings variables,
// the file read and decoded once; and a first start, which writes every default in one go.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/file_sync.h"
#include "core/ini_file.h"
#include "core/settings_loader.h"

namespace {

std::filesystem::path tempFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "paystation-bench-XXXXXX").string();
    return ::mkdtemp(t.data()) ? std::filesystem::path(t) : std::filesystem::temp_directory_path();
}

void BM_LoadFullClientIni(benchmark::State& state) {
    const auto dir = tempFolder();
    ps::IniFile ini(dir / "Client.ini");
    ps::Settings first;
    ps::LoadSettings(ini, first);  // writes every default once
    for (auto _ : state) {
        ps::Settings s;
        ps::LoadSettings(ini, s);
        benchmark::DoNotOptimize(s);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadFullClientIni)->Unit(benchmark::kMicrosecond);

void BM_FirstStartWritesDefaults(benchmark::State& state) {
    const auto dir = tempFolder();
    ps::IniFile ini(dir / "Client.ini");
    const uint64_t syncs = ps::FileSyncCount();
    for (auto _ : state) {
        std::filesystem::remove(ini.path());
        ps::Settings s;
        ps::LoadSettings(ini, s);
        benchmark::DoNotOptimize(s);
    }
    state.counters["fsync_per_load"] =
        static_cast<double>(ps::FileSyncCount() - syncs) / static_cast<double>(state.iterations());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FirstStartWritesDefaults)->Unit(benchmark::kMicrosecond);

void BM_ReadOneKey(benchmark::State& state) {
    const auto dir = tempFolder();
    ps::IniFile ini(dir / "Client.ini");
    ps::Settings s;
    ps::LoadSettings(ini, s);
    for (auto _ : state) benchmark::DoNotOptimize(ini.ReadIni("Client", "MachineID"));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadOneKey)->Unit(benchmark::kMicrosecond);

}  // namespace
