// A listening socket of the real station on QTcpServer. Each incoming connection is offered to
// the station as a connection request; one it does not accept while the request is being
// handled is closed at once, so that a peer cannot pile up connections nobody serves.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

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
    void incoming();

    QHostAddress address_;
    QTcpServer server_;
    QTcpSocket* pending_ = nullptr;
    int pendingId_ = 0;
    int nextId_ = 0;
};

}  // namespace ps
