// The timers that return the station to idle (Timer_ReSet in full, Timer4 after errors and
// unanswered queries, Timer22 for the fee labels), release the input locks (Timer10, Timer8),
// wait for complete fee data before the payment frame (Timer16), blink the tax-number warning
// (Timer26) and hand the screen to the settings screen (Timer27).
#include <array>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/regular_file.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "settings/settings_screen.h"
#include "station/kiosk_window.h"
#include "station/pay_recording.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"
#include "ui/idle_console_line.h"

namespace ps {

namespace {

// The transaction captions each reset empties, in the order it empties them. Lab_ID also loses
// its second text, so a payment report after the reset reports nothing.
constexpr std::string_view kResetLabels[] = {
    "Lab_ID",       "Lab_LogInT",   "Lab_LogInTH",    "Lab_Mode",   "Lab_Pay",
    "Lab_NeedPay",  "Lab_NeedPay2", "Label9",         "Lab_Rebate", "Label33",
    "Lab_Discount", "Label74",      "Lab_TWPay_Money"};
constexpr std::string_view kTimer4Labels[] = {
    "Lab_ID",      "Lab_LogInT",   "Lab_LogInTH",  "Lab_Mode", "Lab_Pay",    "Label33",
    "Lab_NeedPay", "Lab_NeedPay2", "Lab_Discount", "Label9",   "Lab_Rebate", "Label74"};
constexpr std::string_view kTimer22Labels[] = {
    "Lab_ID",       "Lab_LogInT", "Lab_LogInTH", "Lab_Mode", "Lab_Pay",      "Lab_NeedPay",
    "Lab_NeedPay2", "Label9",     "Lab_Rebate",  "Label33",  "Lab_Discount", "Label74"};

// The idle prompt while the advert rotation runs: by the ticket devices only.
struct FlashPromptRow {
    int ewtk3000Com;
    int mfCoinM1;
    std::string_view prompt;
    std::string_view touchPrompt;
};
constexpr FlashPromptRow kFlashPrompts[] = {
    {0, 0, texts::kCodePrompt, texts::kCodePromptTouch},
    {1, 0, texts::kInsertTicketPrompt, texts::kInsertTicketPrompt},
    {0, 1, texts::kDropTicketPrompt, texts::kDropTicketPrompt},
};

// Where the space-number display sits in both layouts (twips).
constexpr int kSpaceInputTop = 14;
constexpr int kSpaceInputLeft = 252;
constexpr int kFrame1Top = 960;
// The tax-number warning blinks for 12 ticks, then stays blank.
constexpr int kLastBlinkTick = 10;

std::string_view FlashPrompt(const Settings& s, bool touchVariant) {
    for (const auto& row : kFlashPrompts) {
        if (s.gEwtk3000Com == row.ewtk3000Com && s.gMF_Coin_M1 == row.mfCoinM1) {
            return touchVariant ? row.touchPrompt : row.prompt;
        }
    }
    return {};
}

}  // namespace

void CustomerInterface::ClearTransactionLabels(const std::string_view* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        station().guard("ClearTransactionLabels", [&] {
            Control& c = ctl(names[i]);
            c.setCaption("");
            if (names[i] == "Lab_ID") c.setTag("");
        });
    }
}

void CustomerInterface::ResetLayout(bool spaceNumber) {
    const std::string park = settings().gParkName;
    Control& space = ctl("Lab_OBO_Input");
    space.setCaption("");
    space.setVisible(spaceNumber);
    if (ctl("frm_Touch").visible()) {
        ctl("frm_Touch.Picture3")
            .setPicture(spaceNumber ? state().gTouchPicOBO : state().gTouchPicNOR);
    }
    ctl("Lab_Message")
        .setCaption(std::string(texts::kWelcome) + park + std::string(texts::kCrLf) +
                    std::string(spaceNumber ? texts::kSpacePrompt : texts::kCodePrompt));
    ctl("Label75").setCaption(std::string(spaceNumber ? texts::kSpaceTitle : texts::kCodeTitle));
    SetBG_Pic(spaceNumber ? "OBO" : "NOR");
    space.setTop(kSpaceInputTop);
    space.setLeft(kSpaceInputLeft);
}

void CustomerInterface::ClearTypedCode() {
    state().gPayCode.clear();
    ctl("Lab_InPut").setCaption("");
    ctl("Lab_OBO_Input").setCaption("");
}

bool CustomerInterface::HoldForPayment(std::string_view handler) {
    // The timer stays on and tries again at its next tick.
    Cash& cash = station().cash();
    if (cash.PaymentHoldsScreen(handler)) return true;
    // No coin is taken for a payment that is no more: its acceptors go before the wipe.
    if (cash.PaymentOpenOnScreen()) cash.CloseCoinAndPaper();
    return false;
}

bool CustomerInterface::HoldForFeeQuery() {
    // An answer to the fee query may still come: this tick only lets it; the next resets.
    if (!state().gQuerySent) return false;
    state().gQuerySent = false;
    return true;
}

void CustomerInterface::Timer_ReSet_Timer() {
    State& st = state();
    const Settings& s = settings();
    if (HoldForFeeQuery()) return;
    if (HoldForPayment("Timer_ReSet_Timer")) return;
    const std::initializer_list<std::function<void()>> steps = {
        [&] { ClearTypedCode(); },
        [&] { ctl("Lab_Message").setCaption(std::string(texts::kWelcome) + s.gParkName); },
        [&] {
            if (s.gEnSingleOBO == 1) {
                ResetLayout(true);
            } else if (s.gEnMutileOBO == 1) {
                ResetLayout(false);
            }
        },
        [&] {
            std::string prompt;
            if (s.gFlash == 1) {
                prompt = std::string(FlashPrompt(s, s.gEnTouch != 0));
            } else {
                prompt = IdlePrompt();
            }
            if (!prompt.empty()) AppendPrompt(prompt);
        },
        [&] { ClearTransactionLabels(kResetLabels, std::size(kResetLabels)); },
        [&] {
            if (ctl("frm_Touch.Picture2").visible()) {
                ctl("frm_Touch.Picture2").setVisible(false);
                ctl("frm_Touch.Label8").setCaption("");
                ctl("frm_Touch.Label9").setCaption("");
                ctl("frm_Touch.Label10").setCaption("");
            }
        },
        [&] { st.gPaySession = st.Lock = st.gIsPaying = st.gAskReceipt = false; },
        [&] {
            ctl("Frame1").setTop(kFrame1Top);
            ctl("Frame1").setVisible(false);
            ctl("Picture2").setVisible(true);
        },
        [&] {
            if (s.gEnGif == 0) ctl("WebBrowser1").setVisible(true);
        },
        [&] { station().cash().mCoinStop = true; },
        [&] { NavigateIdlePage(); },
        [&] { timerReSet_->setEnabled(false); },
        [&] { ctl("Image3").setVisible(false); },
        [&] {
            // The animation starts as soon as the picture area is given the file.
            if (s.gEnGif == 1)
                ctl("PictureG1").setPicture(station().path("gif/Metal_Main.gif").string());
        },
        [&] {
            // This marker stops the payment recording; a missing folder means no recorder.
            if (s.gEnPayRecord == 1) MarkRecordingStop(station(), "ReturnToIdle");
        },
        [&] {
            if (s.g680bCom != 0 && s.gAutoSearchCard) station().tickets().EnableTimer30();
        },
        [&] {
            if (s.gEnIPassLoop) station().ipass().EnableTimer31();
        },
        [&] {
            // The fee start moves the touch screen's page off-screen.
            if (ctl("frm_Touch.WebBrowser1").visible()) ctl("frm_Touch.WebBrowser1").setTop(0);
        },
        [&] { OnReturnToIdle(); },
        [&] { SayBackAtIdle(station()); },
    };
    for (const auto& step : steps) station().guard("Timer_ReSet_Timer", step);
}

void CustomerInterface::Timer4_Timer() {
    State& st = state();
    const Settings& s = settings();
    if (HoldForFeeQuery()) return;
    if (HoldForPayment("Timer4_Timer")) return;
    const std::initializer_list<std::function<void()>> steps = {
        [&] { ClearTypedCode(); },
        [&] {
            // Appended to what the line shows: the error text stays above the prompt.
            const std::string prompt =
                s.gFlash == 1 ? std::string(FlashPrompt(s, false)) : IdlePrompt();
            if (!prompt.empty()) AppendPrompt(prompt);
        },
        [&] { ClearTransactionLabels(kTimer4Labels, std::size(kTimer4Labels)); },
        [&] { timerReSet_->setEnabled(false); },
        [&] { st.gPaySession = st.Lock = st.gIsPaying = st.gAskReceipt = false; },
        [&] { timer4_->setEnabled(false); },
        [&] { ctl("Image3").setVisible(false); },
        [&] { OnReturnToIdle(); },
        [&] { SayBackAtIdle(station()); },
    };
    for (const auto& step : steps) station().guard("Timer4_Timer", step);
}

void CustomerInterface::Timer22_Timer() {
    if (HoldForPayment("Timer22_Timer")) return;
    ClearTransactionLabels(kTimer22Labels, std::size(kTimer22Labels));
    timer22_->setEnabled(false);
    ctl("Image3").setVisible(false);
}

void CustomerInterface::Timer10_Timer() {
    state().gEnterLock = false;
    state().Lock = false;
    timer10_->setEnabled(false);
}

void CustomerInterface::Timer8_Timer() {
    state().gEnterLock2 = false;
    timer8_->setEnabled(false);
}

void CustomerInterface::Timer16_Timer() {
    const bool paid =
        Val(ctl("Lab_Pay").caption()) == Val(ctl("Lab_NeedPay2").caption()) || state().gCardPaid;
    if (!paid) return;
    ctl("Label30").setCaption(ctl("Lab_Pay").caption());
    // Brings the frame up, which switches this timer off; until then it asks every second.
    if (ModeTakesInvoice(ctl("Lab_Mode").caption(), settings().gEnMemberPrintInvoice))
        ShowFrame2(true);
}

void CustomerInterface::Timer26_Timer() {
    Control& warning = ctl("Label85");
    warning.setCaption(mInvBlinkCount % 2 == 0 ? warning.tag() : std::string());
    if (mInvBlinkCount > kLastBlinkTick) timer26_->setEnabled(false);
    ++mInvBlinkCount;
}

void CustomerInterface::Timer27_Timer() {
    KioskWindow& kiosk = station().kiosk();
    const std::initializer_list<std::function<void()>> steps = {
        [&] { timer27_->setEnabled(false); },
        [&] { kiosk.RestoreOldWndProc(); },
        [&] {
            if (ctl("frmMain").visible()) kiosk.SetTopmost("frmMain", false);
        },
        [&] {
            if (ctl("frm_Touch").visible()) kiosk.SetTopmost("frm_Touch", false);
        },
        [&] {
            station().settingsScreen().Show();
            if (ctl("frmIni").visible()) kiosk.SetTopmost("frmIni", true);
        },
    };
    for (const auto& step : steps) station().guard("Timer27_Timer", step);
}

}  // namespace ps
