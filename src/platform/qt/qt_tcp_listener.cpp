#include "platform/qt/qt_tcp_listener.h"

#include <QTcpSocket>
#include <utility>

#include "platform/qt/qt_callback_guard.h"
#include "platform/qt/qt_console.h"
#include "platform/qt/qt_tcp_socket.h"

namespace ps {

QtTcpListener::QtTcpListener(QHostAddress address) : address_(std::move(address)) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { incoming(); });
}

QtTcpListener::~QtTcpListener() {
    close();
}

bool QtTcpListener::listen(int port) {
    close();
    if (port < 0 || port > 65535 || !server_.listen(address_, static_cast<quint16>(port))) {
        ConsoleLine("cannot listen on port " + std::to_string(port) + ": " +
                    server_.errorString().toStdString());
        return false;
    }
    return true;
}

void QtTcpListener::close() {
    server_.close();
}

std::unique_ptr<TcpSocket> QtTcpListener::accept(int requestId) {
    if (!pending_ || requestId != pendingId_) return nullptr;
    return std::make_unique<QtTcpSocket>(std::exchange(pending_, nullptr));
}

void QtTcpListener::incoming() {
    while (QTcpSocket* sock = server_.nextPendingConnection()) {
        sock->setParent(nullptr);  // it may outlive the listener once accepted
        pending_ = sock;
        pendingId_ = ++nextId_;
        RunCallback("connection request", [this] { notifyConnectionRequest(pendingId_); });
        if (pending_ == sock) {
            pending_ = nullptr;
            sock->close();
            sock->deleteLater();
        }
    }
}

}  // namespace ps
