#include "server/server_link.h"

#include "core/station.h"

namespace ps {

ServerLink::ServerLink(Station& station)
    : Subsystem(station),
      winsock1_(station.platform().createTcpSocket()),
      winsock4_(station.platform().createTcpSocket()) {}

ServerLink::~ServerLink() = default;

// Filled by the server-link work; minimal until then.
bool ServerLink::ReconnectBeforeSend(TcpSocket& sock, double) {
    return sock.state() == kSockConnected;
}
bool ServerLink::SendServerText(TcpSocket&, std::string_view) {
    return false;
}
void ServerLink::SendWarning() {}
void ServerLink::PulseGateRTS() {}

void ServerLink::SetTimerIntervals() {}

void ServerLink::ShowIdlePrompt() {}

void ServerLink::SetWindowCaption() {}

void ServerLink::ConnectServerAndListen() {}

void ServerLink::ConnectSecondHost() {}

void ServerLink::SendCheckInvoiceSN() {}

SerialPort& ServerLink::MSComm_CarLED() {
    if (!mscommCarLED_) mscommCarLED_ = station().platform().createSerialPort();
    return *mscommCarLED_;
}

}  // namespace ps
