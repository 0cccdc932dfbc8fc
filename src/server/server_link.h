// The links to the central server and the second host: connections, dispatcher, heartbeat.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/subsystem.h"
#include "platform/serial_port.h"
#include "platform/tcp_socket.h"
#include "server/payment_ack.h"

namespace ps {

class ServerLink : public Subsystem {
  public:
    explicit ServerLink(Station& station);
    ~ServerLink() override;

    // Central server and second host.
    TcpSocket& Winsock1() { return *winsock1_; }
    TcpSocket& Winsock4() { return *winsock4_; }
    // The reconnect-before-send steps every sender uses: when the link is not connected, close
    // it, set remote port 3515, connect to its host and wait. True when connected afterwards.
    bool ReconnectBeforeSend(TcpSocket& sock, double waitSeconds = 1.0);
    // Sends a station message in Big5; false when it did not go out.
    bool SendServerText(TcpSocket& sock, std::string_view text);

    void SendWarning();
    void PulseGateRTS();
    void SetTimerIntervals();
    void ShowIdlePrompt();
    void SetWindowCaption();
    void ConnectServerAndListen();
    void ConnectSecondHost();
    void SendCheckInvoiceSN();

    // The server's acknowledgements of a payment report: the split fields f(0)..f(n) and the
    // link the answer came on, which also carries the "LogOut?" of the gate path. They return
    // the steps carried out, in order (the dispatcher has no use for them).
    std::vector<AckStep> RePayInfo(const std::vector<std::string>& f, TcpSocket& link);
    std::vector<AckStep> RePayInfoMifare(const std::vector<std::string>& f, TcpSocket& link);
    // The barrier-gate output.
    SerialPort& MSComm6();

  private:
    std::unique_ptr<TcpSocket> winsock1_;
    std::unique_ptr<TcpSocket> winsock4_;
    std::unique_ptr<SerialPort> mscomm6_;
};

}  // namespace ps
