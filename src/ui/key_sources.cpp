// The key sources: Send_Main_Keydown for the other screens and the timers, the on-screen keypad
// of the main screen, the key forwarders, the metal keypad and the two serial code readers.
#include <string_view>
#include <utility>

#include "cash/cash.h"
#include "station/kiosk_window.h"
#include "station/station.h"
#include "tickets/card_numbers.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps {

namespace {

// The on-screen keypad of the main screen (touch mode): each label is one key.
struct OnScreenKey {
    std::string_view control;
    int16_t keyCode;
};
constexpr OnScreenKey kOnScreenKeys[] = {
    {"Label37", 105}, {"Label38", 96},  {"Label39", 111}, {"Label40", 106},
    {"Label41", 109}, {"Label42", 107}, {"Label43", 13},  {"Label44", 110},
    {"Label45", 104}, {"Label46", 103}, {"Label47", 102}, {"Label48", 101},
    {"Label49", 100}, {"Label50", 99},  {"Label51", 98},  {"Label52", 97},
};

// What a byte of the metal keypad does.
enum class MetalAction {
    Digit,         // "0" to "9": the numeric-keypad digit
    Enter,         // 13
    PlusOrDonate,  // 105: donate on the e-invoice panel, else plus
    CardPanel,     // 99: back from the card choice, or cancel the card payment
    Clear,         // 8
    Backspace,     // 46
    IPass,         // 27: start an iPass payment from the card choice
};
struct MetalRow {
    uint8_t first;
    uint8_t last;
    MetalAction action;
};
constexpr MetalRow kMetalKeys[] = {
    {48, 57, MetalAction::Digit},
    {13, 13, MetalAction::Enter},
    {105, 105, MetalAction::PlusOrDonate},
    {99, 99, MetalAction::CardPanel},
    {8, 8, MetalAction::Clear},
    {46, 46, MetalAction::Backspace},
    {27, 27, MetalAction::IPass},
};
// The code reader's read waits this long for the rest of a code, again while more arrives (up to
// a second in all).
constexpr double kCodeReaderWait = 0.05;
constexpr int kCodeReaderMaxWaits = 20;
// Numeric-keypad codes are the ASCII digit plus 48.
constexpr int16_t kPadOffset = 48;

}  // namespace

void CustomerInterface::Send_Main_Keydown(int16_t keyCode) {
    station().guard("Send_Main_Keydown", [&] {
        int16_t shift = 0;
        Form_KeyDown(keyCode, shift);
    });
}

void CustomerInterface::List1_KeyDown(int16_t& keyCode, int16_t& shift) {
    Form_KeyDown(keyCode, shift);
}
void CustomerInterface::Picture1_KeyDown(int16_t& keyCode, int16_t& shift) {
    Form_KeyDown(keyCode, shift);
}
void CustomerInterface::Picture2_KeyDown(int16_t& keyCode, int16_t& shift) {
    Form_KeyDown(keyCode, shift);
}
void CustomerInterface::Text1_KeyDown(int16_t& keyCode, int16_t& shift) {
    Form_KeyDown(keyCode, shift);
    ctl("Text1").setCaption("");
}

void CustomerInterface::ConnectKeySources() {
    for (const auto& key : kOnScreenKeys) {
        const int16_t code = key.keyCode;
        screen().onClick(key.control,
                         station().guarded(std::string(key.control) + "_Click", [this, code] {
                             int16_t c = code, shift = 0;
                             Form_KeyDown(c, shift);
                         }));
    }
    // With the keyboard hook out (the settings screen open) a key goes to the main screen's
    // control that holds the keyboard, or to the screen itself; each passes it on unchanged,
    // with the real Shift state, so Ctrl+F8 works only this way.
    struct Forwarder {
        std::string_view control;
        void (CustomerInterface::*keyDown)(int16_t&, int16_t&);
    };
    static constexpr Forwarder kForwarders[] = {
        {"frmMain", &CustomerInterface::Form_KeyDown},
        {"List1", &CustomerInterface::List1_KeyDown},
        {"Picture1", &CustomerInterface::Picture1_KeyDown},
        {"Picture2", &CustomerInterface::Picture2_KeyDown},
        {"Text1", &CustomerInterface::Text1_KeyDown},
    };
    for (const auto& f : kForwarders) {
        const std::string handler = std::string(f.control) + "_KeyDown";
        const auto keyDown = f.keyDown;
        screen().onKeyDown(f.control, [this, handler, keyDown](int16_t& keyCode, int16_t& shift) {
            station().guard(handler, [&] { (this->*keyDown)(keyCode, shift); });
        });
    }
}

void CustomerInterface::MSComm_Matel_OnComm() {
    // Every byte is one key, in the order pressed, however the bytes arrive: a read that takes
    // two or three presses at once types them all. A key handled inside a wait (Enter) lets
    // the next read in; its bytes queue behind the ones not yet typed.
    metalQueue_ += MSComm_Matel().readAll();
    if (metalBusy_) return;
    metalBusy_ = true;
    while (!metalQueue_.empty()) {
        const auto byte = static_cast<uint8_t>(metalQueue_.front());
        metalQueue_.erase(0, 1);
        station().guard("MSComm_Matel_OnComm", [&] { MetalKey(byte); });
    }
    metalBusy_ = false;
}

void CustomerInterface::MetalKey(uint8_t byte) {
    const MetalRow* row = nullptr;
    for (const auto& r : kMetalKeys) {
        if (byte >= r.first && byte <= r.last) row = &r;
    }
    if (!row) return;  // a byte of no key
    const Settings& s = settings();
    TouchScreen& touch = frm_Touch();
    int16_t shift = 0;
    auto key = [&](int16_t code) { Form_KeyDown(code, shift); };
    switch (row->action) {
        case MetalAction::Digit:
            key(static_cast<int16_t>(byte + kPadOffset));
            break;
        case MetalAction::Enter:
            key(13);
            break;
        case MetalAction::PlusOrDonate:
            if (ctl("Frame2").visible() && s.gEInvoiceCom != 0 && s.gPrinterCom == 0) {
                if (s.gDisableDonate != 1) screen().click("Label87");
            } else {
                key(107);
            }
            break;
        case MetalAction::CardPanel:
            if (ctl("frm_Touch.Picture1").visible()) {
                touch.Command3_Click();
            } else if (ctl("frm_Touch.Picture2").visible()) {
                touch.Command4_Click();
            }
            break;
        case MetalAction::Clear:
            key(110);
            break;
        case MetalAction::Backspace:
            key(111);
            break;
        case MetalAction::IPass:
            if (ctl("frm_Touch.Picture1").visible() && !state().gCardPayStarted) {
                state().gCardPayType = 0;
                touch.UseIPass();
                station().kiosk().FocusMainScreen();
            }
            break;
    }
}

void CustomerInterface::MSComm_MRD_OnComm() {
    SerialPort& reader = station().tickets().MSComm_MRD();
    station().Delay(0.1);
    // A read of the line end alone ends the card read before it: it is no card of its own.
    const std::optional<std::string> text =
        tapReaderLineEnd_.code(reader.readAll(), station().loop().monotonicMs());
    if (!text) return;
    const bool upDown = settings().gEnUpDownFunction != 0;
    const std::string card = FormatMifareCardNo(*text, upDown);
    if (!ctl("Lab_ID").caption().empty() || !ctl("Lab_InPut").caption().empty()) {
        // The same card tapped again is ignored; another card first sends Enter for what the
        // screen holds.
        if (ctl("Lab_ID").caption() == card || ctl("Lab_InPut").caption() == card) return;
        Send_Main_Keydown(13);
    }
    ctl("Lab_InPut").setCaption(card);
    Send_Main_Keydown(13);
}

void CustomerInterface::MSComm4_OnComm() {
    SerialPort& reader = MSComm4();
    // The rest of a code arriving while its read waits is taken by that read.
    if (codeReaderReading_) return;
    State& st = state();
    if (station().cash().Timer2().enabled() || st.gCardReaderBusy) {
        // Left in the buffer it would be glued to the next driver's code: dropped now.
        DropCodeReaderInput("MSComm4_OnComm", "",
                            std::string(": ") + (st.gCardReaderBusy ? "a code is being handled"
                                                                    : "a payment runs"));
        return;
    }
    st.gCardReaderBusy = true;
    codeReaderReading_ = true;
    // The read waits until the line has been quiet for a wait: a code that arrives slower than
    // the first wait would otherwise be cut in two, its first part queried as a code.
    size_t buffered = reader.inBufferCount();
    for (int waits = 0; waits < kCodeReaderMaxWaits; ++waits) {
        station().guard("MSComm4_OnComm", [&] { station().Delay(kCodeReaderWait); });
        const size_t now = reader.inBufferCount();
        if (now == buffered) break;
        buffered = now;
    }
    codeReaderReading_ = false;
    // The line end of the last code, come after it in a read of its own, is no code; nor is the
    // rest of a scan dropped before.
    const std::optional<std::string> code =
        codeReaderLineEnd_.code(reader.readAll(), station().loop().monotonicMs());
    if (!code) {
        st.gCardReaderBusy = false;
        return;
    }
    ctl("Lab_InPut").setCaption(FilterCardNo(*code));
    Send_Main_Keydown(13);
}

void CustomerInterface::ReleaseCodeReader() {
    // A code being read now came after the transaction that is ending: it is the next driver's,
    // and its read keeps the reader for it.
    if (codeReaderReading_) return;
    // A free reader has had every read it was told of handled: what waits now is the next
    // driver's code, its read still on its way (on the real platform a read reaches the station
    // as a queued call). Only a reader that was handling a code holds input that came behind it.
    if (!std::exchange(state().gCardReaderBusy, false)) return;
    if (!mscomm4_ || !mscomm4_->isOpen()) return;
    DropCodeReaderInput("ReleaseCodeReader", " at the return to idle", "");
}

void CustomerInterface::DropCodeReaderInput(std::string_view procedure, std::string_view where,
                                            const std::string& why) {
    const std::string dropped = MSComm4().readAll();
    // The line end of the code being handled, come after it, is no input to drop, nor is the rest
    // of a scan dropped before. A scan dropped is dropped whole: the rest of it, still coming, is
    // no code of its own once the reader is free.
    if (!codeReaderLineEnd_.code(dropped, station().loop().monotonicMs())) return;
    codeReaderLineEnd_.refuse();
    const std::string line = " code reader input dropped" + std::string(where) + " (" +
                             std::to_string(dropped.size()) + " bytes)" + why;
    station().AddList3Debug(" -1 " + std::string(procedure) + line);
    station().WrErrLog(-1, std::string(procedure), line);
}

}  // namespace ps
