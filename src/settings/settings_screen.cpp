#include "settings/settings_screen.h"

#include "station/station.h"

namespace ps {

SerialPort& SettingsScreen::MSComm_110V() {
    return lazyPort(mscomm110V_);
}

// Filled by the settings work; until then the settings flag stands for the screen.
bool SettingsScreen::Visible() {
    return station().state().gInSettings;
}

void SettingsScreen::Show() {
    station().screen()["frmIni"].setVisible(true);
}

}  // namespace ps
