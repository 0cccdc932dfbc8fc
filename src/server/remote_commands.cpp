// The remote-operation commands the link itself answers: the live check, the coin counters, the
// free-space counts, a message on the screen (which marks a payment in progress), the
// acknowledgement of a replayed payment message, a voice prompt, the entry photo and the gate.
#include <array>
#include <utility>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/text_file.h"
#include "server/photo_address.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr int kErrBadFileName = 52;
// An entry photo is a small picture; a bigger or slower answer is given up.
constexpr size_t kPhotoMaxBytes = 2 * 1024 * 1024;
constexpr int kPhotoTimeoutMs = 5000;
// Off the screen: where the touch screen's web page goes while a message is shown.
constexpr int kOffScreenTop = 20000;

// A voice prompt is a bare file name inside the Voice folder: no folder part, no "..", no
// quotes or control characters that could reach a media command.
bool IsBareVoiceName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '"' || c == '\'')
            return false;
    }
    return true;
}

// As much of a refused name as a log line shows.
constexpr size_t kLoggedNameBytes = 200;

}  // namespace

void ServerLink::cmdCheckLive(const ServerCommand& c) {
    const auto& s = station().settings();
    if (s.gEnCF7000 != 0 && s.gCF7000Com != 0) {
        const auto& tube = station().state().gCoinTube;
        c.replyAlways("IsLive?" + std::to_string(tube[0]) + "?" + std::to_string(tube[1]) + "?" +
                      std::to_string(tube[2]) + "?" + std::to_string(s.gMachineID) + "?OK");
    } else {
        c.replyAlways("IsLive?OK");
    }
}

void ServerLink::cmdCoinCount(const ServerCommand& c) {
    Screen& sc = station().screen();
    // The empty field before "OK" is part of the message the server expects.
    c.replyAlways("ReSponeCoinCount?" + sc["Label60"].caption() + "?" + sc["Label61"].caption() +
                  "?" + sc["Label62"].caption() + "??OK");
}

void ServerLink::cmdSpaceData(const ServerCommand& c) {
    Screen& sc = station().screen();
    sc["Label59"].setCaption(c.f(2));
    sc["Label58"].setCaption(c.f(3));
    sc["Label57"].setCaption(NumberText(Val(c.f(1)) - Val(c.f(2)) - Val(c.f(3))));
    ShowSpaceOnCarLED();
}

void ServerLink::cmdShowMessage(const ServerCommand& c) {
    Station& st = station();
    auto& state = st.state();
    const std::string& text = c.f(1);
    const bool ticketHeld = state.gD3000Handle != 0 || state.gM1Busy;
    if (text.find("卡片資料") != std::string::npos && ticketHeld) {
        state.mFeeReceived = true;
        state.gD3000Busy = false;
        // Cleared before the eject: the slot ejects only while it is not busy.
        state.gM1Busy = false;
        st.AddList3Debug(" -21 MSComm_M1_OnComm EjectCardFront");
        st.tickets().EjectCardFront();
    } else if (text.find("開始繳費") != std::string::npos && ticketHeld) {
        state.mFeeReceived = true;
    } else if (text.find("繳清") != std::string::npos) {
        state.mFeeReceived = true;
        state.gD3000Busy = false;
        state.gM1Busy = false;
        if (MSComm6().isOpen()) {
            st.tickets().CaptureCardOut();
        } else {
            st.AddList3Debug(" -22 MSComm_M1_OnComm EjectCardFront");
            st.tickets().EjectCardFront();
        }
    }
    st.ui().ShowMessage(text);
    state.Lock = true;
    // The one place that marks a payment in progress; the heartbeat's idle count stops.
    state.gIsPaying = true;
    st.ui().Timer10On();
    if (c.isCentral() && st.screen()["frm_Touch"].visible()) {
        Control& web = st.screen()["frm_Touch.WebBrowser1"];
        if (web.visible()) web.setTop(kOffScreenTop);
    }
}

void ServerLink::cmdRePayInfo2(const ServerCommand&) {
    mReSendAck = true;
    // The replay waiting for it lets its stored copy go now (once).
    if (auto delivered = std::exchange(reSendAckAction_, {})) delivered();
}

void ServerLink::cmdPVoice(const ServerCommand& c) {
    const std::string& name = c.f(1);
    if (!IsBareVoiceName(name)) {
        throw CommandFailure(kErrBadFileName, "voice file name refused: " +
                                                  QuotedOutside(name.substr(0, kLoggedNameBytes)));
    }
    station().ui().PlayVoice(name);
}

void ServerLink::cmdGetPhotoWeb(const ServerCommand& c) {
    Station& st = station();
    if (st.settings().gDisPhoto != 0) return;
    const std::string& path = c.f(1);
    Control& image = st.screen()["Image3"];
    image.setPicture("");
    image.setVisible(true);
    const auto url = PhotoAddress(st.settings().gServerIP, path);
    if (!url)
        throw CommandFailure(kErrBadFileName, "photo path refused: " +
                                                  QuotedOutside(path.substr(0, kLoggedNameBytes)));
    if (!http_)
        throw CommandFailure(kErrBadFileName,
                             "no web access on this machine for " + QuotedOutside(*url));
    const uint64_t request = ++photoRequest_;
    std::weak_ptr<int> alive = alive_;
    http_->get(*url, {kPhotoMaxBytes, kPhotoTimeoutMs},
               [this, alive, request](bool ok, std::string body) {
                   if (alive.expired()) return;
                   station().guard("GetPhotoWeb", [&] { photoFetched(request, ok, body); });
               });
}

void ServerLink::photoFetched(uint64_t request, bool ok, const std::string& body) {
    if (request != photoRequest_) return;  // a later photo was asked for meanwhile
    Station& st = station();
    if (!ok || body.empty()) {
        st.WrErrLog(0, "GetPhotoWeb", " entry photo not loaded");
        return;
    }
    const auto file = st.path("EntryPhoto.jpg");
    if (!WriteBytesAtomic(file, body, {}, &st.programFolder())) {
        st.WrErrLog(0, "GetPhotoWeb", " entry photo could not be stored");
        return;
    }
    Control& image = st.screen()["Image3"];
    image.setPicture("");
    image.setPicture(file.string());
}

void ServerLink::cmdOpenDoor(const ServerCommand&) {
    PulseGateRTS();
    station().ui().ShowMessage("謝謝光臨!祝您行車平安!");
}

}  // namespace ps
