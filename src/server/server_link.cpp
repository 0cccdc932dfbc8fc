#include "server/server_link.h"

#include "core/station.h"
#include "platform/text_codec.h"

namespace ps {

ServerLink::ServerLink(Station& station)
    : Subsystem(station),
      winsock1_(station.platform().createTcpSocket()),
      winsock4_(station.platform().createTcpSocket()) {}

ServerLink::~ServerLink() = default;

bool ServerLink::ReconnectBeforeSend(TcpSocket& sock, double waitSeconds) {
    if (sock.state() == kSockConnected) return true;
    const auto& s = station().settings();
    sock.close();
    sock.setRemotePort(3515);
    sock.connect(&sock == winsock4_.get() ? s.gEInvoiceIP : s.gServerIP);
    station().Delay(waitSeconds);
    return sock.state() == kSockConnected;
}

bool ServerLink::SendServerText(TcpSocket& sock, std::string_view text) {
    if (sock.state() != kSockConnected) return false;
    return sock.send(Utf8ToBig5(text).bytes);
}

// Filled by the server-link work; minimal until then.
void ServerLink::SendWarning() {}
void ServerLink::PulseGateRTS() {}

void ServerLink::SetTimerIntervals() {}

void ServerLink::ShowIdlePrompt() {}

void ServerLink::SetWindowCaption() {}

void ServerLink::ConnectServerAndListen() {}

void ServerLink::ConnectSecondHost() {}

void ServerLink::SendCheckInvoiceSN() {}

SerialPort& ServerLink::MSComm6() {
    if (!mscomm6_) mscomm6_ = station().platform().createSerialPort();
    return *mscomm6_;
}

}  // namespace ps
