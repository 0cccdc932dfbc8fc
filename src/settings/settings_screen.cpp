#include "settings/settings_screen.h"

#include "core/station.h"

namespace ps {

namespace {
// Made on first use, so a station that never touches it keeps none.
template <class T, class Make>
T& made(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}
}  // namespace

SerialPort& SettingsScreen::MSComm_110V() {
    return made(mscomm110V_, [this] { return station().platform().createSerialPort(); });
}

// Filled by the settings work; until then the settings flag stands for the screen.
bool SettingsScreen::Visible() {
    return station().state().gInSettings;
}

void SettingsScreen::Show() {
    station().screen()["frmIni"].setVisible(true);
}

}  // namespace ps
