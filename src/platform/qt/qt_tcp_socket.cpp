#include "platform/qt/qt_tcp_socket.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "core/outside_text.h"
#include "platform/qt/qt_callback_guard.h"
#include "platform/qt/qt_console.h"

namespace ps {
namespace {

// An IPv4 peer reached through a dual-stack listener shows as ::ffff:a.b.c.d; the station
// compares plain dotted addresses.
std::string PeerText(const QHostAddress& a) {
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4) : a).toString().toStdString();
}

}  // namespace

QtTcpSocket::QtTcpSocket() = default;

QtTcpSocket::QtTcpSocket(QTcpSocket* accepted) {
    attach(accepted);
    setRemoteHost(PeerText(accepted->peerAddress()));
    setRemotePort(accepted->peerPort());
    state_ = accepted->state() == QAbstractSocket::ConnectedState ? kSockConnected : kSockClosing;
    // Bytes that came before the accept raised no event here; they are handed over next.
    if (accepted->bytesAvailable() > 0) scheduleRead();
}

QtTcpSocket::~QtTcpSocket() {
    release();
}

void QtTcpSocket::attach(QTcpSocket* sock) {
    sock_ = sock;
    sock->setReadBufferSize(kReadBuffer);
    context_ = std::make_unique<QObject>();
    readQueued_ = false;
    QObject* ctx = context_.get();
    QObject::connect(sock, &QTcpSocket::connected, ctx, [this] {
        state_ = kSockConnected;
        saidFailures_.clear();
        RunCallback("socket connected", [this] { notifyConnected(); });
    });
    QObject::connect(sock, &QTcpSocket::readyRead, ctx, [this] { scheduleRead(); });
    QObject::connect(sock, &QTcpSocket::disconnected, ctx, [this, ctx] {
        if (inCall_) {
            QMetaObject::invokeMethod(
                ctx, [this] { peerClosed(); }, Qt::QueuedConnection);
        } else {
            peerClosed();
        }
    });
    QObject::connect(sock, &QTcpSocket::errorOccurred, ctx,
                     [this, ctx](QAbstractSocket::SocketError e) {
                         // A refusal can come inside connectToHost itself, a reset inside a send's
                         // flush; the station hears of it later, as it would of any other outcome.
                         if (inCall_) {
                             QMetaObject::invokeMethod(
                                 ctx, [this, e] { failed(e); }, Qt::QueuedConnection);
                         } else {
                             failed(e);
                         }
                     });
}

void QtTcpSocket::release() {
    context_.reset();  // drops a queued hand-over with it
    readQueued_ = false;
    QTcpSocket* sock = std::exchange(sock_, nullptr);
    if (!sock) return;
    // Let go without waiting: what was sent last still goes out, then the socket deletes
    // itself; a peer that never takes it is cut off after the linger time.
    sock->disconnectFromHost();
    if (sock->state() == QAbstractSocket::UnconnectedState) {
        sock->deleteLater();
        return;
    }
    QObject::connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
    QTimer::singleShot(kLingerMs, sock, [sock] {
        sock->abort();
        sock->deleteLater();
    });
}

void QtTcpSocket::connect(const std::string& host) {
    release();
    attach(new QTcpSocket);
    setRemoteHost(host);
    state_ = kSockConnecting;
    inCall_ = true;
    sock_->connectToHost(QString::fromStdString(host), static_cast<quint16>(remotePort()));
    inCall_ = false;
}

void QtTcpSocket::close() {
    release();
    state_ = kSockClosed;
}

bool QtTcpSocket::send(std::string_view bytes) {
    if (state_ != kSockConnected || !sock_) return false;
    if (sock_->write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size()))
        return false;
    // QTcpSocket only queues what it is given and writes it at the loop's next turn: a kill
    // before then loses a message the station already counts as sent. The system takes it now.
    inCall_ = true;
    sock_->flush();
    inCall_ = false;
    return true;
}

long long QtTcpSocket::bytesToWrite() const {
    return sock_ ? sock_->bytesToWrite() : 0;
}

bool QtTcpSocket::waitForWritten(int ms) {
    if (!sock_) return true;
    QDeadlineTimer deadline(ms);
    inCall_ = true;
    // Each wait returns once some bytes went; the system may take the rest piece by piece.
    while (sock_->bytesToWrite() > 0 && !deadline.hasExpired() &&
           sock_->state() == QAbstractSocket::ConnectedState)
        sock_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    inCall_ = false;
    return sock_->bytesToWrite() == 0;
}

void QtTcpSocket::abort() {
    context_.reset();  // silences the socket, and drops a queued hand-over with it
    readQueued_ = false;
    if (QTcpSocket* sock = std::exchange(sock_, nullptr)) {
        sock->abort();  // discards what it still holds
        sock->deleteLater();
    }
    state_ = kSockClosed;
}

void QtTcpSocket::scheduleRead() {
    if (readQueued_ || !context_) return;
    readQueued_ = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            readQueued_ = false;
            readArrived();
        },
        Qt::QueuedConnection);
}

bool QtTcpSocket::readArrived() {
    // Read in bounded pieces: a peer that sends faster than the station handles its data is held
    // back by the connection itself, never by memory growing here. Each piece is taken off the
    // socket before the station sees it, so a hand-over nested inside the handler's wait gets
    // the bytes after it, and no byte twice.
    if (state_ != kSockConnected || !sock_ || sock_->bytesAvailable() <= 0) return false;
    const QByteArray bytes = sock_->read(kReadPiece);
    if (bytes.isEmpty()) return false;
    const std::weak_ptr<int> alive = alive_;
    const QTcpSocket* const reading = sock_;
    RunCallback("socket data", [this, &bytes] { notifyData(bytes.toStdString()); });
    // The data handler may have closed, reconnected or dropped the socket itself.
    if (alive.expired() || sock_ != reading) return false;
    if (sock_->bytesAvailable() > 0) scheduleRead();
    return true;
}

void QtTcpSocket::peerClosed() {
    if (state_ != kSockConnected) return;
    // Bytes that came with the close are handed over before it.
    const std::weak_ptr<int> alive = alive_;
    const QTcpSocket* const closing = sock_;
    while (sock_ && sock_->bytesAvailable() > 0) {
        const bool handed = readArrived();
        // The data handler may have closed, reconnected or dropped the socket itself.
        if (alive.expired() || sock_ != closing || state_ != kSockConnected) return;
        if (!handed) break;
    }
    state_ = kSockClosing;
    RunCallback("socket closed", [this] { notifyClosed(); });
}

void QtTcpSocket::failed(int error) {
    // The peer's close arrives as its own event (disconnected) right after this one.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    if (state_ != kSockConnecting && state_ != kSockConnected) return;
    state_ = kSockError;
    const std::string what = sock_ ? sock_->errorString().toStdString() : "socket error";
    // Said once for each cause until a connection is made: a peer that stays away, or a station
    // with no file descriptor left for a socket, is otherwise heard of nowhere.
    if (saidFailures_.insert(what).second) {
        ConsoleLine("connection to " + QuotedOutside(remoteHost()) + ":" +
                    std::to_string(remotePort()) + ": " + what);
    }
    RunCallback("socket error", [this, &what] { notifyError(what); });
}

}  // namespace ps
