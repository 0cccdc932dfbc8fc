#include "server/server_link.h"

#include <utility>

#include "core/outside_text.h"
#include "platform/text_codec.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

// A peer that sends on and on without a pause or an end cannot make the buffer grow for ever:
// past this size what is held is taken as it stands.
constexpr size_t kMaxHeldBytes = 64 * 1024;

}  // namespace

ServerLink::ServerLink(Station& station) : Subsystem(station) {
    Platform& p = station.platform();
    winsock1_.id = ServerLinkId::Winsock1;
    winsock1_.handler = "Winsock1_DataArrival";
    winsock1_.sock = p.createTcpSocket();
    winsock4_.id = ServerLinkId::Winsock4;
    winsock4_.handler = "Winsock4_DataArrival";
    winsock4_.sock = p.createTcpSocket();
    winsock5_.id = ServerLinkId::Winsock1;
    winsock5_.handler = "Winsock5_DataArrival";
    winsock5_.sock = p.createTcpSocket();
    winsock5_.twPay = true;
    setUpLink(winsock1_);
    setUpLink(winsock4_);
    setUpLink(winsock5_);

    winsock2Listener_ = p.createTcpListener();
    winsock2Listener_->onConnectionRequest([this](int id) {
        this->station().guard("Winsock2_ConnectionRequest",
                              [&] { Winsock2_ConnectionRequest(id); });
    });

    // On in the screen layout at 5000 ms; the start-up sets its interval and starts it.
    timer1_ = station.loop().createTimer("Timer1");
    timer1_->setInterval(5000);
    timer1_->onTick(station.guarded("Timer1_Timer", [this] { Timer1_Timer(); }));
    // Repeats the alarm sound every minute while an alarm is latched.
    timer7_ = station.loop().createTimer("Timer7");
    timer7_->setInterval(60000);
    timer7_->onTick(
        station.guarded("Timer7_Timer", [this] { this->station().ui().PlayVoice("Warning.mp3"); }));

    mscomm6_ = p.createSerialPort();
    msCommCarLed_ = p.createSerialPort();
    mscomm3_ = p.createSerialPort();
    mscomm3_->onLineChange([this](SerialLine line) {
        if (line != SerialLine::Cts) return;
        this->station().guard("MSComm3_OnComm", [this] { MSComm3_OnComm(); });
    });
    mscommQRCode_ = p.createSerialPort();
    mscommQRCode_->onReceive(
        station.guarded("MSComm_QRCode_OnComm", [this] { MSComm_QRCode_OnComm(); }));
    http_ = p.createHttpFetch();
}

ServerLink::~ServerLink() = default;

void ServerLink::setUpLink(Link& l) {
    l.quiet = station().loop().createTimer(std::string(l.handler) + " quiet");
    l.quiet->setInterval(kMessageQuietMs);
    l.quiet->onTick([this, &l] {
        station().guard(l.handler, [&] {
            l.quiet->setEnabled(false);
            if (auto message = l.framer.flush())
                l.queue.push_back({std::move(*message), l.connection});
            drain(l);
        });
    });
    l.sock->onData(
        [this, &l](std::string bytes) { station().guard(l.handler, [&] { arrival(l, bytes); }); });
    l.sock->onConnected([&l] { ++l.connection; });
}

uint64_t ServerLink::ArrivalConnection(const TcpSocket& link) const {
    if (&link == winsock1_.sock.get() && winsock1_.handling) return *winsock1_.handling;
    return winsock1_.connection;
}

void ServerLink::Winsock1_DataArrival(std::string_view bytes) {
    arrival(winsock1_, bytes);
}
void ServerLink::Winsock4_DataArrival(std::string_view bytes) {
    arrival(winsock4_, bytes);
}
void ServerLink::Winsock5_DataArrival(std::string_view bytes) {
    arrival(winsock5_, bytes);
}

void ServerLink::arrival(Link& l, std::string_view bytes) {
    for (auto& message : l.framer.feed(bytes))
        l.queue.push_back({std::move(message), l.connection});
    if (l.framer.heldBytes() > kMaxHeldBytes) {
        station().WrErrLog(kErrFieldMissing, l.handler,
                           " " + std::to_string(l.framer.heldBytes()) +
                               " bytes without an end; taken as one message");
        if (auto message = l.framer.flush()) l.queue.push_back({std::move(*message), l.connection});
    }
    // Every arrival restarts the quiet time of what is still held.
    l.quiet->setEnabled(false);
    if (l.framer.holding()) l.quiet->setEnabled(true);
    drain(l);
}

// Messages go out of the queue in arrival order. A branch that waits lets later arrivals run
// inside its wait (the iPass log upload needs its confirmations that way); they take the next
// messages from the same queue, so the order holds.
void ServerLink::drain(Link& l) {
    while (!l.queue.empty()) {
        Link::Queued message = std::move(l.queue.front());
        l.queue.pop_front();
        if (l.twPay) {
            twPayResult(message.text);
        } else {
            // A branch that waits lets later messages run inside it: each is taken with its own
            // connection, and the one before is back when it ends.
            const std::optional<uint64_t> outer = std::exchange(l.handling, message.connection);
            Dispatch(l.id, message.text);
            l.handling = outer;
        }
    }
}

bool ServerLink::ReconnectBeforeSend(TcpSocket& sock, double waitSeconds) {
    if (sock.state() == kSockConnected) return true;
    const auto& s = station().settings();
    const std::string& host = &sock == winsock4_.sock.get() ? s.gEInvoiceIP : s.gServerIP;
    sock.close();
    sock.connect(host, kServerPort);
    station().Delay(waitSeconds);
    return sock.state() == kSockConnected;
}

bool ServerLink::SendServerText(TcpSocket& sock, std::string_view text) {
    const Big5Text wire = Utf8ToBig5(text);
    if (wire.substituted > 0) {
        station().AddList3Debug(" -1 SendServerText " + std::to_string(wire.substituted) +
                                " characters not in Big5");
    }
    return SendWire(sock, wire.bytes, text);
}

bool ServerLink::SendWire(TcpSocket& sock, std::string_view wire, std::string_view text) {
    if (!sock.send(wire)) return false;
    if (sock.bytesToWrite() == 0 || sock.waitForWritten(kWriteOutMs)) return true;
    // The peer reads nothing and the system's buffer stays full: bytes the program still holds
    // are lost to a kill while the sender counts them as sent, or go out long after. The
    // connection is cut so they never go; the message did not go out, and its sender keeps it as
    // it keeps any the link refused.
    Station& st = station();
    const long long left = sock.bytesToWrite();
    sock.abort();
    const std::string where =
        QuotedOutside(sock.remoteHost()) + ":" + std::to_string(sock.remotePort());
    st.AddList3Debug(" -1 SendServerText link to " + where + " cut, nothing written for " +
                     std::to_string(kWriteOutMs) + " ms");
    st.WrErrLog(kErrLinkDown, "SendServerText",
                " link to " + where + " cut: the peer took no more for " +
                    std::to_string(kWriteOutMs) + " ms, " + std::to_string(left) +
                    " bytes never sent");
    if (left >= static_cast<long long>(wire.size())) return false;
    // Part of it had gone: the peer may take it or a piece of it. Written down as uncertain and
    // never sent again.
    st.AddList3Debug(" -5 SendServerText uncertain: " + EscapedOutside(text));
    st.WriteDown(
        -5, "SendServerText",
        " uncertain: partly sent as the link was cut, not sent again: " + EscapedOutside(text));
    return true;
}

bool ServerLink::SendIfConnected(TcpSocket& sock, std::string_view text, std::string_view sender) {
    if (sock.state() == kSockConnected && SendServerText(sock, text)) return true;
    station().WrErrLog(kErrLinkDown, sender, " not sent, link down: " + EscapedOutside(text));
    return false;
}

int ServerLink::Winsock2State() const {
    if (winsock2Peer_ && winsock2Peer_->state() == kSockConnected) return kSockConnected;
    if (winsock2Listener_->isListening()) return kSockListening;
    return kSockClosed;
}

void ServerLink::winsock2Listen(int port) {
    winsock2Port_ = port;
    if (winsock2Peer_) winsock2Peer_->close();
    winsock2Listener_->close();
    if (!winsock2Listener_->listen(winsock2Port_)) {
        station().AddList3Debug(" -1 Winsock2 listen " + std::to_string(winsock2Port_) + " failed");
    }
}

// One peer at a time: the listener stops listening while it carries the accepted connection,
// and the heartbeat listens again once the peer has gone.
void ServerLink::Winsock2_ConnectionRequest(int requestId) {
    auto peer = winsock2Listener_->accept(requestId);
    winsock2Listener_->close();
    if (!peer) return;
    if (winsock2Peer_) winsock2Peer_->close();
    winsock2Peer_ = std::move(peer);
    winsock2Peer_->onData([this](std::string bytes) {
        station().guard("Winsock2_DataArrival", [&] { Winsock2_DataArrival(bytes); });
    });
}

// The listener's peer is heard but never obeyed: any host may connect, so what it sends is read
// as it comes and dropped at once. Nothing is kept and no field list is built, so a peer that
// floods the port costs time in proportion to its bytes and no memory.
void ServerLink::Winsock2_DataArrival(std::string_view) {}

}  // namespace ps
