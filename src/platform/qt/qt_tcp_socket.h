// A TCP connection of the real station on QTcpSocket, with the state numbers the station tests:
// 0 closed, 6 connecting, 7 connected, 8 when the peer closed, 9 after an error.
// Data is handed to the station from a queued call, never from inside Qt's own announcement:
// Qt announces nothing new while that announcement runs, and a handler that waits for the next
// message (a row confirmation) must get it inside its wait.
#pragma once

#include <memory>
#include <set>
#include <string>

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
    long long bytesToWrite() const override;
    bool waitForWritten(int ms) override;
    void abort() override;

    // How long a closed connection may take to hand its last bytes to the peer.
    static constexpr int kLingerMs = 5000;
    // One data event carries at most this much; the socket holds at most kReadBuffer unread.
    static constexpr long long kReadPiece = 64 * 1024;
    static constexpr long long kReadBuffer = 256 * 1024;

  private:
    void attach(QTcpSocket* sock);
    void release();
    // Queues one hand-over of buffered data, unless one is queued already.
    void scheduleRead();
    // Hands one bounded piece of what is buffered to the station; false when there was none or
    // the handler let the connection go.
    bool readArrived();
    void peerClosed();
    void failed(int error);

    QTcpSocket* sock_ = nullptr;
    // Every signal connection of the current QTcpSocket hangs on this; dropping it silences
    // a socket that is being let go, and calls queued for it with it.
    std::unique_ptr<QObject> context_;
    int state_ = kSockClosed;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Inside a call of the station's (a connect, a send's flush, a wait for the system to take
    // the bytes): what Qt announces meanwhile reaches the station later, never nested in it.
    bool inCall_ = false;
    bool readQueued_ = false;
    // The failures said on the console since the socket last connected.
    std::set<std::string> saidFailures_;
};

}  // namespace ps
