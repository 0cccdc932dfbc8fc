// The start-up step that opens the serial devices. Every port belongs to the subsystem that
// drives its device; this step only opens it with its line settings and receive threshold, in
// a fixed order, and sends the few commands a device needs at power-up. A port that cannot be
// opened at the start-up stays closed for the run, which the device's owner treats as an absent
// device; one that was open and lost its device is opened again until it is back.
#include "station/serial_devices.h"

#include <algorithm>
#include <functional>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/integrated_coin_machine.h"
#include "cash/note_validator.h"
#include "core/conversions.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "printing/printing.h"
#include "server/server_link.h"
#include "settings/settings_screen.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps {

struct PortRow {
    std::string_view control;  // the port's name
    SerialPort& (*port)(Station&);
    bool (*fitted)(const Settings&);
    int (*number)(const Settings&);
    std::string_view line;
    int rThreshold;
    void (*after)(Station&);  // runs after the open, whether or not it succeeded; may be null
    bool rtsAtOpen = false;   // RTS is on from the moment the port opens
    // A line that reports money (the coin acceptors, the changer, the single-byte note validator,
    // whose note in escrow is accepted by the station's first 02): opened before the start-up's
    // first wait, since a device left taking by a stopped station reports whether or not it is
    // read.
    bool coinLine = false;
};

namespace {

constexpr Rgb kFaultColour{192, 0, 0};

// Sets the port up as its row says and opens it; false when it stays closed.
bool OpenRowPort(Station& s, const PortRow& row) {
    SerialPort& port = row.port(s);
    port.setCommPort(row.number(s.settings()));
    port.setSettings(std::string(row.line));
    port.setRThreshold(row.rThreshold);
    port.onLost(
        s.guarded(std::string(row.control) + " lost", [&s, &row] { s.devices().LineLost(row); }));
    if (row.rtsAtOpen) port.setRts(true);
    if (!port.open()) return false;
    // The ports start with DTR on, as the screen layout has them.
    port.setDtr(true);
    if (row.rtsAtOpen) port.setRts(true);
    return true;
}

// The common open sequence; a failing open is skipped like every failing statement here.
void OpenPort(Station& s, const PortRow& row) {
    if (!OpenRowPort(s, row))
        s.AddList3Debug(" -14 Form_Load " + std::string(row.control) + " not opened");
}

void ChangerOpened(Station& s) {
    auto& screen = s.screen();
    s.cash().cf7000().Timer_CF7000().setEnabled(true);
    screen["Label35"].setCaption("硬幣機");
    screen["Label36"].setLeft(screen["Lab_ConnMode"].left());
    if (s.settings().gShowCoinInfo != 0) {
        for (const char* n : {"Label71(0)", "Label71(1)", "Label71(2)"}) screen[n].setVisible(true);
    }
}

void IntegratedAcceptorOpened(Station& s) {
    s.Delay(1);
    // Written whether or not the port opened; on a closed port the write simply fails.
    s.cash().newCoin().Start();
}

void GateOpened(Station& s) {
    SerialPort& gate = s.server().MSComm6();
    if (!gate.isOpen()) return;
    gate.setRts(true);
    s.Delay(0.5);
    gate.setDtr(false);
    s.Delay(0.5);
    gate.setDtr(true);
}

void FramedValidatorOpened(Station& s) {
    auto& validator = s.cash().noteValidator();
    s.Delay(0.1);
    if (!validator.port().isOpen()) return;
    validator.port().write(validator.BuildFrame(0x1F, 0x04, 0x00));
    s.Delay(0.5);
    validator.port().write(validator.BuildFrame(0x00, 0x09, 0x00));
}

void CountingHopperLabels(Station& s) {
    const auto& set = s.settings();
    auto& screen = s.screen();
    screen["Label60"].setVisible(set.gCountPayCoinCom != 0);
    screen["Label61"].setVisible(set.gCountPayCoinCom1 != 0);
    screen["Label62"].setVisible(set.gCountPayCoinCom2 != 0);
}

void EasyCardValues(Station& s) {
    s.state().gEMLocation1 = 3000;
    s.state().gEMLocation2 = 1000;
}

void EasyCardSerial(Station& s) {
    const DateTime now = s.loop().now();
    s.state().gEMSerial =
        "00" + FillZero(std::to_string(now.minute), 2) + FillZero(std::to_string(now.second), 2);
}

void QrScannerOpened(Station& s) {
    s.screen()["frm_Touch.Image3"].setVisible(true);
}

void EasyCardSignOnSteps(Station& s) {
    EasyCard& em = s.easyCard();
    if (!em.MSComm_EM().isOpen()) return;
    if (!em.EMReader_OffLine()) return;
    if (em.EMReader_SignOnQuery()) {
        em.EMReader_OffLine();
        return;
    }
    const double acl = Val(s.state().gACL_L);
    const double acb = Val(s.state().gACB_L);
    Control& state = s.screen()["Label82"];
    if (acb != acl * 0.5) {
        if (em.EMReader_ReSet()) {
            state.setCaption("開始連線R6取得端末驗證授權");
            em.SendR6Request();
        } else {
            state.setCaption("ReSet失敗 執行OffLine");
        }
    } else {
        state.setCaption("額度足夠");
    }
    em.EMReader_OffLine();
}

// The reader reset and signed on; a deduct a stopped station left out is then read back.
void EasyCardSignOn(Station& s) {
    EasyCardSignOnSteps(s);
    s.easyCard().ReadBackRecoveredRequest();
}

int Zero(const Settings&) {
    return 0;
}

// Piece B in its fixed order. Rows 4 to 7 run whatever UseNewCoin says; the two validator rows
// share MSComm8, so with both fitted the second finds the port open and leaves it as it is.
constexpr PortRow kPorts[] = {
    {"MSComm17", [](Station& s) -> SerialPort& { return s.cash().MSComm17(); },
     [](const Settings& c) { return c.gEnCF7000 != 0 && c.gCF7000Com != 0; },
     [](const Settings& c) -> int { return c.gCF7000Com; }, "9600,N,8,1", 1, ChangerOpened, false,
     true},
    {"MSComm_110V", [](Station& s) -> SerialPort& { return s.settingsScreen().MSComm_110V(); },
     [](const Settings& c) { return c.gC110V_RealyCom != 0; },
     [](const Settings& c) -> int { return c.gC110V_RealyCom; }, "9600,N,8,1", 0, nullptr},
    {"MSComm_Matel", [](Station& s) -> SerialPort& { return s.ui().MSComm_Matel(); },
     [](const Settings& c) { return c.gMetalCom != 0; },
     [](const Settings& c) -> int { return c.gMetalCom; }, "9600,N,8,1", 1, nullptr},
    {"MSComm1", [](Station& s) -> SerialPort& { return s.cash().MSComm1(); },
     [](const Settings& c) { return c.gCoinCom != 0; },
     [](const Settings& c) -> int { return c.gCoinCom; }, "9600,N,8,1", 1, nullptr, false, true},
    {"MSComm5", [](Station& s) -> SerialPort& { return s.cash().MSComm5(); },
     [](const Settings& c) { return c.gCoinCom2 != 0; },
     [](const Settings& c) -> int { return c.gCoinCom2; }, "9600,N,8,1", 1, nullptr, false, true},
    {"MSComm9", [](Station& s) -> SerialPort& { return s.cash().MSComm9(); },
     [](const Settings& c) { return c.gCoinCom3 != 0; },
     [](const Settings& c) -> int { return c.gCoinCom3; }, "9600,N,8,1", 1, nullptr, false, true},
    {"MSComm13", [](Station& s) -> SerialPort& { return s.cash().MSComm13(); },
     [](const Settings& c) { return c.gCoinCom4 != 0; },
     [](const Settings& c) -> int { return c.gCoinCom4; }, "9600,N,8,1", 1, nullptr},
    {"MSComm14", [](Station& s) -> SerialPort& { return s.cash().MSComm14(); },
     [](const Settings& c) { return c.gUseNewCoin != 0 && c.gNewCoinCom1 != 0; },
     [](const Settings& c) -> int { return c.gNewCoinCom1; }, "9600,N,8,2", 1,
     IntegratedAcceptorOpened},
    {"MSComm15", [](Station& s) -> SerialPort& { return s.cash().MSComm15(); },
     [](const Settings& c) { return c.gUseNewCoin != 0 && c.gNCPowerCom1 != 0; },
     [](const Settings& c) -> int { return c.gNCPowerCom1; }, "9600,N,8,1", 1, nullptr},
    {"MSComm_MRD", [](Station& s) -> SerialPort& { return s.tickets().MSComm_MRD(); },
     [](const Settings& c) { return c.gMifareCardReaderCom != 0; },
     [](const Settings& c) -> int { return c.gMifareCardReaderCom; }, "9600,N,8,1", 1, nullptr,
     true},
    {"MSComm2", [](Station& s) -> SerialPort& { return s.printing().MSComm2(); },
     [](const Settings& c) { return c.gPrinterCom != 0; },
     [](const Settings& c) -> int { return c.gPrinterCom; }, "9600,N,8,1", 1, nullptr},
    {"MSComm3", [](Station& s) -> SerialPort& { return s.server().MSComm3(); },
     [](const Settings& c) { return c.gWarningPort != 0; },
     [](const Settings& c) -> int { return c.gWarningPort; }, "9600,N,8,1", 0, nullptr},
    {"MSComm4", [](Station& s) -> SerialPort& { return s.ui().MSComm4(); },
     [](const Settings& c) { return c.gCardReader != 0; },
     [](const Settings& c) -> int { return c.gCardReader; }, "9600,N,8,1", 1, nullptr},
    {"MSComm6", [](Station& s) -> SerialPort& { return s.server().MSComm6(); },
     [](const Settings& c) { return c.gEnOpenDoor != 0 && c.gDoorCom != 0; },
     [](const Settings& c) -> int { return c.gDoorCom; }, "9600,N,8,1", 0, GateOpened},
    {"MSComm7", [](Station& s) -> SerialPort& { return s.cash().MSComm7(); },
     [](const Settings& c) { return c.gOpenPayCoin != 0 && c.gPayCoinCom != 0; },
     [](const Settings& c) -> int { return c.gPayCoinCom; }, "9600,E,8,1", 1, nullptr},
    {"MSComm16", [](Station& s) -> SerialPort& { return s.cash().MSComm16(); },
     [](const Settings& c) { return c.gOpenPayCoin5 != 0 && c.gPayCoinCom5 != 0; },
     [](const Settings& c) -> int { return c.gPayCoinCom5; }, "9600,E,8,1", 1, nullptr},
    {"MSComm8", [](Station& s) -> SerialPort& { return s.cash().MSComm8(); },
     [](const Settings& c) {
         return c.gOpenPaperCoin != 0 && c.gPaperCoinCom != 0 && c.gIsICTPaper;
     },
     [](const Settings& c) -> int { return c.gPaperCoinCom; }, "9600,E,8,1", 1, nullptr, false,
     true},
    {"MSComm8", [](Station& s) -> SerialPort& { return s.cash().MSComm8(); },
     [](const Settings& c) {
         return c.gOpenPaperCoin != 0 && c.gPaperCoinCom != 0 && !c.gIsICTPaper;
     },
     [](const Settings& c) -> int { return c.gPaperCoinCom; }, "9600,E,7,1", 1,
     FramedValidatorOpened},
    {"MSComm8", [](Station& s) -> SerialPort& { return s.cash().MSComm8(); },
     [](const Settings& c) { return c.gEnNV200 != 0 && c.gNV200Port != 0; },
     [](const Settings& c) -> int { return c.gNV200Port; }, "9600,N,8,2", 1,
     [](Station& s) { s.Delay(1); }},
    {"MSComm10", [](Station& s) -> SerialPort& { return s.cash().MSComm10(); },
     [](const Settings& c) { return c.gCountPayCoinCom != 0; },
     [](const Settings& c) -> int { return c.gCountPayCoinCom; }, "9600,N,8,1", 1, nullptr},
    {"MSComm11", [](Station& s) -> SerialPort& { return s.cash().MSComm11(); },
     [](const Settings& c) { return c.gCountPayCoinCom1 != 0; },
     [](const Settings& c) -> int { return c.gCountPayCoinCom1; }, "9600,N,8,1", 1, nullptr},
    {"MSComm12", [](Station& s) -> SerialPort& { return s.cash().MSComm12(); },
     [](const Settings& c) { return c.gCountPayCoinCom2 != 0; },
     [](const Settings& c) -> int { return c.gCountPayCoinCom2; }, "9600,N,8,1", 1, nullptr},
    {"", nullptr, [](const Settings&) { return true; }, Zero, "", 0, CountingHopperLabels},
    {"MSComm18", [](Station& s) -> SerialPort& { return s.ipass().MSComm18(); },
     [](const Settings& c) { return c.gIPassCom != 0; },
     [](const Settings& c) -> int { return c.gIPassCom; }, "115200,N,8,1", 1, nullptr},
    {"", nullptr, [](const Settings&) { return true; }, Zero, "", 0, EasyCardValues},
    {"MSComm_EM", [](Station& s) -> SerialPort& { return s.easyCard().MSComm_EM(); },
     [](const Settings& c) { return c.gEMCom != 0; },
     [](const Settings& c) -> int { return c.gEMCom; }, "57600,N,8,1", 0, EasyCardSerial},
    {"MSComm_QRCode", [](Station& s) -> SerialPort& { return s.server().MSComm_QRCode(); },
     [](const Settings& c) { return c.gQRCode_Com != 0; },
     [](const Settings& c) -> int { return c.gQRCode_Com; }, "9600,N,8,1", 1, QrScannerOpened},
    {"", nullptr, [](const Settings&) { return true; }, Zero, "", 0, EasyCardSignOn},
    {"MSComm_BarCode", [](Station& s) -> SerialPort& { return s.eInvoice().MSComm_BarCode(); },
     [](const Settings& c) { return c.gBarCodeCom != "0"; },
     [](const Settings& c) -> int { return static_cast<int>(Val(c.gBarCodeCom)); }, "9600,N,8,1", 1,
     nullptr},
};

constexpr PortRow kCreditTerminal{"MSComm_CCC",
                                  [](Station& s) -> SerialPort& { return s.ipass().MSComm_CCC(); },
                                  [](const Settings& c) { return c.gCCCom != 0; },
                                  [](const Settings& c) -> int { return c.gCCCom; },
                                  "9600,E,7,1",
                                  1,
                                  nullptr};

// The fitted row of a port's control, or none.
const PortRow* FittedRow(const Settings& settings, std::string_view control) {
    for (const auto& row : kPorts) {
        if (row.port && row.control == control && row.fitted(settings)) return &row;
    }
    return nullptr;
}

std::string LineName(Station& s, const PortRow& row) {
    return std::string(row.control) + " COM" + std::to_string(row.number(s.settings()));
}

}  // namespace

SerialDevices::SerialDevices(Station& station)
    : Subsystem(station), retry_(station.loop().createTimer("Timer_LostLines")) {
    retry_->setInterval(kLostLineRetryMs);
    retry_->onTick(station.guarded("Timer_LostLines", [this] { RetryLostLines(); }));
}

SerialDevices::~SerialDevices() = default;

void SerialDevices::LineLost(const PortRow& row) {
    Station& s = station();
    if (std::find(lost_.begin(), lost_.end(), &row) != lost_.end()) return;
    lost_.push_back(&row);
    const std::string text = LineName(s, row) + " lost: opened again every " +
                             std::to_string(kLostLineRetryMs / 1000) + " s until it is back";
    s.AddList3Debug(" -1 " + text);
    s.WrErrLog(-1, "SerialDevices", " " + text);
    retry_->setEnabled(true);
}

void SerialDevices::RetryLostLines() {
    Station& s = station();
    // A copy: a line back may be lost again while its device is set up.
    const std::vector<const PortRow*> lost = lost_;
    for (const PortRow* row : lost) {
        // Opened meanwhile by its owner (a receipt) or opened now.
        if (row->port(s).isOpen() || OpenRowPort(s, *row)) LineBack(*row);
    }
    if (lost_.empty()) retry_->setEnabled(false);
}

void SerialDevices::LineBack(const PortRow& row) {
    Station& s = station();
    std::erase(lost_, &row);
    const std::string text = LineName(s, row) + " back";
    s.AddList3Debug(" " + text);
    s.WrErrLog(-1, "SerialDevices", " " + text);
    s.cash().TellDeviceItsCommand(row.port(s));
}

bool SerialDevices::OpenAgain(std::string_view control) {
    Station& s = station();
    const PortRow* row = FittedRow(s.settings(), control);
    if (!row) return false;
    if (!row->port(s).isOpen() && !OpenRowPort(s, *row)) return false;
    if (std::find(lost_.begin(), lost_.end(), row) != lost_.end()) LineBack(*row);
    return true;
}

void SerialDevices::ShowCardButtonsAndOpenCreditTerminal() {
    Station& s = station();
    const auto& set = s.settings();
    auto& screen = s.screen();
    // The card buttons are the touch screen's first use: its load step runs now, whether the
    // screen is ever shown or not, so that its panels stand where a card payment expects them.
    s.guard("Form_Load frm_Touch", [&] { s.ui().frm_Touch().Form_Load(); });
    screen["frm_Touch.Command1"].setVisible(set.gIPassCom != 0);
    if (set.gCCCom != 0) {
        screen["Label95"].setVisible(true);
        screen["Label96"].setVisible(true);
        SerialPort& terminal = s.ipass().MSComm_CCC();
        OpenPort(s, kCreditTerminal);
        if (terminal.isOpen()) {
            screen["Label96"].setCaption("正常");
            screen["frm_Touch.Command_CCC"].setVisible(true);
        } else {
            screen["Label96"].setCaption("失敗");
            screen["Label96"].setForeColor(kFaultColour);
        }
    }
    screen["frm_Touch.Command5"].setVisible(set.gEMCom != 0);
}

bool PortFitted(const Settings& settings, std::string_view control) {
    return FittedRow(settings, control) != nullptr;
}

void SerialDevices::OpenCoinLines() {
    Station& s = station();
    for (const auto& row : kPorts) {
        if (!row.coinLine) continue;
        s.guard("Form_Load", [&] {
            if (row.fitted(s.settings())) OpenPort(s, row);
        });
    }
    s.guard("Form_Load", [&] { s.cash().SwitchOffLeftOn(); });
}

void SerialDevices::OpenSerialDevices() {
    Station& s = station();
    for (const auto& row : kPorts) {
        // Each row on its own: a row that fails is skipped and the next one runs.
        s.guard("Form_Load", [&] {
            if (!row.fitted(s.settings())) return;
            // A coin line opened early stays as it is; one that failed then is tried again.
            if (row.port && !(row.coinLine && row.port(s).isOpen())) OpenPort(s, row);
            if (row.after) row.after(s);
        });
    }
}

void SerialDevices::OpenCardReaders() {
    Station& s = station();
    Tickets& t = s.tickets();
    Screen& screen = s.screen();
    // Each sub-step on its own: one that fails is skipped and the next one runs. The iPass steps
    // sit in their places among the card readers.
    auto step = [&](const std::function<void()>& fn) { s.guard("Form_Load", fn); };
    step([&] { t.OpenCardIntake(); });
    step([&] { t.OpenTicketReader(); });
    step([&] { s.ipass().PrepareIPassFrames(); });
    step([&] { t.OpenSlotLines(); });
    step([&] { t.StartTicketSlot(); });
    step([&] { s.ipass().RemoveOldAuthCode(); });
    step([&] { s.ipass().ScheduleIPassSignOn(); });
    step([&] {
        if (s.easyCard().MSComm_EM().isOpen()) return;
        screen["Label80"].setVisible(false);
        screen["Label81"].setVisible(false);
    });
    step([&] {
        Cash& cash = s.cash();
        const bool tens = cash.MSComm7().isOpen();
        screen["Label35"].setVisible(tens);
        screen["Label36"].setVisible(tens);
        const bool fives = cash.MSComm16().isOpen();
        screen["Label68"].setVisible(fives);
        screen["Label69"].setVisible(fives);
        if (cash.MSComm14().isOpen() || cash.MSComm17().isOpen()) {
            screen["Label35"].setVisible(true);
            screen["Label36"].setVisible(true);
        }
    });
    step([&] { t.OpenDiscountReader(); });
}

}  // namespace ps
