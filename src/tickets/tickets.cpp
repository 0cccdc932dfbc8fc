// The ticket-card devices at start-up and shut-down, and the end of a ticket: eject, capture and
// the choice between them.
#include "tickets/tickets.h"

#include <cstring>
#include <filesystem>

#include "core/outside_text.h"
#include "core/text_file.h"
#include "platform/platform.h"
#include "server/server_link.h"
#include "station/command_tables.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

// Label3000's back colour is also a state flag. EjectCardFront and CaptureCardOut use the intake
// module only when it equals kLampGreen, which OpenCardIntake sets only after D3000_CommOpen
// returns a non-zero handle. Changing this value or recolouring that lamp elsewhere changes which
// device moves the ticket.
constexpr Rgb kLampGreen{0, 255, 0};
constexpr Rgb kLampRed{255, 0, 0};
constexpr Rgb kLampGrey{128, 128, 128};
constexpr Rgb kStatusOk{0, 64, 64};
constexpr Rgb kStatusFault{192, 0, 0};

// The two sector keys of the site's entrance tickets, one per line as twelve hex digits, kept in
// the program folder and never in the settings or the logs.
constexpr std::string_view kTicketCardKeyFile = "TicketCard.key";

}  // namespace

// Each timer is made through make: created on the loop under its name, given its interval and,
// when a member handler is passed, ticked through station.guarded under the name plus "_Timer".
// Timers passed nullptr get their own inline handlers right after.
Tickets::Tickets(Station& station) : Subsystem(station) {
    auto make = [&](std::unique_ptr<Timer>& t, const char* name, int ms, void (Tickets::*tick)()) {
        t = station.loop().createTimer(name);
        t->setInterval(ms);
        if (tick)
            t->onTick(
                station.guarded(std::string(name) + "_Timer", [this, tick] { (this->*tick)(); }));
    };
    // Timer23 is a one-shot. It switches itself off, then drops RTS, so RTS stays raised for 1500
    // ms after StartTicketSlot enables it.
    make(timer23_, "Timer23", 1500, nullptr);
    timer23_->onTick(station.guarded("Timer23_Timer", [this] {
        timer23_->setEnabled(false);
        MSComm_M1().setRts(false);
    }));
    // Timer_M1_DTR is also a one-shot: it fires once, 4000 ms after being enabled.
    make(timerM1Dtr_, "Timer_M1_DTR", 4000, nullptr);
    timerM1Dtr_->onTick(station.guarded("Timer_M1_DTR_Timer", [this] {
        timerM1Dtr_->setEnabled(false);
        // DTR stays on while the ticket is still in the slot; nothing looks again later.
        if (MSComm_M1().isOpen() && !cardInSlot()) MSComm_M1().setDtr(false);
    }));
    make(timerCheckM1_, "Timer_CheckM1", 5000, &Tickets::Timer_CheckM1_Timer);
    make(timerCMReset_, "Timer_CM_Reset", 1000, nullptr);
    // Unlike the others, this handler is not guarded, and it only switches itself off. The window
    // is just the 1000 ms during which Timer_CM_Reset reads as enabled.
    timerCMReset_->onTick([this] { timerCMReset_->setEnabled(false); });
    make(timer24_, "Timer24", 3000, &Tickets::Timer24_Timer);
    make(timer25_, "Timer25", 1000, &Tickets::Timer25_Timer);
    make(timer20_, "Timer20", 1000, &Tickets::Timer20_Timer);
    // Timer30_Timer sets the interval to 3000 or 5000 ms on each tick, so 3000 here only sets the
    // first wait.
    make(timer30_, "Timer30", 3000, &Tickets::Timer30_Timer);
    make(timer680B_, "Timer_680B", 60000, &Tickets::Timer_680B_Timer);
    make(timer15_, "Timer15", 1000, &Tickets::Timer15_Timer);
}

Tickets::~Tickets() = default;

ContactlessTicketReader& Tickets::reader() {
    return station().platform().ticketReader();
}
CardIntakeModule& Tickets::intake() {
    return station().platform().cardIntake();
}
DiscountCardReader& Tickets::discount() {
    return station().platform().discountCardReader();
}

void Tickets::debug(const std::string& text) {
    station().AddList3Debug(text);
}

bool Tickets::winsock1Up() {
    return station().server().Winsock1().state() == kSockConnected;
}

// The port is created on the first call from anywhere, including cardInSlot and the DTR timer. Its
// line-change handler is attached only then, so it is bound once.
SerialPort& Tickets::MSComm_M1() {
    if (!mscommM1_) {
        mscommM1_ = station().platform().createSerialPort();
        mscommM1_->onLineChange([this](SerialLine line) {
            station().guard("MSComm_M1_OnComm", [&] { MSComm_M1_OnComm(line); });
        });
    }
    return *mscommM1_;
}

SerialPort& Tickets::MSComm_M2() {
    return lazyPort(mscommM2_);
}

// Made on first use. A tapped card is typed as a pay code: its receive event is the main
// screen's key source.
SerialPort& Tickets::MSComm_MRD() {
    if (!mscommMRD_) {
        mscommMRD_ = station().platform().createSerialPort();
        mscommMRD_->onReceive(
            station().guarded("MSComm_MRD_OnComm", [this] { station().ui().MSComm_MRD_OnComm(); }));
    }
    return *mscommMRD_;
}

// ---- Start-up ----

void Tickets::SetEwtk3000PortName() {
    // Only 1 to 29 gives a name. 0 is handled by OpenCardIntake as no module. Any other value
    // keeps whatever mEwtk3000Port already held, empty if never set.
    const int n = station().settings().gEwtk3000Com;
    if (n >= 1 && n <= 29) mEwtk3000Port = "com" + std::to_string(n);
}

void Tickets::OpenCardIntake() {
    Station& s = station();
    Control& lamp = s.screen()["Label3000"];
    if (s.settings().gEwtk3000Com == 0) {
        lamp.setVisible(false);
        return;
    }
    SetEwtk3000PortName();
    // The array is zeroed and strncpy copies at most size-1 bytes, so the name stays terminated; a
    // longer name is cut.
    std::array<char, kCardLibraryBufferSize> port{};
    std::strncpy(port.data(), mEwtk3000Port.c_str(), port.size() - 1);
    // A handle of 0 means the open failed. The lamp turns red and Timer20 is never started, so the
    // module's loop does not run and eject or capture go to the slot.
    s.state().gD3000Handle = intake().D3000_CommOpen(port.data());
    if (s.state().gD3000Handle == 0) {
        const std::string text = "EWTK-3000吸入式模組 開啟錯誤!\r\n請檢查硬體設備或參數!";
        s.platform().consoleLine("錯誤: " + text);
        if (s.platform().hasDisplay()) s.platform().messageBox("錯誤", text);
        lamp.setBackColor(kLampRed);
        return;
    }
    lamp.setBackColor(kLampGreen);
    Timer20().setEnabled(true);
}

void Tickets::OpenTicketReader() {
    Station& s = station();
    const int port = s.settings().g680bCom;
    if (port == 0) {
        s.screen()["Label680b"].setVisible(false);
        return;
    }
    // A port of 0 hides the lamp and skips everything below. A port outside 1 to 20 opens nothing
    // but still goes on to the key loads.
    if (port >= 1 && port <= 20) reader().E680_Open_ComPort(static_cast<uint8_t>(port));
    // The keys come from the program folder; without them both loads fail and say so once.
    std::array<std::string, 2> keys;
    const auto file = s.path(kTicketCardKeyFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        debug(" -1 Form_Load TicketCard.key");
        s.WrErrLog(-1, "Form_Load", " TicketCard.key missing: the ticket keys are not loaded");
    } else {
        std::string why;
        // Only the first two lines count, each kept only if SectorKeyHex accepts it. For example,
        // a file whose second line is not a valid key leaves keys[1] empty, so that load is
        // skipped and the lamp ends grey.
        const auto lines = ReadBig5Lines(file, kKeyFileLimit, &why);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (lines && i < lines->size()) {
                if (auto hex = SectorKeyHex((*lines)[i])) keys[i] = *hex;
            }
        }
        // An empty why means the file was read but lacked two valid keys; otherwise why carries
        // the read failure.
        if (keys[0].empty() || keys[1].empty()) {
            debug(" -1 Form_Load TicketCard.key");
            s.WrErrLog(-1, "Form_Load",
                       why.empty() ? " TicketCard.key holds no two keys of twelve hex digits"
                                   : " TicketCard.key cannot be read (" + why +
                                         "): the ticket keys are not loaded");
        }
    }
    int32_t results[2] = {0, 0};
    for (uint8_t n = 0; n < 2; ++n) {
        if (keys[n].empty()) continue;  // a load that cannot succeed is not made
        // The library gets the key followed by blanks up to kCardLibraryBufferSize, ended by the
        // array's extra zero byte.
        std::array<char, kCardLibraryBufferSize + 1> text{};
        std::memset(text.data(), ' ', kCardLibraryBufferSize);
        std::memcpy(text.data(), keys[n].data(), keys[n].size());
        results[n] = reader().E680_loadkey_by_string(n, text.data());
    }
    // Both loads must return 1. A skipped load keeps its 0, so a missing key always shows grey.
    s.screen()["Label680b"].setBackColor(results[0] == 1 && results[1] == 1 ? kLampGreen
                                                                            : kLampGrey);
    // The keep-alive starts whatever the key loads returned.
    Timer_680B().setEnabled(true);
}

void Tickets::OpenSlotLines() {
    Station& s = station();
    const auto& set = s.settings();
    struct Line {
        SerialPort* port;
        int number;
    };
    // A port number of 0 skips that line. Each open runs in its own guard, so a failure on one
    // port still lets the rest open.
    const Line lines[] = {{&MSComm_M1(), set.gMF_Coin_M1},
                          {&MSComm_M2(), set.gMF_Coin_M2},
                          {&s.server().MSComm_CarLED(), set.gCarLED_Com}};
    for (const Line& l : lines) {
        if (l.number == 0) continue;
        s.guard("Form_Load", [&] {
            l.port->setCommPort(l.number);
            l.port->setSettings("9600,N,8,1");
            l.port->setRThreshold(0);
            if (!l.port->open())
                debug(" -14 Form_Load COM" + std::to_string(l.number) + " not opened");
        });
    }
}

void Tickets::StartTicketSlot() {
    Station& s = station();
    SerialPort& slot = MSComm_M1();
    // When the slot's port is open, this shows its lamps, starts the idle watch and raises RTS,
    // which Timer23 drops 1.5 s later as the first pulse.
    if (slot.isOpen()) {
        s.screen()["Lab_CM"].setVisible(true);
        Timer_CheckM1().setEnabled(true);
        slot.setRts(true);
        Timer23().setEnabled(true);
        s.screen()["Lab_MCoin_Sensor"].setVisible(true);
    }
    if (slot.isOpen()) slot.setDtr(false);
}

void Tickets::OpenDiscountReader() {
    Station& s = station();
    Screen& screen = s.screen();
    const int port = s.settings().gC310com;
    if (port == 0) {
        screen["Label66"].setVisible(false);
        return;
    }
    Control& status = screen["Label67"];
    std::array<char, kCardLibraryBufferSize> name{};
    const std::string text = "COM" + std::to_string(port);
    std::strncpy(name.data(), text.c_str(), name.size() - 1);
    // Both a zero handle and a non-zero status count as failure. On success the reader is closed
    // again at once by CloseC310Reader, so this only checks the device.
    mC310Handle = discount().CommOpen(name.data());
    uint8_t field = 0;
    if (mC310Handle == 0 || discount().CRT286_GetStatus(mC310Handle, &field) != 0) {
        status.setForeColor(kStatusFault);
        status.setCaption("失敗");
        return;
    }
    status.setForeColor(kStatusOk);
    status.setCaption("正常");
    CloseC310Reader();
}

void Tickets::D3000_CommClose(int32_t handle) {
    intake().D3000_CommClose(handle);
}
void Tickets::E680_Close_ComPort() {
    reader().E680_Close_ComPort();
}
void Tickets::CommClose(int32_t handle) {
    discount().CommClose(handle);
}

int32_t Tickets::E680_block_write_by_string(uint8_t block, uint8_t a, uint8_t b,
                                            const std::string& text) {
    std::array<char, kCardLibraryBufferSize + 1> buffer{};
    // Text longer than kCardLibraryBufferSize is cut. The zeroed array with its extra byte keeps
    // the text terminated.
    std::memcpy(buffer.data(), text.data(), std::min<size_t>(text.size(), kCardLibraryBufferSize));
    return reader().E680_block_write_by_string(block, a, b, buffer.data());
}

// ---- The end of a ticket ----

bool Tickets::cardInSlot() {
    // The light barrier holds CTS while the slot is empty; the switch while a card is in.
    return MSComm_M1().cts() != station().settings().gIs206Sensor;
}

void Tickets::EjectCardFront() {
    Station& s = station();
    // The intake module is used when its lamp is green. Otherwise the slot pulses, but only if its
    // port is open and no slot transaction is busy.
    if (s.screen()["Label3000"].backColor() == kLampGreen) {
        std::array<char, kCardLibraryBufferSize> reply{};
        intake().D3000_EjectCardFront(s.state().gD3000Handle, 0, reply.data());
        return;
    }
    if (MSComm_M1().isOpen() && !s.state().gM1Busy) pulse(true);
}

void Tickets::CaptureCardOut() {
    Station& s = station();
    // The capture and the LogOut report run in separate guards, so a failing capture still reports
    // the exit.
    s.guard("CaptureCardOut", [&] {
        if (s.screen()["Label3000"].backColor() == kLampGreen) {
            std::array<char, kCardLibraryBufferSize> reply{};
            intake().D3000_CaptureCardOut(s.state().gD3000Handle, 0, reply.data());
            return;
        }
        // The slot has one pattern for both moves.
        if (MSComm_M1().isOpen() && !s.state().gM1Busy) pulse(true);
    });
    s.guard("CaptureCardOut", [&] {
        if (!s.server().MSComm6().isOpen()) return;
        // No report is made unless MSComm6 is open. The message carries the id shown in Lab_ID at
        // the time of capture.
        const std::string message = "LogOut?" + s.screen()["Lab_ID"].caption() + "?OK";
        if (winsock1Up() && s.server().SendServerText(s.server().Winsock1(), message)) return;
        // The exit waits for it: kept and sent once the link is back.
        debug(" -1 CaptureCardOut " + EscapedOutside(message) + " held");
        s.WrErrLog(-1, "CaptureCardOut",
                   " " + EscapedOutside(message) + " not sent: link down; held");
        // The message stays in heldLogOuts_ until SendHeldLogOuts manages to send it.
        heldLogOuts_.push_back(message);
    });
}

void Tickets::SendHeldLogOuts() {
    Station& s = station();
    // The queue is sent in order. A failed send returns with that message still at the front, so
    // nothing is lost or reordered. For example, with two held messages, the first is sent and
    // erased, and if the second fails it waits for the next call.
    while (!heldLogOuts_.empty() && winsock1Up()) {
        const std::string message = heldLogOuts_.front();
        if (!s.server().SendServerText(s.server().Winsock1(), message)) return;
        heldLogOuts_.erase(heldLogOuts_.begin());
    }
}

void Tickets::TicketPaymentRecorded(int fee, int paid) {
    const State& st = station().state();
    // A report is kept only while the intake module or the slot holds a ticket; any other report
    // is dropped.
    if (st.gD3000Busy || st.gM1Busy) ticketPayment_ = {fee, paid};
}

void Tickets::FinishTicketCard() {
    Station& s = station();
    s.state().gD3000Busy = false;
    s.state().gM1Busy = false;
    // Only a payment reported as paid in full takes the ticket in: captions that a return to
    // idle has emptied read as paid and would keep an unpaid ticket.
    const auto payment = ticketPayment_;
    // The report is cleared before the decision, so it applies to one ticket only; the next ticket
    // starts with none.
    ticketPayment_.reset();
    if (s.server().MSComm6().isOpen()) {
        // For example, fee 60 and paid 60 is captured, while paid 50 or no report at all is
        // ejected. With MSComm6 closed the ticket is always ejected.
        if (payment && payment->second >= payment->first) {
            CaptureCardOut();
        } else {
            debug(" -24 MSComm_M1_OnComm EjectCardFront");
            EjectCardFront();
        }
    } else {
        debug(" -25 MSComm_M1_OnComm EjectCardFront");
        EjectCardFront();
    }
}

bool Tickets::SendPayMoneyMifare(const std::string& id, const std::string& cardTime) {
    Station& s = station();
    if (id.empty()) {
        debug(" -1 PayMoneyMifare no ticket id");
        s.WrErrLog(-1, "PayMoneyMifare", " no ticket id: the fee query is not sent");
        return false;
    }
    // The fee flag is cleared before the query goes out. The result is SendServerText's own, so a
    // failed send still leaves the flag cleared. For example, id 0A1B2C3D on machine 3 sends
    // "PayMoneyMifare?0A1B2C3D?" + cardTime + "?3?OK".
    s.state().mFeeReceived = false;
    return s.server().SendServerText(s.server().Winsock1(),
                                     "PayMoneyMifare?" + id + "?" + cardTime + "?" +
                                         std::to_string(s.settings().gMachineID) + "?OK");
}

}  // namespace ps
