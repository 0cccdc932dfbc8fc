#include "settings/settings_screen.h"

#include "core/station.h"

namespace ps {

// Filled by the settings work; until then the settings flag stands for the screen.
bool SettingsScreen::Visible() {
    return station().state().gInSettings;
}

void SettingsScreen::Show() {
    station().screen()["frmIni"].setVisible(true);
}

}  // namespace ps
