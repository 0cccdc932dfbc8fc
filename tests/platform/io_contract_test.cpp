// One contract, two machines: the same cases run on the simulated platform and on the real Qt
// one (loopback TCP, a pseudo-terminal for the serial line). Every handler of the station may
// wait, and whatever arrives meanwhile (the next data on the same connection, the next bytes on
// the same port, a timer's tick, a connection request) is handled inside that wait, each byte
// once and in order, the way the car park's row confirmations reach an iPass log upload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_tcp_listener.h"
#include "platform/qt_wait.h"
#include "platform/sim/sim_platform.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::WaitFor;

constexpr int kCom = 4;

// The simulated machine: the device end of the serial line is a plugged simulated device.
class SimMachine {
  public:
    Platform& platform() { return p_; }
    EventLoop& loop() { return p_.loop(); }
    std::unique_ptr<SerialPort> serialPort() {
        device_ = &p_.serial().plug(kCom);
        auto port = p_.createSerialPort();
        port->setCommPort(kCom);
        return port;
    }
    void deviceSends(const std::string& bytes) { device_->send(bytes); }
    // The station does nothing with the serial line for ms (the system stopped it), and the
    // device does `meanwhile` halfway through.
    void stationBusy(int64_t ms, const std::function<void()>& meanwhile) {
        device_->stallReader(true);
        test::RunFor(loop(), ms / 2);
        meanwhile();
        test::RunFor(loop(), ms - ms / 2);
        device_->stallReader(false);
    }
    // The system stops the station for ms (a long sync): it runs nothing at all, and the device
    // sends each piece `every` ms after the last meanwhile.
    void stationStopped(int64_t ms, const std::vector<std::string>& pieces, int64_t every) {
        for (size_t i = 0; i < pieces.size(); ++i)
            device_->send(pieces[i], static_cast<int64_t>(i + 1) * every);
        p_.loop().stall(ms);
    }
    // Listens on a port of the in-memory network; the port, or -1.
    int listen(TcpListener& l) { return l.listen(3520) ? 3520 : -1; }
    // The system's buffer for the socket's connection is full from now on.
    void fillSystemBuffer(TcpSocket& s) {
        p_.net().holdWrites(s, [](std::string_view) { return true; });
    }
    static constexpr size_t kMoreThanTheSystemTakes = 64;

  private:
    SimPlatform p_;
    SimSerialDevice* device_ = nullptr;
};

// The real machine: the serial port opens the slave of a pseudo-terminal whose master end the
// test holds as the device; sockets go over loopback on a port the system chooses.
class QtMachine {
  public:
    QtMachine() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0) {
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
            std::ofstream(dir_.path() / "Platform.ini")
                << "[Ports]\nCOM" << kCom << "=" << ::ttyname(slave_) << "\n";
        }
        p_ = MakeQtPlatform(dir_.path(), QtPlatformOptions{"127.0.0.1"});
    }
    ~QtMachine() {
        p_.reset();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    Platform& platform() { return *p_; }
    EventLoop& loop() { return p_->loop(); }
    std::unique_ptr<SerialPort> serialPort() {
        EXPECT_GE(master_, 0) << "no pseudo-terminal";
        auto port = p_->createSerialPort();
        port->setCommPort(kCom);
        return port;
    }
    void deviceSends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The loop does not run for ms, as when the system stops the station.
    void stationBusy(int64_t ms, const std::function<void()>& meanwhile) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms / 2));
        meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms - ms / 2));
    }
    void stationStopped(int64_t ms, const std::vector<std::string>& pieces, int64_t every) {
        for (const auto& piece : pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(every));
            deviceSends(piece);
        }
        const auto left = ms - static_cast<int64_t>(pieces.size()) * every;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(left, 0)));
    }
    int listen(TcpListener& l) {
        return l.listen(0) ? dynamic_cast<QtTcpListener&>(l).localPort() : -1;
    }
    // A peer that reads nothing while no event runs: the system's buffers for the connection
    // (a few megabytes on loopback) fill with a send larger than they are.
    void fillSystemBuffer(TcpSocket&) {}
    static constexpr size_t kMoreThanTheSystemTakes = size_t{48} << 20;

  private:
    test::TempDir dir_;
    int master_ = -1, slave_ = -1;
    std::unique_ptr<Platform> p_;
};

template <class Machine>
class IoContract : public testing::Test {
  protected:
    Machine m;
    EventLoop& loop() { return m.loop(); }

    // A wait inside a handler, as the station's Delay loops wait for a reply: true when the
    // condition came about inside it.
    bool waitInside(const std::function<bool()>& done) { return WaitFor(loop(), done, 4000); }

    // A serial port whose receive handler takes everything, keeping the port's last look before
    // each read.
    struct WatchedPort {
        std::unique_ptr<SerialPort> port;
        std::string received;
        std::optional<int64_t> emptyBeforeRead;
        int reads = 0;  // that took bytes
    };
    std::unique_ptr<WatchedPort> watchedPort() {
        auto w = std::make_unique<WatchedPort>();
        w->port = m.serialPort();
        w->port->setRThreshold(1);
        w->port->onReceive([w = w.get()] {
            w->emptyBeforeRead = w->port->foundEmptyAtMs();
            const std::string bytes = w->port->readAll();
            w->reads += !bytes.empty();
            w->received += bytes;
        });
        return w;
    }

    // A listener and a client connected to it; the accepted end in `served`.
    void connectPair(TcpListener& listener, TcpSocket& client, std::unique_ptr<TcpSocket>& served) {
        listener.onConnectionRequest([&](int id) { served = listener.accept(id); });
        const int port = m.listen(listener);
        ASSERT_GT(port, 0);
        client.connect("127.0.0.1", port);
        ASSERT_TRUE(WaitFor(loop(), [&] { return served && client.state() == kSockConnected; }));
    }
    // The same, the three ends in one; served is null when the pair did not connect.
    struct Pair {
        std::unique_ptr<TcpListener> listener;
        std::unique_ptr<TcpSocket> client;
        std::unique_ptr<TcpSocket> served;
    };
    Pair connected() {
        Pair p{m.platform().createTcpListener(), m.platform().createTcpSocket(), nullptr};
        connectPair(*p.listener, *p.client, p.served);
        return p;
    }
};

using Machines = testing::Types<SimMachine, QtMachine>;
class MachineNames {
  public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimMachine> ? "Simulated" : "Qt";
    }
};
TYPED_TEST_SUITE(IoContract, Machines, MachineNames);

// The order handlers were entered and left, and how deep they nested.
struct Nesting {
    std::vector<std::string> order;
    int depth = 0, deepest = 0;
    void enter(const std::string& what) {
        order.push_back("in " + what);
        deepest = std::max(deepest, ++depth);
    }
    void leave(const std::string& what) {
        order.push_back("out " + what);
        --depth;
    }
    // in 0, in 1, ... in n-1, out n-1, ... out 0: each arrival handled inside the last one's wait.
    static std::vector<std::string> nested(const std::vector<std::string>& names) {
        std::vector<std::string> o;
        for (const auto& n : names) o.push_back("in " + n);
        for (auto it = names.rbegin(); it != names.rend(); ++it) o.push_back("out " + *it);
        return o;
    }
};

const std::vector<std::string> kPieces = {
    "RevIPassSuccess?2024/03/05 10:00:00?OK", "RevIPassSuccess?2024/03/05 11:00:00?OK",
    std::string("\x02\x00\xff\x80\x03", 5), "RevIPassSuccess?2024/03/05 12:00:00?OK"};

size_t LengthOfFirst(size_t n) {
    return std::accumulate(kPieces.begin(), kPieces.begin() + static_cast<long>(n), size_t{0},
                           [](size_t sum, const std::string& p) { return sum + p.size(); });
}

// Each data handler makes the peer send the next piece and waits for it; the piece is handled
// by a nested call inside that wait. Then the peer's last bytes and its close arrive inside the
// innermost wait, the bytes ahead of the close.
TYPED_TEST(IoContract, TcpDataArrivingWhileItsHandlerWaitsIsHandledInsideTheWait) {
    auto [listener, client, served] = this->connected();
    ASSERT_TRUE(served);

    std::string received;
    size_t sent = 1;
    bool closed = false;
    std::vector<bool> waitsMet;
    Nesting nesting;
    int arrivals = 0;
    served->onClosed([&] { closed = true; });
    served->onData([&](std::string bytes) {
        received += bytes;
        const std::string me = std::to_string(arrivals++);
        nesting.enter(me);
        if (received.size() == LengthOfFirst(sent)) {
            if (sent < kPieces.size()) {
                ASSERT_TRUE(client->send(kPieces[sent++]));
                waitsMet.push_back(
                    this->waitInside([&] { return received.size() >= LengthOfFirst(sent); }));
            } else {
                ASSERT_TRUE(client->send("bye"));
                client->close();
                waitsMet.push_back(this->waitInside([&] { return closed; }));
            }
        }
        nesting.leave(me);
    });
    ASSERT_TRUE(client->send(kPieces[0]));
    ASSERT_TRUE(WaitFor(this->loop(), [&] { return closed; }));

    EXPECT_EQ(received, std::accumulate(kPieces.begin(), kPieces.end(), std::string()) + "bye")
        << "every byte once, in order";
    EXPECT_EQ(waitsMet, std::vector<bool>(kPieces.size(), true));
    EXPECT_EQ(nesting.deepest, static_cast<int>(kPieces.size()) + 1);
    EXPECT_EQ(nesting.order, Nesting::nested({"0", "1", "2", "3", "4"}));
    EXPECT_EQ(served->state(), kSockClosing);
}

// The receive handler reads what is buffered, makes the device send its next piece and waits
// for it; the bytes are handed to a nested call inside that wait.
TYPED_TEST(IoContract, SerialBytesArrivingWhileTheReceiveHandlerWaitsAreHandledInsideTheWait) {
    auto port = this->m.serialPort();
    port->setRThreshold(1);
    std::string received;
    size_t sent = 1;
    std::vector<bool> waitsMet;
    Nesting nesting;
    int arrivals = 0;
    port->onReceive([&] {
        received += port->readAll();
        const std::string me = std::to_string(arrivals++);
        nesting.enter(me);
        if (received.size() == LengthOfFirst(sent) && sent < kPieces.size()) {
            this->m.deviceSends(kPieces[sent++]);
            waitsMet.push_back(
                this->waitInside([&] { return received.size() >= LengthOfFirst(sent); }));
        }
        nesting.leave(me);
    });
    ASSERT_TRUE(port->open());
    this->m.deviceSends(kPieces[0]);
    ASSERT_TRUE(WaitFor(this->loop(), [&] { return received.size() >= LengthOfFirst(sent); }));
    ASSERT_TRUE(WaitFor(this->loop(), [&] { return nesting.depth == 0; }));

    EXPECT_EQ(received, std::accumulate(kPieces.begin(), kPieces.end(), std::string()))
        << "every byte once, in order";
    EXPECT_EQ(waitsMet, std::vector<bool>(kPieces.size() - 1, true));
    EXPECT_EQ(nesting.order, Nesting::nested({"0", "1", "2", "3"}));
    EXPECT_EQ(port->inBufferCount(), 0u);
}

// The port looks whether anything waits unread while the station runs and wants looks: bytes
// read after a quiet spell came after its last look. A station the system stopped for a while did
// not look meanwhile: what waited through the stop may have come at any time since before it.
TYPED_TEST(IoContract, ASerialPortFoundTheLineEmptyBeforeWhatItReads) {
    EventLoop& loop = this->loop();
    this->m.platform().setSerialLooks(true);
    auto watched = this->watchedPort();
    SerialPort* port = watched->port.get();
    const std::string& received = watched->received;
    const std::optional<int64_t>& emptyBeforeRead = watched->emptyBeforeRead;
    ASSERT_TRUE(port->open());
    // Looks, recent ones, while the line is quiet.
    auto lookedLately = [&] {
        const auto e = port->foundEmptyAtMs();
        return e && *e >= loop.monotonicMs() - 4 * kSerialLookMs;
    };
    ASSERT_TRUE(WaitFor(loop, lookedLately));

    const int64_t lookBeforeSend = *port->foundEmptyAtMs();
    const int64_t sentAt = loop.monotonicMs();
    this->m.deviceSends("CA1\r");
    ASSERT_TRUE(WaitFor(loop, [&] { return received == "CA1\r"; }));
    ASSERT_TRUE(emptyBeforeRead);
    EXPECT_GE(*emptyBeforeRead, lookBeforeSend);
    EXPECT_LE(*emptyBeforeRead, sentAt);

    ASSERT_TRUE(WaitFor(loop, lookedLately));
    const int64_t busyFrom = loop.monotonicMs();
    this->m.stationBusy(300, [&] { this->m.deviceSends("CA1\rCA1\r"); });
    ASSERT_TRUE(WaitFor(loop, [&] { return received.size() == 12; }));
    EXPECT_LE(*emptyBeforeRead, busyFrom) << "a look while the station was stopped";
    EXPECT_GE(*emptyBeforeRead, busyFrom - 4 * kSerialLookMs);
    EXPECT_GE(loop.monotonicMs() - *emptyBeforeRead, 300);
}

// What the device sent while the system had stopped the station (a long sync of its disk) waits
// for it in the system, and the station's first read once it runs again takes it all: pieces the
// device sent apart are one read, as they would be had the station been busy.
TYPED_TEST(IoContract, WhatTheDeviceSentWhileTheStationWasStoppedIsOneRead) {
    auto watched = this->watchedPort();
    ASSERT_TRUE(watched->port->open());
    test::RunFor(this->loop(), 2 * kSerialLookMs);
    this->m.stationStopped(300, {"CA1\r", "CA1\r", "CA1\r"}, 50);
    ASSERT_TRUE(WaitFor(this->loop(), [&] { return watched->received.size() == 12; }));
    EXPECT_EQ(watched->received, "CA1\rCA1\rCA1\r");
    EXPECT_EQ(watched->reads, 1);
}

// A port looks as it opens, and then only while the station wants looks: at once as they go on,
// then every kSerialLookMs. While they are off it keeps the last look it made, however old: what
// it reads meanwhile may have come at any time since.
TYPED_TEST(IoContract, ASerialPortLooksOnlyWhileTheStationWantsLooks) {
    EventLoop& loop = this->loop();
    auto watched = this->watchedPort();
    SerialPort* port = watched->port.get();
    const std::string& received = watched->received;
    const std::optional<int64_t>& emptyBeforeRead = watched->emptyBeforeRead;
    const int64_t openedAt = loop.monotonicMs();
    ASSERT_TRUE(port->open());
    const auto atOpen = port->foundEmptyAtMs();
    ASSERT_TRUE(atOpen) << "a look as it opens";
    EXPECT_GE(*atOpen, openedAt);
    test::RunFor(loop, 4 * kSerialLookMs);
    EXPECT_EQ(port->foundEmptyAtMs(), atOpen) << "no looks while none are wanted";

    const int64_t onAt = loop.monotonicMs();
    this->m.platform().setSerialLooks(true);
    ASSERT_TRUE(port->foundEmptyAtMs());
    EXPECT_GE(*port->foundEmptyAtMs(), onAt) << "a look at once";
    ASSERT_TRUE(WaitFor(loop, [&] { return *port->foundEmptyAtMs() >= onAt + kSerialLookMs; }))
        << "then every kSerialLookMs";

    this->m.platform().setSerialLooks(false);
    const int64_t offAt = loop.monotonicMs();
    const auto lastLook = port->foundEmptyAtMs();
    EXPECT_LE(*lastLook, offAt);
    test::RunFor(loop, 4 * kSerialLookMs);
    EXPECT_EQ(port->foundEmptyAtMs(), lastLook) << "no looks once they are off";
    this->m.deviceSends("CA1\r");
    ASSERT_TRUE(WaitFor(loop, [&] { return received == "CA1\r"; }));
    EXPECT_EQ(emptyBeforeRead, lastLook) << "read with the looks off: the last look made";
}

// Another timer ticks inside a waiting deferred call, and a timer's own next tick comes round
// while its tick waits (a tick that must not be re-entered switches its timer off first).
TYPED_TEST(IoContract, TimersTickInsideAWaitTheirOwnNextTickToo) {
    EventLoop& loop = this->loop();
    int otherTicks = 0;
    auto other = loop.createTimer("Timer_Other");
    other->onTick([&] { ++otherTicks; });
    other->setInterval(20);
    other->setEnabled(true);
    bool otherTickedInside = false;
    bool postedDone = false;
    loop.post([&] {
        otherTickedInside = this->waitInside([&] { return otherTicks >= 2; });
        postedDone = true;
    });
    ASSERT_TRUE(WaitFor(loop, [&] { return postedDone; }));
    EXPECT_TRUE(otherTickedInside);
    other->setEnabled(false);

    Nesting nesting;
    int ticks = 0;
    bool nextTickInside = false;
    auto self = loop.createTimer("Timer_Self");
    self->onTick([&] {
        const std::string me = std::to_string(++ticks);
        nesting.enter(me);
        if (ticks == 1) {
            nextTickInside = this->waitInside([&] { return ticks >= 2; });
        } else {
            self->setEnabled(false);
        }
        nesting.leave(me);
    });
    self->setInterval(20);
    self->setEnabled(true);
    ASSERT_TRUE(WaitFor(loop, [&] { return ticks >= 2 && nesting.depth == 0; }));
    test::RunFor(loop, 100);
    EXPECT_TRUE(nextTickInside);
    EXPECT_EQ(ticks, 2) << "switched off inside its tick, the timer stays quiet";
    EXPECT_EQ(nesting.order, Nesting::nested({"1", "2"}));
}

// A connection request is offered inside a waiting handler, also inside the wait of the request
// handler itself; each request is accepted by its own id and carries its own client's bytes.
TYPED_TEST(IoContract, ListenerOffersConnectionsInsideAWait) {
    auto listener = this->m.platform().createTcpListener();
    const int port = this->m.listen(*listener);
    ASSERT_GT(port, 0);
    auto first = this->m.platform().createTcpSocket();
    auto second = this->m.platform().createTcpSocket();
    std::vector<std::unique_ptr<TcpSocket>> served;
    std::vector<std::string> data(2);
    Nesting nesting;
    bool secondInside = false;
    int requests = 0;
    listener->onConnectionRequest([&](int id) {
        const std::string me = std::to_string(id);
        nesting.enter(me);
        if (++requests == 1) {
            // The second client calls while this request is still being handled.
            second->connect("127.0.0.1", port);
            secondInside = this->waitInside([&] { return served.size() == 1; });
        }
        auto sock = listener->accept(id);
        ASSERT_TRUE(sock) << "request " << id << " is accepted by its id";
        EXPECT_EQ(listener->accept(id), nullptr) << "a request is accepted once";
        std::string& into = data[served.size()];
        sock->onData([&into](std::string b) { into += b; });
        served.push_back(std::move(sock));
        nesting.leave(me);
    });

    bool acceptedInside = false;
    bool postedDone = false;
    this->loop().post([&] {
        first->connect("127.0.0.1", port);
        acceptedInside = this->waitInside([&] { return served.size() == 2; });
        postedDone = true;
    });
    ASSERT_TRUE(WaitFor(this->loop(), [&] { return postedDone; }));
    EXPECT_TRUE(acceptedInside);
    EXPECT_TRUE(secondInside);
    EXPECT_EQ(nesting.order, Nesting::nested({"1", "2"}));
    ASSERT_EQ(served.size(), 2u);
    ASSERT_TRUE(WaitFor(this->loop(), [&] {
        return first->state() == kSockConnected && second->state() == kSockConnected;
    }));
    EXPECT_TRUE(first->send("from the first"));
    EXPECT_TRUE(second->send("from the second"));
    ASSERT_TRUE(WaitFor(this->loop(), [&] { return !data[0].empty() && !data[1].empty(); }));
    // The nested request was accepted first, so it holds the second client.
    EXPECT_EQ(data[0], "from the second");
    EXPECT_EQ(data[1], "from the first");
}

// A message counts as sent once the system holds its bytes: a send hands them over before it
// returns, so a kill right after it loses none; the journal may let the message go then.
TYPED_TEST(IoContract, ASendIsWithTheSystemWhenItReturns) {
    auto [listener, client, served] = this->connected();
    ASSERT_TRUE(served);
    std::string received;
    served->onData([&](std::string b) { received += b; });

    const std::string change = "AddCoinLog?20?H1?0?OK";
    ASSERT_TRUE(client->send(change));
    EXPECT_EQ(client->bytesToWrite(), 0) << "still in the program, lost to a kill";
    EXPECT_TRUE(client->waitForWritten(0));
    ASSERT_TRUE(WaitFor(this->loop(), [&] { return received.size() >= change.size(); }));
    EXPECT_EQ(received, change);
}

// A peer that reads nothing fills the system's buffer: the program holds the rest and says so,
// a wait for the system runs out, and an abort drops what the program held: the peer gets what
// the system had taken, then the close, never the rest.
TYPED_TEST(IoContract, WhatTheSystemCannotTakeIsHeldAndAnAbortLosesIt) {
    auto [listener, client, served] = this->connected();
    ASSERT_TRUE(served);
    size_t received = 0;
    bool closed = false;
    served->onData([&](std::string b) { received += b.size(); });
    served->onClosed([&] { closed = true; });

    this->m.fillSystemBuffer(*client);
    const std::string big(TypeParam::kMoreThanTheSystemTakes, 'x');
    ASSERT_TRUE(client->send(big));
    const long long held = client->bytesToWrite();
    EXPECT_GT(held, 0);
    EXPECT_FALSE(client->waitForWritten(100));
    EXPECT_EQ(client->bytesToWrite(), held) << "the peer read nothing in the wait";
    client->abort();
    EXPECT_EQ(client->state(), kSockClosed);
    EXPECT_EQ(client->bytesToWrite(), 0);
    ASSERT_TRUE(WaitFor(
        this->loop(), [&] { return closed; }, 20000));
    EXPECT_EQ(received, big.size() - static_cast<size_t>(held));
}

}  // namespace
}  // namespace ps
