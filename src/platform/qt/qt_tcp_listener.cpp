/*
 * Waits for TCP connections on one address and offers each one to the station as a numbered
 * request. A newConnection signal only queues one call of incoming(), which drains every pending
 * connection. Each connection is stored in pending_ under a fresh id while notifyConnectionRequest
 * runs. accept() takes the socket out of pending_ and wraps it. Any socket still left in pending_
 * after the handler returns is closed and deleted.
 */
#include "platform/qt/qt_tcp_listener.h"

#include <QTcpSocket>
#include <utility>

#include "platform/qt/qt_callback_guard.h"
#include "platform/qt/qt_console.h"
#include "platform/qt/qt_tcp_socket.h"

namespace ps {

QtTcpListener::QtTcpListener(QHostAddress address) : address_(std::move(address)) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_,
                     [this] { scheduleIncoming(); });
}

QtTcpListener::~QtTcpListener() {
    close();
}

bool QtTcpListener::listen(int port) {
    close();
    if (port < 0 || port > 65535 || !server_.listen(address_, static_cast<quint16>(port))) {
        // Said once for each cause until it listens: the heartbeat tries again at every tick.
        const std::string line = "cannot listen on port " + std::to_string(port) + ": " +
                                 server_.errorString().toStdString();
        // An unchanged failure line is printed only once; any different cause, or a later success,
        // allows the next line.
        if (line != saidFailure_) ConsoleLine(line);
        saidFailure_ = line;
        return false;
    }
    saidFailure_.clear();
    return true;
}

void QtTcpListener::close() {
    server_.close();
}

// Returns null for an unknown id or one already taken. Once removed from pending_, incoming() no
// longer closes the socket, and the QtTcpSocket owns it.
std::unique_ptr<TcpSocket> QtTcpListener::accept(int requestId) {
    const auto it = pending_.find(requestId);
    if (it == pending_.end()) return nullptr;
    QTcpSocket* sock = it->second;
    pending_.erase(it);
    return std::make_unique<QtTcpSocket>(sock);
}

void QtTcpListener::scheduleIncoming() {
    // Many newConnection signals before the queued call runs collapse into one call.
    if (incomingQueued_) return;
    incomingQueued_ = true;
    QMetaObject::invokeMethod(
        &server_,
        [this] {
            incomingQueued_ = false;
            incoming();
        },
        Qt::QueuedConnection);
}

void QtTcpListener::incoming() {
    while (QTcpSocket* sock = server_.nextPendingConnection()) {
        sock->setParent(nullptr);  // it may outlive the listener once accepted
        const int id = ++nextId_;
        pending_[id] = sock;
        RunCallback("connection request", [this, id] { notifyConnectionRequest(id); });
        // The handler did not accept this id, so the connection is dropped here rather than left
        // waiting unserved.
        const auto left = pending_.find(id);
        if (left != pending_.end()) {
            pending_.erase(left);
            sock->close();
            sock->deleteLater();
        }
    }
}

}  // namespace ps
