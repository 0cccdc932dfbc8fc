// The touch keypad screen frm_Touch: its load step, its keys, the card buttons that start an
// iPass, EasyCard or credit-card payment, the cancels and the message timer.
#include "ui/touch_keypad.h"

#include <filesystem>
#include <functional>
#include <initializer_list>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/regular_file.h"
#include "core/scope_exit.h"
#include "core/sites_place.h"
#include "core/text_file.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "ipass/ipass_frame.h"
#include "platform/text_codec.h"
#include "reporting/pay_info_messages.h"
#include "station/kiosk_window.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {

namespace {

// The page WebLink.txt names, where it is the site's word: the file the site's owners' and a
// local page reached through their links only (core/sites_place.h); empty otherwise, said.
std::string SitesWebLink(Station& s) {
    // One line, an address: a file larger than this is no link.
    constexpr size_t kWebLinkLimit = 64 * 1024;
    constexpr std::string_view kSource = "frm_Touch Form_Load";
    constexpr std::string_view kWithout = "the touch form's page stays as designed";
    const auto file = s.path("WebLink.txt");
    const ReadRegular read = ReadNamingFile(file, s.home(), kWebLinkLimit);
    if (!read.bytes) {
        if (read.refused)
            s.SayNotSitesWord(kSource, file, read.why, kWithout);
        else if (read.error != ENOENT)
            s.AddList3Debug(" -1 frm_Touch Form_Load WebLink.txt cannot be read (" + read.why +
                            "): the page stays as designed");
        return {};
    }
    const auto lines = SplitLines(Big5ToUtf8(*read.bytes));
    if (lines.empty()) return {};
    const std::string& page = lines.front();
    // A local page (a path or a file: address) is read by the screen as named.
    std::string local = page;
    if (local.size() >= 5 && EqualsIgnoreCase(local.substr(0, 5), "file:")) {
        local.erase(0, 5);
        if (local.rfind("//", 0) == 0) local.erase(0, 2);
    }
    if (local.empty() || local.front() != '/') return page;
    const SitesPlace place = OpenSitesPlace(local, s.home(), SitesUse::File);
    if (!place.refused) return page;
    s.SayNotSitesWord(kSource, local, place.why, kWithout);
    return {};
}

}  // namespace

namespace {

// The keypad of the touch screen: each label sends its key to the main screen's key handler.
struct TouchKey {
    std::string_view control;
    int16_t keyCode;
};
constexpr TouchKey kTouchKeys[] = {
    {"frm_Touch.Label1", 107},  {"frm_Touch.Label65", 13},  {"frm_Touch.Label67", 110},
    {"frm_Touch.Label68", 96},  {"frm_Touch.Label77", 97},  {"frm_Touch.Label76", 98},
    {"frm_Touch.Label75", 99},  {"frm_Touch.Label74", 100}, {"frm_Touch.Label73", 101},
    {"frm_Touch.Label72", 102}, {"frm_Touch.Label71", 103}, {"frm_Touch.Label70", 104},
    {"frm_Touch.Label69", 105},
};

constexpr std::string_view kIPassPrompt = "請使用您的高捷一卡通卡片\r\n放置在感應區並不要移動";
constexpr std::string_view kEasyCardPrompt = "請使用您的悠遊卡\r\n放置在感應區並不要移動";
constexpr std::string_view kWaitingForCard = "等待感應";
constexpr std::string_view kReaderWaiting = "等待感應卡片";
// Form units of the panels (the screen's own scale).
constexpr int kPanelLeft = 8;
constexpr int kPanelTop = 8;
constexpr int kCreditPanelTop = 120;
constexpr int kArtworkTop = 120;

}  // namespace

TouchScreen::TouchScreen(Station& station, CustomerInterface& ui) : station_(station), ui_(ui) {
    Screen& screen = station.screen();
    for (const auto& key : kTouchKeys) {
        const int16_t code = key.keyCode;
        screen.onClick(key.control, station.guarded(std::string(key.control) + "_Click",
                                                    [this, code] { ui_.Send_Main_Keydown(code); }));
    }
    struct Button {
        std::string_view control;
        void (TouchScreen::*click)();
    };
    static constexpr Button kButtons[] = {
        {"frm_Touch.Command1", &TouchScreen::Command1_Click},
        {"frm_Touch.Command2", &TouchScreen::Command2_Click},
        {"frm_Touch.Command3", &TouchScreen::Command3_Click},
        {"frm_Touch.Command4", &TouchScreen::Command4_Click},
        {"frm_Touch.Command5", &TouchScreen::Command5_Click},
        {"frm_Touch.Command_CCC", &TouchScreen::Command_CCC_Click},
    };
    for (const auto& b : kButtons) {
        const auto click = b.click;
        screen.onClick(b.control, station.guarded(std::string(b.control) + "_Click",
                                                  [this, click] { (this->*click)(); }));
    }
    // The keypad and the two pictures pass a key on to the main screen, without its shift.
    struct Forwarder {
        std::string_view control;
        void (TouchScreen::*keyDown)(int16_t);
    };
    static constexpr Forwarder kForwarders[] = {
        {"frm_Touch.Picture12", &TouchScreen::Picture12_KeyDown},
        {"frm_Touch.Picture5", &TouchScreen::Picture5_KeyDown},
        {"frm_Touch.Picture6", &TouchScreen::Picture6_KeyDown},
    };
    for (const auto& f : kForwarders) {
        const std::string handler = std::string(f.control) + "_KeyDown";
        const auto keyDown = f.keyDown;
        screen.onKeyDown(f.control, [this, handler, keyDown](int16_t& keyCode, int16_t&) {
            station_.guard(handler, [&] { (this->*keyDown)(keyCode); });
        });
    }
}

Control& TouchScreen::ctl(std::string_view name) {
    return station_.screen()[name];
}

void TouchScreen::Form_Load() {
    if (loaded_) return;
    loaded_ = true;
    const Settings& s = station_.settings();
    // The web page's script and error dialogs never appear: the page is only drawn.
    const std::initializer_list<std::function<void()>> steps = {
        [&] {
            if (s.gEnTouchForm == 0) {
                ctl("frm_Touch.Label1").setVisible(false);
                ctl("frm_Touch.Picture12").setVisible(false);
                ctl("frm_Touch.Picture2").setVisible(true);
            }
        },
        [&] {
            if (ctl("frm_Touch").visible()) station_.kiosk().SetTopmost("frm_Touch", true);
        },
        [&] {
            ctl("frm_Touch.Picture2").setTop(kPanelTop);
            ctl("frm_Touch.Picture_CCC").setTop(kCreditPanelTop);
        },
        [&] {
            if (s.gIPassDisCount < 1) {
                std::string d = FactorText(s.gIPassDisCount);
                if (d.starts_with("0.")) d = d.substr(2);
                ctl("frm_Touch.Label79").setCaption("使用一卡通扣款 " + d + "折優待");
            }
        },
        [&] { station_.state().gTouchPicNOR = ctl("frm_Touch.Picture3").picture(); },
        [&] {
            if (s.gMetalCom == 0) return;
            ctl("frm_Touch.Picture12").setVisible(false);
            ctl("frm_Touch.Label1").setVisible(false);
            Control& art = ctl("frm_Touch.Picture3");
            art.setVisible(true);
            art.setLeft(kPanelLeft);
            art.setTop(kArtworkTop);
            // A missing artwork file leaves the area without a picture.
            const char* file = s.gMifareCardReaderCom == 0 ? "Pay_KeyOnly.jpg" : "Pay_2Model.jpg";
            art.setPicture(ui_.LoadPicture(station_.path(file).string()));
        },
        [&] {
            // An empty WebLink.txt names no page: the page stays as designed.
            const std::string page = SitesWebLink(station_);
            if (page.empty()) return;
            Control& web = ctl("frm_Touch.WebBrowser1");
            web.setVisible(true);
            web.setLeft(0);
            web.setTop(0);
            web.setPicture(page);
        },
    };
    for (const auto& step : steps) station_.guard("frm_Touch Form_Load", step);
}

void TouchScreen::FocusMainScreen() {
    station_.kiosk().FocusMainScreen();
}

void TouchScreen::Command1_Click() {
    Form_Load();
    station_.state().gCardPayType = 0;
    UseIPass();
    FocusMainScreen();
}

void TouchScreen::Command5_Click() {
    Form_Load();
    station_.state().gCardPayType = 1;
    UseEasyCard();
    FocusMainScreen();
}

void TouchScreen::StartCardPayment() {
    State& st = station_.state();
    st.gCardPayStarted = true;
    st.gCardPaid = false;
}

void TouchScreen::PrepareCardPanel(bool ipass, std::string_view prompt, const std::string& amount) {
    Control& panel = ctl("frm_Touch.Picture2");
    panel.setLeft(kPanelLeft);
    panel.setTop(kPanelTop);
    ctl("frm_Touch.Image1").setVisible(ipass);
    ctl("frm_Touch.Image2").setVisible(!ipass);
    ctl("frm_Touch.Lab_Msg").setCaption(std::string(prompt));
    ctl("frm_Touch.Picture1").setVisible(false);
    ctl("frm_Touch.Label8").setCaption(amount);
    ctl("frm_Touch.Label9").setCaption("");
    ctl("frm_Touch.Label10").setCaption("");
    ctl("frm_Touch.Label11").setCaption(std::string(kWaitingForCard));
}

void TouchScreen::UseIPass() {
    Form_Load();
    State& st = station_.state();
    const Settings& s = station_.settings();
    const int amount = station_.cash().AmountToAsk(PayMeans::IPass);
    if (amount == 0) {
        Command4_Click();
        return;
    }
    StartCardPayment();
    if (s.gForceIPass == 0) station_.cash().CloseCoinAndPaper();
    st.gStopCard = false;
    PrepareCardPanel(true, kIPassPrompt, std::to_string(amount));
    station_.guard("UseIPass ShowPRLcd", [&] {
        const std::string text = ShowPRLcd(kReaderWaiting);
        const std::string frame =
            CSendStringIPass("02090101" + IPassCentreColumn(text) + "02" + text);
        SerialPort& reader = station_.ipass().MSComm18();
        if (reader.isOpen()) reader.write(frame);
    });
    station_.Delay(0.25);
    ctl("frm_Touch.Picture2").setVisible(true);
    station_.ipass().Timer18().setEnabled(true);
}

void TouchScreen::UseEasyCard() {
    State& st = station_.state();
    StartCardPayment();
    station_.cash().CloseCoinAndPaper();
    st.gStopCard = false;
    // The full amount due: the reader's deduction takes no discount here.
    PrepareCardPanel(false, kEasyCardPrompt,
                     std::to_string(station_.cash().AmountToAsk(PayMeans::EasyCard)));
    ctl("frm_Touch.Picture2").setVisible(true);
    station_.easyCard().Timer_SearchEM().setEnabled(true);
}

void TouchScreen::CancelCardPayment() {
    Form_Load();
    const std::initializer_list<std::function<void()>> steps = {
        [&] { station_.state().gStopCard = true; },
        [&] {
            // The cancel of a card payment the driver began, before any money came in, is the
            // driver's own Enter: it may ask for the fee again (which opens the payment afresh,
            // acceptors and card choice with it) where a stray Enter over a fee may not. Not a
            // credit-card sale's: the terminal may still approve it.
            const bool panel =
                ctl("frm_Touch.Picture2").visible() && !ctl("frm_Touch.Picture_CCC").visible();
            const bool noMoney = Val(ctl("Lab_Pay").caption()) <= Val(ctl("Lab_Pay").tag());
            const ScopeExit road([this] { ui_.mCardCancelEnter = false; });
            ui_.mCardCancelEnter = station_.state().gCardPayStarted && panel && noMoney;
            int16_t enter = 13, shift = 0;
            ui_.Form_KeyDown(enter, shift);
        },
        [&] { station_.ipass().Timer_IPass_Clear().setEnabled(true); },
        [&] {
            ctl("frm_Touch.Picture2").setVisible(false);
            ctl("frm_Touch.Picture_CCC").setVisible(false);
        },
        [&] {
            station_.ipass().Timer18().setEnabled(false);
            station_.easyCard().Timer_SearchEM().setEnabled(false);
        },
        [&] {
            if (station_.settings().gEnTouchForm == 0) ctl("frm_Touch").setVisible(false);
        },
    };
    for (const auto& step : steps) station_.guard("Command4_Click", step);
}

void TouchScreen::Command4_Click() {
    CancelCardPayment();
}

void TouchScreen::Command2_Click() {
    CancelCardPayment();
}

void TouchScreen::Command3_Click() {
    Form_Load();
    ui_.Send_Main_Keydown(13);
    station_.ipass().Timer_IPass_Clear().setEnabled(true);
    FocusMainScreen();
}

void TouchScreen::Command_CCC_Click() {
    Form_Load();
    // The whole amount in plain digits; the terminal's request carries it as it is. With nothing
    // owed the transaction asks the terminal for nothing and writes it down.
    const int amount = station_.cash().AmountToAsk(PayMeans::CreditCard);
    IPass& ipass = station_.ipass();
    const std::string request =
        ipass.CreditCard_Transaction(std::to_string(amount), std::string(IPass::kCreditReference));
    if (ipass.MSComm_CCC().isOpen() && !request.empty()) ipass.MSComm_CCC().write(request);
    ctl("frm_Touch.Picture_CCC").setVisible(true);
}

void TouchScreen::Picture12_KeyDown(int16_t keyCode) {
    ui_.Send_Main_Keydown(keyCode);
}
void TouchScreen::Picture5_KeyDown(int16_t keyCode) {
    ui_.Send_Main_Keydown(keyCode);
}
void TouchScreen::Picture6_KeyDown(int16_t keyCode) {
    ui_.Send_Main_Keydown(keyCode);
}

void CustomerInterface::frm_Touch_Timer1_Timer() {
    touchTimer1_->setEnabled(false);
    if (ctl("frm_Touch").visible() && Val(ctl("Lab_NeedPay2").caption()) == 0) {
        ctl("frm_Touch.Lab_Msg").setCaption(std::string(texts::kTouchIdlePrompt));
    }
}

}  // namespace ps
