// The links to the central server and the second host: connections, dispatcher, heartbeat.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/subsystem.h"
#include "platform/serial_port.h"
#include "platform/tcp_socket.h"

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

    // Used by the customer interface; filled by its owner.
    // The gate relay port (DoorCom); open only when a gate is fitted.
    SerialPort& MSComm6();
    // Heartbeat ticks while idle; every key sets it back to 0.
    int16_t mIdleCount = 0;

private:
    std::unique_ptr<TcpSocket> winsock1_;
    std::unique_ptr<TcpSocket> winsock4_;
    std::unique_ptr<SerialPort> mscomm6_;
};

}  // namespace ps
