#include "scenarios/scenario.h"

#include "ui/customer_interface.h"

namespace ps::test {

Scenario::Scenario(const std::string& clientIni) {
    if (!clientIni.empty()) WriteBig5(dir.path() / "Client.ini", clientIni);
    station_ = std::make_unique<Station>(platform, dir.path());
}

bool Scenario::start() {
    server.listen(3515);
    if (!station_->Form_Initialize()) return false;
    station_->Form_Load();
    return true;
}

void Scenario::press(int16_t keyCode) {
    // Through the keyboard hook, as the keyboard delivers it. A key no hook takes (before the
    // load installs the hook) goes to the main screen's own key event, unless the settings
    // screen has the keys.
    SimKiosk& kiosk = platform.kiosk();
    const bool swallowed = kiosk.pressKey(keyCode);
    kiosk.releaseKey(keyCode);
    if (swallowed || station_->state().gInSettings) return;
    int16_t shift = 0;
    station_->guard("Form_KeyDown", [&] { station_->ui().Form_KeyDown(keyCode, shift); });
}

void Scenario::type(const std::string& keys) {
    for (char c : keys) {
        if (c == '\n') {
            press(13);
        } else {
            press(static_cast<int16_t>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
}

}  // namespace ps::test
