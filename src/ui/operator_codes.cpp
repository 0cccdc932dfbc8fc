// Operator and service codes typed on the customer keypad and confirmed with plus or minus,
// and the rule that such a code never stays visible once it has been recognised.
#include <array>
#include <cstdint>

#include "cash/cash.h"
#include "einvoice/einvoice.h"
#include "server/server_link.h"
#include "settings/settings_screen.h"
#include "station/kiosk_window.h"
#include "station/station.h"
#include "ui/cash_finish.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {

namespace {

constexpr std::string_view kQuotaCaption = "剩餘加值額度：";
constexpr std::string_view kDoorDetectionOff = "磁簧開關偵測機制已關閉";
constexpr std::string_view kDoorDetectionOn = "磁簧開關偵測機制已啟動";

// A code never matches an empty setting or an empty input: a bare plus or minus is the
// customer's key, not the operator's.
bool Matches(const std::string& input, const std::string& code) {
    return !input.empty() && input == code;
}

// Four digits of the day for one of the three date codes: a keyed hash of the site key, the
// month and day and which code it is.
int DateCodeValue(const std::string& key, int month, int day, int which) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (char c : key) mix(static_cast<unsigned char>(c));
    for (int v : {0, month, day, which}) mix(static_cast<unsigned char>(v));
    // Spread the bits before the cut to four digits.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<int>(h % 10000);
}

}  // namespace

// The three date codes of a day (1 test print, 2 space adjust, 3 hardware test); none without a
// site key. Each differs from the day before.
std::array<std::string, 3> DateCodes(const std::string& key, const DateTime& day) {
    std::array<std::string, 3> codes{};
    if (key.empty()) return codes;
    const DateTime before = day.plusSeconds(-86400);
    for (int which = 1; which <= 3; ++which) {
        int v = DateCodeValue(key, day.month, day.day, which);
        if (v == DateCodeValue(key, before.month, before.day, which)) v = (v + 1) % 10000;
        std::string text = std::to_string(v);
        codes[static_cast<size_t>(which - 1)] = std::string(4 - text.size(), '0') + text;
    }
    return codes;
}

bool CustomerInterface::IsDateCode(const std::string& text) {
    for (const auto& code : DateCodes(settings().gDateCodeKey, station().loop().now())) {
        if (Matches(text, code)) return true;
    }
    return false;
}

bool CustomerInterface::IsOperatorCode(const std::string& text) {
    const Settings& s = settings();
    return Matches(text, s.gPassWord) || Matches(text, s.gServiceCodeA) ||
           Matches(text, s.gServiceCodeB) || IsDateCode(text);
}

CustomerInterface::KeyFlow CustomerInterface::OperatorCodeKey(
    KeyFlow (CustomerInterface::*codes)()) {
    // The password and the service codes open the station to whoever reads them: the next
    // driver must not find them on the code line, the key echo or the touch screen. The echoes go
    // before the code's branch runs, so that what it shows (a link error, the door contact) stays
    // on both screens; the code line after it, once the branch has read the code there.
    const bool secret = IsOperatorCode(ctl("Lab_InPut").caption());
    if (secret) {
        ctl("Lab_OBO_Input").setCaption("");
        ctl("Label14").setCaption("");
        ctl("frm_Touch.Lab_Msg").setCaption("");
    }
    const KeyFlow flow = (this->*codes)();
    if (secret) ctl("Lab_InPut").setCaption("");
    return flow;
}

bool CustomerInterface::OperatorLinkUp() {
    ServerLink& server = station().server();
    return server.ReconnectBeforeSend(server.Winsock1(), 1.0);
}

void CustomerInterface::OperatorLinkError() {
    ShowMessage(std::string(texts::kLinkError));
    timer4_->setEnabled(true);
    state().gPayCode.clear();
}

void CustomerInterface::OpenSettingsScreen() {
    KioskWindow& kiosk = station().kiosk();
    auto step = [this](const std::function<void()>& fn) {
        station().guard("Form_KeyDown settings", fn);
    };
    step([&] {
        ctl("Lab_InPut").setCaption("");
        ctl("Lab_OBO_Input").setCaption("");
    });
    step([&] {
        kiosk.SetTopmost("frmMain", false);
        kiosk.SetTopmost("frm_Touch", false);
    });
    step([&] { kiosk.RestoreOldWndProc(); });
    step([&] {
        ctl("frmIni.Label34")
            .setCaption(std::string(kQuotaCaption) + std::to_string(state().gEMAutoLoadQuota));
    });
    step([&] { state().gInSettings = true; });
    // Once more: the main screen may have taken the band back in between.
    step([&] { kiosk.RestoreOldWndProc(); });
    step([&] {
        if (ctl("frmMain").visible()) kiosk.SetTopmost("frmMain", false);
        if (ctl("frm_Touch").visible()) kiosk.SetTopmost("frm_Touch", false);
    });
    // From here keys go to the settings screen; its close puts the hook back.
    step([&] { kiosk.RemoveKeyboardHook(); });
    step([&] { station().settingsScreen().Show(); });
    step([&] { timer27_->setEnabled(true); });
}

CustomerInterface::KeyFlow CustomerInterface::SendServiceMessage(
    std::string_view message, const std::function<void()>& before) {
    if (!OperatorLinkUp()) {
        OperatorLinkError();
        return KeyFlow::End;
    }
    before();
    ServerLink& server = station().server();
    server.SendServerText(server.Winsock1(), message);
    ctl("Lab_InPut").setCaption("");
    ctl("Lab_OBO_Input").setCaption("");
    station().Delay(0.2);
    return KeyFlow::End;
}

CustomerInterface::KeyFlow CustomerInterface::TestPrint() {
    const Settings& s = settings();
    const DateTime now = station().loop().now();
    if (s.gEInvoiceCom != 0 && s.gPrinterCom == 0) {
        station().eInvoice().PrintTestEInvoice();
        return KeyFlow::End;
    }
    // A zero-amount receipt: the server answers with the old-invoice print.
    State& st = state();
    st.gForcePrintBill = true;
    st.gOldInvoice = {"0", ""};
    ServerLink& server = station().server();
    server.SendServerText(server.Winsock1(), "AddInvoice_Pro?" + std::to_string(s.gMachineID) +
                                                 "?0?" + now.format("yyyy/MM/dd HH:mm:ss") + "?OK");
    ctl("frm_Touch.Lab_Msg").setCaption("");
    ctl("Lab_InPut").setCaption("");
    ctl("Lab_OBO_Input").setCaption("");
    return KeyFlow::End;
}

CustomerInterface::KeyFlow CustomerInterface::OperatorCodesPlus() {
    const Settings& s = settings();
    auto input = [this] { return ctl("Lab_InPut").caption(); };
    if (Matches(input(), s.gPassWord)) OpenSettingsScreen();

    if (Matches(input(), s.gServiceCodeA)) {
        return SendServiceMessage("StartCF?OK", [this] { station().cash().SendCF7000CR(); });
    }

    const auto codes = DateCodes(s.gDateCodeKey, station().loop().now());
    // With the server down the test print silently does nothing.
    if (Matches(input(), codes[0]) && OperatorLinkUp()) return TestPrint();

    Control& title = ctl("Lab_Title");
    const std::string& mainCaption = ctl("frmMain").caption();
    if (Matches(input(), codes[1]) && title.caption() == mainCaption) {
        title.setCaption(std::string(kSpaceAdjustTitle));
        ctl("Lab_InPut").setCaption("");
        ctl("Lab_OBO_Input").setCaption("");
        return KeyFlow::End;
    }
    // Every plus key that does not start the space-adjust mode ends it.
    title.setCaption(mainCaption);

    if (Matches(input(), codes[2])) {
        station().cash().StartHardwareTest();
        return KeyFlow::End;
    }
    return KeyFlow::Continue;
}

CustomerInterface::KeyFlow CustomerInterface::OperatorCodesMinus() {
    const Settings& s = settings();
    if (Matches(ctl("Lab_InPut").caption(), s.gServiceCodeB)) {
        ctl("Lab_InPut").setCaption("");
        ctl("Lab_OBO_Input").setCaption("");
        SerialPort& door = station().server().MSComm3();
        // Straight to the caption: no speech and no return to idle. A port that will not open
        // still reads as switched on.
        if (door.isOpen()) {
            door.close();
            ctl("Lab_Message").setCaption(std::string(kDoorDetectionOff));
        } else {
            door.setCommPort(s.gWarningPort);
            door.setSettings("9600,N,8,1");
            station().guard("Form_KeyDown MSComm3", [&] { door.open(); });
            ctl("Lab_Message").setCaption(std::string(kDoorDetectionOn));
        }
    }
    if (Matches(ctl("Lab_InPut").caption(), s.gPassWord)) {
        return SendServiceMessage("ChProgramScan?OK", [] {});
    }
    return KeyFlow::Continue;
}

}  // namespace ps
