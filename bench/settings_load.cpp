// Loading Client.ini at start-up: 137 reads through GetIniValue into the settings variables.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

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
BENCHMARK(BM_LoadFullClientIni)->Unit(benchmark::kMillisecond);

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
