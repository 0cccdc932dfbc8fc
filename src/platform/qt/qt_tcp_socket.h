// A TCP connection of the real station on QTcpSocket, with the state numbers the station tests:
// 0 closed, 6 connecting, 7 connected, 8 when the peer closed, 9 after an error.
#pragma once

#include <memory>

#include "platform/tcp_socket.h"

class QObject;
class QTcpSocket;

namespace ps {

class QtTcpSocket : public TcpSocket {
  public:
    QtTcpSocket();
    // Takes over a connection a listener accepted.
    explicit QtTcpSocket(QTcpSocket* accepted);
    ~QtTcpSocket() override;

    void connect(const std::string& host) override;
    void close() override;
    int state() const override { return state_; }
    bool send(std::string_view bytes) override;

    // How long a closed connection may take to hand its last bytes to the peer.
    static constexpr int kLingerMs = 5000;
    // One data event carries at most this much; the socket holds at most kReadBuffer unread.
    static constexpr long long kReadPiece = 64 * 1024;
    static constexpr long long kReadBuffer = 256 * 1024;

  private:
    void attach(QTcpSocket* sock);
    void release();
    void readArrived();
    void peerClosed();
    void failed(int error);

    QTcpSocket* sock_ = nullptr;
    // Every signal connection of the current QTcpSocket hangs on this; dropping it silences
    // a socket that is being let go, and calls queued for it with it.
    std::unique_ptr<QObject> context_;
    int state_ = kSockClosed;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool inConnectCall_ = false;
};

}  // namespace ps
