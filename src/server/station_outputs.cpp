// The station's alarms and simple outputs: the door-alarm warning and its sound, the low-tube
// coin warning with its hold, the barrier-gate pulse on MSComm6's RTS, the free-space LED sign on
// MSComm_CarLED and the alarm contact on MSComm3's CTS.
#include "cash/cash.h"
#include "core/conversions.h"
#include "station/station.h"
#include "server/server_link.h"
#include "settings/settings_screen.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr int kCoinWarnHoldMinutes = 10;
constexpr int kLedMaxCount = 99;

// One character of the count text as a digit byte: 0-9, A-F in either case 10-15, else 0.
uint8_t DigitByte(std::string_view t, size_t i) {
    if (i >= t.size()) return 0;
    const char c = t[i];
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

}  // namespace

void ServerLink::SendWarning() {
    Station& st = station();
    // A warning that cannot go out is written to the error log; the sound plays either way.
    st.guard("SendWarning", [&] {
        if (ReconnectBeforeSend(Winsock1(), 1.0)) {
            SendIfConnected(Winsock1(), "SendWarning?OK", "SendWarning");
        } else {
            st.WrErrLog(kErrLinkDown, "SendWarning", " not sent, link down: SendWarning?OK");
        }
    });
    st.guard("SendWarning", [&] { st.ui().PlayVoice2("Warning.mp3"); });
}

void ServerLink::StopWarningSound() {
    station().ui().CloseVoice();
}

void ServerLink::SendCoinWarning() {
    Station& st = station();
    Cash& cash = st.cash();
    const auto& s = st.settings();
    const auto& tube = st.state().gCoinTube;
    if ((tube[0] >= s.g5CoinMin && tube[1] >= s.g10CoinMin) || cash.mCoinWarnSent) return;
    cash.mCoinWarnHold = kCoinWarnHoldMinutes;
    cash.StartTimer_CoinWarning();
    // Not sent now means tried again at the next tube report.
    if (SendIfConnected(Winsock1(), "SendCoinWarning?OK", "SendCoinWarning"))
        cash.mCoinWarnSent = true;
}

void ServerLink::PulseGateRTS() {
    SerialPort& gate = MSComm6();
    if (!gate.isOpen()) return;
    // RTS rests on; one second off pulses the barrier relay.
    gate.setRts(false);
    station().Delay(1);
    gate.setRts(true);
}

void ServerLink::ShowSpaceOnCarLED() {
    std::string s = station().screen()["Label57"].caption();
    const double v = Val(s);
    if (v < 0) s = "0";
    if (v >= kLedMaxCount + 1) s = std::to_string(kLedMaxCount);
    SerialPort& led = MSComm_CarLED();
    if (!led.isOpen()) return;
    const std::string padded = "00" + s;
    const std::string t = padded.size() > 3 ? padded.substr(padded.size() - 3) : padded;
    // The digits go as byte values 0-9, not as characters.
    mLEDFrame[3] = DigitByte(t, 0);
    mLEDFrame[4] = DigitByte(t, 1);
    mLEDFrame[5] = DigitByte(t, 2);
    mLEDFrame[2] = 0;
    led.write(std::string_view(reinterpret_cast<const char*>(mLEDFrame.data()), mLEDFrame.size()));
}

// The alarm contact latches: once raised it sounds every minute until the settings screen has
// been opened (which acknowledges it) and the contact has dropped again.
void ServerLink::MSComm3_OnComm() {
    Station& st = station();
    const bool cts = MSComm3().cts();
    auto& alarm = st.state().gDoorAlarm;
    if (!st.settingsScreen().Visible() && cts) {
        alarm = true;
        timer7_->setEnabled(true);
        SendWarning();
    } else if (!cts && !alarm) {
        timer7_->setEnabled(false);
        StopWarningSound();
    }
}

}  // namespace ps
