// The link's steps of the start-up: the intervals of the return-to-idle timer and the heartbeat,
// the welcome text with the input layout and idle prompt, the window caption, the connections
// and the first messages to the server ("Space?OK", "CheckInvoiceSN?").
#include <charconv>

#include "core/outside_text.h"
#include "server/idle_prompt.h"
#include "server/server_link.h"
#include "station/kiosk_window.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// Where the space-number input field sits in the picture box that holds it.
constexpr int kOboInputTop = 14;
constexpr int kOboInputLeft = 252;

}  // namespace

void ServerLink::SetTimerIntervals() {
    const auto& s = station().settings();
    // Seconds times 1000 in 32 bits: a setting above 32 s still gives a working timer. A
    // negative product is refused and the timer keeps its interval; 0 gives a timer that never
    // fires.
    const int reset = s.gShowTime * 1000;
    if (reset >= 0) station().ui().SetTimer_ReSetInterval(reset);
    const int heartbeat = s.gConnTime * 1000;
    if (heartbeat >= 0) timer1_->setInterval(heartbeat);
    timer1_->setEnabled(true);
}

void ServerLink::applyInputLayout(const std::string& welcome) {
    const auto& s = station().settings();
    Screen& sc = station().screen();
    Control& input = sc["Lab_OBO_Input"];
    std::string_view prompt, title, background;
    std::string* picture = nullptr;
    if (s.gEnSingleOBO == 1) {
        input.setCaption("");
        input.setVisible(true);
        picture = &station().state().gTouchPicOBO;
        prompt = "請輸入您要繳費的車位編號";
        title = "車位編號";
        background = "OBO";
    } else if (s.gEnMutileOBO == 1) {
        input.setCaption("");
        input.setVisible(false);
        picture = &station().state().gTouchPicNOR;
        prompt = "請輸入您要繳費的代碼";
        title = "繳費代碼";
        background = "NOR";
    } else {
        return;
    }
    if (sc["frm_Touch"].visible()) sc["frm_Touch.Picture3"].setPicture(*picture);
    sc["Lab_Message"].setCaption(welcome + std::string(kCrLf) + std::string(prompt));
    sc["Label75"].setCaption(std::string(title));
    station().ui().SetBG_Pic(std::string(background));
    input.setTop(kOboInputTop);
    input.setLeft(kOboInputLeft);
}

void ServerLink::showPromptLine(bool pointerCalls) {
    const auto& s = station().settings();
    Screen& sc = station().screen();
    const std::string_view line = IdlePromptLine(s, sc["Lab_OBO_Input"].visible());
    if (!line.empty())
        sc["Lab_Message"].setCaption(sc["Lab_Message"].caption() + std::string(kCrLf) +
                                     std::string(line));
    // In advert mode the start-up shows the pointer only for touch operation.
    if (pointerCalls && s.gFlash == 1) station().kiosk().ShowCursor(s.gEnTouch != 0);
}

void ServerLink::ShowIdlePrompt() {
    const std::string welcome = "歡迎光臨" + station().settings().gParkName;
    station().screen()["Lab_Message"].setCaption(welcome);
    applyInputLayout(welcome);
    showPromptLine(true);
}

void ServerLink::SetWindowCaption() {
    Control& main = station().screen()["frmMain"];
    main.setCaption(station().settings().gParkName);
    main.setCaption(main.caption() + "  收費程式");
}

void ServerLink::ConnectServerAndListen() {
    const auto& s = station().settings();
    TcpSocket& w1 = Winsock1();
    w1.close();
    w1.connect(s.gServerIP, kServerPort);

    int port = 0;
    const auto& text = s.gSockPort2;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        station().WrErrLog(kErrNotANumber, "Form_Load",
                           " SockPort2 " + QuotedOutside(text) + " is no port; listening on 3520");
        port = kListenPort;
    }
    winsock2Listen(port);

    station().Delay(1);
    Control& mode = station().screen()["Lab_ConnMode"];
    if (w1.state() == kSockConnected) {
        mode.setCaption("連線中");
        SendServerText(w1, "Space?OK");
        station().Delay(1);
    } else {
        mode.setCaption("連線失敗");
    }
}

void ServerLink::ConnectSecondHost() {
    const auto& host = station().settings().gEInvoiceIP;
    if (host.empty()) return;
    TcpSocket& w4 = Winsock4();
    w4.close();
    w4.connect(host, kServerPort);
}

// Asks the server for the invoice numbers once per start, from whichever attempt finds the
// link up.
void ServerLink::SendCheckInvoiceSN() {
    const auto& s = station().settings();
    if (s.gPrinterCom == 0) return;
    const std::string message = "CheckInvoiceSN?" + std::to_string(s.gMachineID) + "?OK";
    if (ReconnectBeforeSend(Winsock1(), 1.0) && SendServerText(Winsock1(), message)) {
        station().Delay(0.5);
        return;
    }
    station().WrErrLog(kErrLinkDown, "Form_Load",
                       " not sent, link down: " + EscapedOutside(message));
}

}  // namespace ps
