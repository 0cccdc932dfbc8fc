// A listening socket of the real station on QTcpServer. Each incoming connection is offered to
// the station as a connection request; one it does not accept while the request is being
// handled is closed at once, so that a peer cannot pile up connections nobody serves.
// Requests are offered from a queued call, so that one arriving while a handler waits (the
// request handler itself too) is offered inside that wait.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <map>
#include <string>

#include "platform/tcp_socket.h"

class QTcpSocket;

namespace ps {

class QtTcpListener : public TcpListener {
  public:
    explicit QtTcpListener(QHostAddress address = QHostAddress::Any);
    ~QtTcpListener() override;

    bool listen(int port) override;
    void close() override;
    bool isListening() const override { return server_.isListening(); }
    std::unique_ptr<TcpSocket> accept(int requestId) override;

    // The port actually listened on (the one the system chose when asked for port 0).
    int localPort() const { return server_.serverPort(); }

  private:
    void scheduleIncoming();
    void incoming();

    QHostAddress address_;
    QTcpServer server_;
    // Requests being offered, by id: a nested request does not take an outer one's place.
    std::map<int, QTcpSocket*> pending_;
    int nextId_ = 0;
    bool incomingQueued_ = false;
    // The failure to listen last said on the console, until it listens.
    std::string saidFailure_;
};

}  // namespace ps
