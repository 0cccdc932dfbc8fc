// Form_KeyDown: the order in which every key is tested, the operator keys Escape, F9, F12 and
// Ctrl+F8, the input gate in front of code entry and the closing step that withdraws the
// receipt offer. The branches live in their own files.
#include "cash/cash.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {

namespace {

// Where the debug list sits: out of the way, or over the screen while debug mode is on (twips).
struct ListGeometry {
    int height;
    int width;
};
constexpr ListGeometry kList3Small{240, 495};
constexpr ListGeometry kList3Debug{2560, 4735};

constexpr std::string_view BoolWord(bool b) {
    return b ? "True" : "False";
}

}  // namespace

void CustomerInterface::Form_KeyDown(int16_t& keyCode, int16_t& shift) {
    struct Step {
        std::string_view name;
        KeyFlow (CustomerInterface::*run)(const KeyEvent&);
    };
    // Each step either ends the call or lets the key go on to the next, so one key can be acted
    // on by several steps (a digit while the e-invoice panel is up edits the code and the tax
    // number). A step that fails is skipped; the next one runs.
    static constexpr Step kSteps[] = {
        {"ResetIdleCount", &CustomerInterface::KeyResetIdleCount},
        {"Echo", &CustomerInterface::KeyEcho},
        {"Escape", &CustomerInterface::KeyEscape},
        {"SlotFaultClearing", &CustomerInterface::KeySlotFaultClearing},
        {"DebugToggle", &CustomerInterface::KeyDebugToggle},
        {"ReceiptKey", &CustomerInterface::KeyReceipt},
        {"InputGate", &CustomerInterface::KeyInputGate},
        {"TaxNumber", &CustomerInterface::KeyTaxNumber},
        {"PlusKey", &CustomerInterface::KeyPlus},
        {"MinusKey", &CustomerInterface::KeyMinus},
        {"FixedDiscountKey", &CustomerInterface::KeyFixedDiscount},
        {"Enter", &CustomerInterface::KeyEnter},
        {"WithdrawReceiptOffer", &CustomerInterface::KeyWithdrawReceiptOffer},
    };
    const KeyEvent key{keyCode, shift, RoleOfKey(keyCode)};
    for (const auto& step : kSteps) {
        KeyFlow flow = KeyFlow::Continue;
        station().guard("Form_KeyDown " + std::string(step.name),
                        [&] { flow = (this->*step.run)(key); });
        if (flow == KeyFlow::End) return;
    }
}

CustomerInterface::KeyFlow CustomerInterface::KeyResetIdleCount(const KeyEvent&) {
    station().server().mIdleCount = 0;
    return KeyFlow::Continue;
}

CustomerInterface::KeyFlow CustomerInterface::KeyEcho(const KeyEvent& key) {
    ctl("Label14").setCaption(std::to_string(key.code) + " ~ " + std::to_string(key.shift) +
                              std::string(texts::kCrLf) +
                              "Lock = " + std::string(BoolWord(state().Lock)));
    return KeyFlow::Continue;
}

CustomerInterface::KeyFlow CustomerInterface::KeyEscape(const KeyEvent& key) {
    if (key.role != KeyRole::Escape) return KeyFlow::Continue;
    state().gQuitProgram = true;
    station().Delay(1.0);
    station().Form_Unload();
    return KeyFlow::End;
}

CustomerInterface::KeyFlow CustomerInterface::KeySlotFaultClearing(const KeyEvent& key) {
    SerialPort& slot = station().tickets().MSComm_M1();
    if (key.role != KeyRole::F9 || !slot.isOpen()) return KeyFlow::Continue;
    // Straight into the caption: no speech and no return to idle.
    ctl("Lab_Message").setCaption(std::string(texts::kSlotFaultClearing));
    slot.setRts(true);
    station().Delay(2.0);
    slot.setRts(false);
    return KeyFlow::Continue;
}

CustomerInterface::KeyFlow CustomerInterface::KeyDebugToggle(const KeyEvent& key) {
    const bool toggle =
        (key.role == KeyRole::F8 && key.shift == kShiftCtrlAlone) || key.role == KeyRole::F12;
    if (!toggle) return KeyFlow::Continue;
    State& st = state();
    st.mDebugMode = !st.mDebugMode;
    Control& list = ctl("List3");
    list.setVisible(st.mDebugMode);
    const ListGeometry& g = st.mDebugMode ? kList3Debug : kList3Small;
    list.setHeight(g.height);
    list.setWidth(g.width);
    ctl("Label8").setCaption(std::string(st.mDebugMode ? texts::kDebugOn : texts::kDebugOff));
    return KeyFlow::End;
}

CustomerInterface::KeyFlow CustomerInterface::KeyReceipt(const KeyEvent& key) {
    if (key.role != KeyRole::Minus || !state().gAskReceipt) return KeyFlow::Continue;
    ReceiptKey();
    return KeyFlow::End;
}

CustomerInterface::KeyFlow CustomerInterface::KeyInputGate(const KeyEvent& key) {
    // A fee on screen or the input lock closes the gate in front of code entry.
    if (ctl("Lab_NeedPay2").caption().empty() && !state().Lock) return CodeEntry(key);
    return key.role == KeyRole::Clear ? KeyFlow::End : KeyFlow::Continue;
}

CustomerInterface::KeyFlow CustomerInterface::KeyTaxNumber(const KeyEvent& key) {
    if (ctl("Frame2").visible() && ctl("Lab_Mode").caption() != texts::kFeeMode)
        TaxNumberEntry(key);
    return KeyFlow::Continue;
}

CustomerInterface::KeyFlow CustomerInterface::KeyPlus(const KeyEvent& key) {
    if (key.role != KeyRole::Plus) return KeyFlow::Continue;
    const KeyFlow flow = OperatorCodeKey(&CustomerInterface::OperatorCodesPlus);
    if (flow == KeyFlow::End) return flow;
    LayoutToggle();
    return KeyFlow::Continue;
}

CustomerInterface::KeyFlow CustomerInterface::KeyMinus(const KeyEvent& key) {
    if (key.role != KeyRole::Minus) return KeyFlow::Continue;
    return OperatorCodeKey(&CustomerInterface::OperatorCodesMinus);
}

CustomerInterface::KeyFlow CustomerInterface::KeyFixedDiscount(const KeyEvent& key) {
    if (key.role != KeyRole::LetterQ) return KeyFlow::Continue;
    return FixedDiscountKey();
}

CustomerInterface::KeyFlow CustomerInterface::KeyEnter(const KeyEvent& key) {
    if (key.role != KeyRole::Enter) return KeyFlow::Continue;
    return EnterGuards();
}

CustomerInterface::KeyFlow CustomerInterface::KeyWithdrawReceiptOffer(const KeyEvent&) {
    // Every key that gets this far closes the receipt offer.
    state().gAskReceipt = false;
    return KeyFlow::End;
}

}  // namespace ps
