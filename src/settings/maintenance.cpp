// The settings screen's service buttons: paper positioning and test prints on the receipt
// printer, the label printer's commands, the e-invoice printer's test and status; the coin
// refill, tube counts and NRI tube zeroing; and the five-second mains cut through the relay.
#include <array>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/nri_coin_validator.h"
#include "core/conversions.h"
#include "einvoice/einvoice.h"
#include "platform/einvoice_printer.h"
#include "printing/printing.h"
#include "settings/settings_screen.h"
#include "station/command_tables.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr std::string_view kRefillStart = "開始補幣";
constexpr std::string_view kLabelLibraryMissing = "標籤機程式庫未安裝，指令未送出";
constexpr std::string_view kCoinLibraryMissing = "NRI硬幣機程式庫未安裝，錢管未歸零";

// One write of ESC, two letters and CR: the receipt printer feeds that copy to its cut position.
std::string Positioning(std::string_view letters) {
    return "\x1B" + std::string(letters) + "\r";
}

struct LabelCommandRow {
    std::string_view control;
    std::string_view caption;
    std::string_view command;
    std::string_view doneTitle;  // the message box after it, if any
    std::string_view doneText;
};
constexpr LabelCommandRow kLabelCommands[] = {
    {"Command4", "還原預設值", "~Z", "", ""},
    {"Command5", "清除記憶體", "~MDEL", "清除成功", "已將外部記憶體清空"},
    {"Command6", "測試印表頭", "~T", "", ""},
    {"Command9", "列印圖形資料", "~X2", "", ""},
};

struct NriZeroing {
    std::string_view title;
    std::string_view question;
    std::array<int32_t, 6> tubes;  // 0 ends the list
    std::string_view done;
    std::string_view reminder;
};
constexpr NriZeroing kZeroings[] = {
    {"初始化錢管",
     "您確定要將所有錢管數值歸零?",
     {1, 2, 3, 4, 5, 6},
     "已成功初始化錢管!!",
     "記得將所有硬幣取出!!"},
    {"初始化5元錢管",
     "您確定要將5元錢管數值歸零?",
     {5},
     "已成功初始化5元錢管!!",
     "記得將所有5元硬幣取出!!"},
    {"初始化10元錢管",
     "您確定要將10元錢管數值歸零?",
     {3, 6},
     "已成功初始化10元錢管!!",
     "記得將所有10元硬幣取出!!"},
    {"初始化50元錢管",
     "您確定要將50元錢管數值歸零?",
     {1},
     "已成功初始化50元錢管!!",
     "記得將所有50元硬幣取出!!"},
};

}  // namespace

// Paper positioning: the receipt copy, the stub copy, both together.
void SettingsScreen::Command11_Click() {
    station().printing().MSComm2().write(Positioning("VR"));
}
void SettingsScreen::Command13_Click() {
    station().printing().MSComm2().write(Positioning("VJ"));
}
void SettingsScreen::Command14_Click() {
    station().printing().MSComm2().write(Positioning("VB"));
}

// Test receipts: the full receipt, the short one on the receipt printer and on the label printer.
void SettingsScreen::Command12_Click() {
    station().printing().PrintBill("987", "12345678");
}
void SettingsScreen::Command10_Click() {
    station().printing().ComPrinter("120");
}
void SettingsScreen::Command7_Click() {
    station().printing().SetPrinter("100");
}

// The label printer's own commands, sent without asking whether it is ready. Without its library
// nothing can reach it, and the operator is told so instead of being told it worked.
void SettingsScreen::LabelCommand(std::string_view control) {
    for (const auto& c : kLabelCommands) {
        if (c.control != control) continue;
        LabelPrinter& printer = station().platform().labelPrinter();
        if (!printer.fitted())
            return MsgBox(std::string(c.caption), std::string(kLabelLibraryMissing));
        printer.openport(std::to_string(settings().gPrinterCom));
        printer.sendcommand(std::string(c.command));
        printer.closeport();
        if (!c.doneTitle.empty()) MsgBox(std::string(c.doneTitle), std::string(c.doneText));
    }
}

void SettingsScreen::Command4_Click() {
    LabelCommand("Command4");
}
void SettingsScreen::Command5_Click() {
    LabelCommand("Command5");
}
void SettingsScreen::Command6_Click() {
    LabelCommand("Command6");
}
void SettingsScreen::Command9_Click() {
    LabelCommand("Command9");
}
void SettingsScreen::Command8_Click() {
    LabelPrinter& printer = station().platform().labelPrinter();
    if (!printer.fitted()) return MsgBox("載入圖形檔", std::string(kLabelLibraryMissing));
    printer.openport(std::to_string(settings().gPrinterCom));
    // Read from the program's working folder: 001 is the short receipt's logo.
    for (std::string name : {"001", "002", "003"}) printer.extloadimage(name + ".bmp", name, "bmp");
    printer.closeport();
    MsgBox("傳送成功", "已將圖形傳送至外部記憶體");
}

// The test invoice in the current period, and the e-invoice printer's status text as it comes.
void SettingsScreen::Command21_Click() {
    const int16_t state = station().eInvoice().PrintTestEInvoice();
    ctl("Label39").setCaption("vSta = " + std::to_string(state));
}
void SettingsScreen::Command23_Click() {
    auto printer = station().platform().createEInvoicePrinter();
    if (printer) ctl("Label39").setCaption(printer->ElcInvGetStaStr(settings().gEInvoiceCom));
}

// Refill: the changer's answer changes the captions; the NRI machine's switch does at once.
void SettingsScreen::Command15_Click() {
    Station& st = station();
    Cash& cash = st.cash();
    // A station that is stopping switches nothing that takes coins on, a refill neither.
    const bool opens = (cash.MSComm17().isOpen() && ctl("Label17").caption() == kRefillClosed) ||
                       (settings().gEnNRI != 0 && ctl("Command15").caption() == kRefillStart);
    if (opens && cash.StopAsked()) return;
    if (cash.MSComm17().isOpen()) {
        const bool closed = ctl("Label17").caption() == kRefillClosed;
        cash.MSComm17().write(closed ? Bytes(st.tables().gCF7000AcceptFrame)
                                     : Bytes(st.tables().gCF7000StopFrame));
    }
    if (settings().gEnNRI == 0) return;
    NriCoinValidator& nri = cash.nri();
    Control& button = ctl("Command15");
    if (button.caption() == kRefillStart) {
        button.setCaption("關閉補幣");
        nri.setpaymentmanager(0, 0, 1, 0);
        ctl("Label17").setCaption("補幣中");
        return;
    }
    button.setCaption(std::string(kRefillStart));
    nri.setpaymentmanager(0, 1, 1, 0);
    ctl("Label17").setCaption(std::string(kRefillClosed));
    cash.NRI_GetCoinCount();
    const auto& tube = st.state().gCoinTube;
    for (int t = 0; t < 4; ++t)
        ctl("Label6(" + std::to_string(t + 1) + ")").setCaption(std::to_string(tube[t]));
}

// Tube counts and states read again.
void SettingsScreen::Command16_Click() {
    Station& st = station();
    Cash& cash = st.cash();
    const auto& tube = st.state().gCoinTube;
    if (cash.MSComm17().isOpen()) {
        cash.MSComm17().write(std::string(1, '\x0D'));
        st.Delay(0.5);
        const auto& full = st.state().gCoinTubeState;
        for (int t = 0; t < 4; ++t) {
            ctl("Label6(" + std::to_string(t + 1) + ")").setCaption(std::to_string(tube[t]));
            ctl("Label5(" + std::to_string(4 + t) + ")")
                .setCaption(TubeStateText(full[t], tube[t]));
        }
    }
    if (settings().gEnNRI != 0) {
        cash.NRI_GetCoinCount();
        for (int t = 0; t < 3; ++t)
            ctl("Label6(" + std::to_string(t + 1) + ")").setCaption(std::to_string(tube[t]));
    }
}

void SettingsScreen::ZeroNriTubes(int which) {
    const NriZeroing& z = kZeroings[which];
    Ask(std::string(z.title), std::string(z.title) + "\r\n" + std::string(z.question), [this, &z] {
        if (!station().platform().coinMachine().fitted())
            return MsgBox(std::string(z.title), std::string(kCoinLibraryMissing));
        NriCoinValidator& nri = station().cash().nri();
        for (int32_t t : z.tubes) {
            if (t != 0) nri.setpaymentmanager(6, 9, t, 0);
        }
        MsgBox("成功", std::string(z.done) + "\r\n" + std::string(z.reminder));
    });
}
void SettingsScreen::Command17_Click() {
    ZeroNriTubes(0);
}
void SettingsScreen::Command18_Click() {
    ZeroNriTubes(1);
}
void SettingsScreen::Command19_Click() {
    ZeroNriTubes(2);
}
void SettingsScreen::Command20_Click() {
    ZeroNriTubes(3);
}

// The money in the tubes of the first three rows: the second 50-dollar tube is not counted.
void SettingsScreen::CalTubeTotal() {
    const int total = 5 * static_cast<int>(Val(ctl("Label6(1)").caption())) +
                      10 * static_cast<int>(Val(ctl("Label6(2)").caption())) +
                      50 * static_cast<int>(Val(ctl("Label6(3)").caption()));
    ctl("Label6(5)").setCaption(std::to_string(total));
}

// The mains cut: RTS on takes the supply away for five seconds, then gives it back.
void SettingsScreen::Command22_Click() {
    SerialPort& relay = MSComm_110V();
    if (!relay.isOpen()) return;
    relay.setRts(true);
    ctl("Label5(14)").setCaption("已斷電");
    timer110V_->setEnabled(true);
    ctl("Command22").setEnabled(false);
}

void SettingsScreen::Timer_110V_Timer() {
    timer110V_->setEnabled(false);
    MSComm_110V().setRts(false);
    ctl("Label5(14)").setCaption("正常供電");
    ctl("Command22").setEnabled(true);
}

}  // namespace ps
