#include "settings/settings_screen.h"

#include "core/station.h"

namespace ps {

void SettingsScreen::Show() {
    station().screen()["frmIni"].setVisible(true);
}

}  // namespace ps
