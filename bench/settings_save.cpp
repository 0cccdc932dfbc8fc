// One save of the settings screen: the 136 keys written into the file text in memory in the
// screen's order, read back into the settings variables, and the file replaced once.
#include <benchmark/benchmark.h>

#include "settings/settings_screen.h"
#include "support/station_fixture.h"

namespace {

void BM_SaveSettingsScreen(benchmark::State& state) {
    ps::test::SimStation st;
    st->LoadSettings();  // a whole Client.ini with every default
    st->state().gInSettings = true;
    ps::SettingsScreen& screen = st->settingsScreen();
    screen.Show();
    for (auto _ : state) {
        st->screen().click("frmIni.Command1");
        benchmark::DoNotOptimize(screen.messageCount());
    }
}
BENCHMARK(BM_SaveSettingsScreen)->Unit(benchmark::kMillisecond);

}  // namespace
