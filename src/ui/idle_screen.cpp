// The idle screen and the payment frame: ShowFrame2 up and down, the idle prompt table, the
// layout artwork (SetBG_Pic), the picture loader, the idle web page, the touch hint, the
// acceptor status colour and the operator's exit spot.
#include <array>
#include <filesystem>

#include "core/outside_text.h"
#include "core/regular_file.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"
#include "ui/screen.h"

namespace ps {

namespace {

// The idle prompt of the entry medium: the first row whose settings match. The card-slot rows
// need the value 1 itself, not merely a port number.
struct IdlePromptRow {
    int ewtk3000Com;  // card intake module
    int mfCoinM1;     // ticket slot
    enum class Tap { Any, Fitted, None } tapReader;
    enum class Layout { Any, SpaceNumber, PayCode } layout;
    std::string_view prompt;
};

using Tap = IdlePromptRow::Tap;
using Layout = IdlePromptRow::Layout;

constexpr IdlePromptRow kIdlePrompts[] = {
    {0, 0, Tap::Fitted, Layout::Any, texts::kTapTicketPrompt},
    {0, 0, Tap::None, Layout::SpaceNumber, texts::kSpacePrompt},
    {0, 0, Tap::None, Layout::PayCode, texts::kCodePrompt},
    {1, 0, Tap::Any, Layout::Any, texts::kInsertTicketPrompt},
    {0, 1, Tap::Any, Layout::Any, texts::kDropTicketPrompt},
};

// Colours of the acceptor status label: dark red on a fault, dark teal otherwise.
constexpr Rgb kFaultColor{192, 0, 0};
constexpr Rgb kNormalStatusColor{0, 64, 64};
constexpr Rgb kWhite{255, 255, 255};

// The message line moves up here when the touch hint shows (twips).
constexpr int kTouchHintMessageTop = 1155;

constexpr std::array<std::string_view, 4> kEInvoiceEntryLabels = {"Label86", "Label87", "Label88",
                                                                  "Label89"};

// Leading bytes of the picture files the screen shows (JPEG, GIF, PNG, BMP).
constexpr std::array<std::string_view, 5> kPictureSignatures = {"\xFF\xD8\xFF", "GIF87a", "GIF89a",
                                                                "\x89PNG\r\n\x1A\n", "BM"};

}  // namespace

std::string CustomerInterface::IdlePrompt() {
    const Settings& s = settings();
    const bool spaceLayout = ctl("Lab_OBO_Input").visible();
    for (const auto& row : kIdlePrompts) {
        if (s.gEwtk3000Com != row.ewtk3000Com || s.gMF_Coin_M1 != row.mfCoinM1) continue;
        if (row.tapReader == Tap::Fitted && s.gMifareCardReaderCom == 0) continue;
        if (row.tapReader == Tap::None && s.gMifareCardReaderCom != 0) continue;
        if (row.layout == Layout::SpaceNumber && !spaceLayout) continue;
        if (row.layout == Layout::PayCode && spaceLayout) continue;
        return std::string(row.prompt);
    }
    return {};
}

void CustomerInterface::AppendPrompt(std::string_view prompt) {
    Control& line = ctl("Lab_Message");
    // The line is two lines high: a message that already ends with the prompt (the idle reset
    // ran while the e-invoice panel was up, then the panel went down) keeps it once.
    const std::string tail = std::string(texts::kCrLf) + std::string(prompt);
    if (line.caption().ends_with(tail)) return;
    line.setCaption(line.caption() + tail);
}

void CustomerInterface::ShowFrame2(bool show) {
    if (ctl("Lab_Mode").caption() == texts::kFeeMode) return;
    if (show && ctl("Label8").tag().empty()) {
        FrameUp();
    } else {
        FrameDown();
    }
}

void CustomerInterface::FrameUp() {
    const Settings& s = settings();
    Control& touch = ctl("frm_Touch");
    if (s.gEnTouchForm == 1 && s.gMetalCom == 0) {
        touch.setVisible(false);
        ctl("Picture7").setVisible(true);
    } else {
        ctl("Picture7").setVisible(false);
    }
    if (s.gMetalCom != 0) {
        touch.setVisible(false);
        ctl("Picture7").setVisible(false);
        ctl("Picture9").setVisible(true);
    } else {
        ctl("Picture9").setVisible(false);
    }
    ctl("Frame2").setVisible(true);
    ctl("Picture6").setVisible(false);
    timer16_->setEnabled(false);
    mInvoiceDone = 0;
    mInvBlinkCount = 0;
    ctl("Label89").setCaption("");
    ctl("Label92").setVisible(false);
    ctl("Label92").setForeColor(kWhite);
    if (touch.visible()) ctl("frm_Touch.Label65").setCaption(std::string(texts::kPrintKey));
    const bool entryLabels = s.gEInvoiceCom != 0 && s.gPrinterCom == 0;
    for (auto name : kEInvoiceEntryLabels) ctl(name).setVisible(entryLabels);
    if (station().server().MSComm6().isOpen()) LogOutAndPulseGate();
}

void CustomerInterface::LogOutAndPulseGate() {
    const std::string id = ctl("Lab_ID").caption();
    // Once per transaction: the frame comes up from several places (the payment result, Timer16,
    // the Taiwan Pay result), and every extra "LogOut?" and gate pulse would let another car out.
    if (gateOpenedFor_ && *gateOpenedFor_ == id) return;
    gateOpenedFor_ = id;
    ServerLink& server = station().server();
    TcpSocket& sock = server.Winsock1();
    if (sock.state() != kSockConnected || !server.SendServerText(sock, "LogOut?" + id + "?OK")) {
        // The payment was acknowledged, so the driver still gets the gate; the server misses
        // only the exit mark.
        station().AddList3Debug(" -1 ShowFrame2 LogOut not sent " + EscapedOutside(id));
    }
    SerialPort& gate = server.MSComm6();
    gate.setRts(false);
    station().Delay(1.0);
    gate.setRts(true);
}

void CustomerInterface::FrameDown() {
    Control& touch = ctl("frm_Touch");
    if (settings().gEnTouchForm == 1) touch.setVisible(true);
    ctl("Picture7").setVisible(false);
    ctl("Frame2").setVisible(false);
    if (touch.visible()) {
        Control& enter = ctl("frm_Touch.Label65");
        enter.setVisible(true);
        enter.setCaption(std::string(texts::kConfirmKey));
        const std::string before = ctl("Lab_Message").caption();
        const std::string prompt = IdlePrompt();
        if (!prompt.empty()) AppendPrompt(prompt);
        // A line left as it was (it already ended with the prompt: the idle reset ran while the
        // panel hid the touch screen) raises no change, and the touch screen would keep the
        // last payment's message: it takes the line now.
        if (ctl("Lab_Message").caption() == before) Lab_Message_Change();
    }
}

void CustomerInterface::SetBG_Pic(const std::string& mode) {
    const auto& pics = state().gBGPic;
    const bool spaceNumber = mode == "OBO";
    station().guard("SetBG_Pic", [&] { ctl("Picture1").setPicture(pics[spaceNumber ? 1 : 3]); });
    station().guard("SetBG_Pic", [&] { ctl("frmMain").setPicture(pics[spaceNumber ? 0 : 2]); });
}

std::string CustomerInterface::LoadPicture(const std::string& path) const {
    constexpr size_t kMaxKnownPictures = 64;
    const auto stamp = station().programFiles().stamp(path);
    if (!stamp) {
        pictures_.erase(path);
        return {};
    }
    if (auto known = pictures_.find(path);
        known != pictures_.end() && known->second.stamp == *stamp)
        return known->second.picture;
    std::string picture;
    // A fifo in a picture's place is never waited on: only a regular file is a picture.
    const std::string got = ReadHead(path, 8);
    for (auto sig : kPictureSignatures) {
        if (!got.empty() && std::string_view(got).substr(0, sig.size()) == sig) picture = path;
    }
    if (pictures_.size() >= kMaxKnownPictures) pictures_.clear();
    pictures_[path] = KnownPicture{*stamp, picture};
    return picture;
}

void CustomerInterface::NavigateIdlePage() {
    // WebBrowser1's caption is the address of the page it shows.
    Control& browser = ctl("WebBrowser1");
    const std::filesystem::path page = station().path("index.htm");
    if (const auto stamp = station().programFiles().stamp(page); stamp && stamp->regular) {
        browser.setCaption(page.string());
        return;
    }
    // No page: the browser steps aside and the idle artwork shows instead of an error page.
    browser.setCaption("");
    browser.setVisible(false);
    if (!idlePageMissingLogged_) {
        idlePageMissingLogged_ = true;
        station().AddList3Debug(" -1 WebBrowser1 no idle page " + QuotedOutside(page.string()));
    }
}

void CustomerInterface::Label36_Change() {
    Control& status = ctl("Label36");
    status.setForeColor(status.caption() == texts::kAcceptorFault ? kFaultColor
                                                                  : kNormalStatusColor);
}

void CustomerInterface::Lab_Message_Click() {
    TouchHint();
}

void CustomerInterface::Picture1_Click() {
    TouchHint();
}

void CustomerInterface::TouchHint() {
    if (settings().gEnTouch != 1) return;
    Control& line = ctl("Lab_Message");
    line.setCaption(settings().gParkName);
    line.setCaption(line.caption() + std::string(texts::kCrLf) + std::string(texts::kTouchHint));
    ctl("Picture2").setVisible(true);
    line.setTop(kTouchHintMessageTop);
    ctl("Lab_Rebate").setVisible(true);
    // The advert video fills the touch screen's picture area.
    const Control& area = ctl("frm_Touch.Picture3");
    mMciStr = "put MyAVI window at 0 0 " + std::to_string(area.width() / kTwipsPerPixel) + " " +
              std::to_string(area.height() / kTwipsPerPixel);
    mciSendString(mMciStr);
    mciSendString("stop MyAVI");
    mciSendString("play MyAVI");
}

void CustomerInterface::Label13_Click() {
    state().gQuitProgram = true;
    station().Delay(1.0);
    station().Form_Unload();
}

}  // namespace ps
