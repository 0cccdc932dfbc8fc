// The simulated platform itself: the virtual clock, serial lines and in-memory TCP behave like
// the real ones the station is written against.
#include "platform/sim/sim_platform.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "reporting/pay_info_messages.h"
#include "server/server_command.h"
#include "sim/car_park_server.h"

namespace ps {
namespace {

TEST(SimLoop, TimersTickOnTheVirtualClockAndRestartWhenSwitchedOn) {
    SimEventLoop loop;
    auto t = loop.createTimer("Timer2");
    int ticks = 0;
    t->onTick([&] { ++ticks; });
    t->setInterval(1000);
    loop.advance(5000);
    EXPECT_EQ(ticks, 0);  // not enabled
    t->setEnabled(true);
    loop.advance(2500);
    EXPECT_EQ(ticks, 2);
    t->setEnabled(false);
    t->setEnabled(true);  // a fresh interval from here
    loop.advance(900);
    EXPECT_EQ(ticks, 2);
    loop.advance(100);
    EXPECT_EQ(ticks, 3);
    t->setInterval(0);
    loop.advance(10000);
    EXPECT_EQ(ticks, 3);
}

TEST(SimLoop, OneShotSwitchesItselfOffAndDeferredCallsKeepTheirOrder) {
    SimEventLoop loop;
    auto t = loop.createTimer("Timer16");
    std::vector<std::string> order;
    t->onTick([&] {
        t->setEnabled(false);
        order.push_back("tick");
    });
    t->setInterval(10);
    t->setEnabled(true);
    loop.post([&] { order.push_back("a"); });
    loop.post([&] { order.push_back("b"); });
    loop.advance(100);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "tick"}));
}

// A test's kill -9: the killed program's timers never tick again, whatever it asks of them; the
// next start's do, and so do the peers' beside it (the car park goes on). A kill inside a wait
// lets the handlers it came in end first.
TEST(SimLoop, TimersStoppedForGoodTickNoMoreButLaterOnesDo) {
    SimEventLoop loop;
    auto killed = loop.createTimer("Timer1");
    auto waiting = loop.createTimer("Timer9");
    auto peer = loop.createPeerTimer("CarParkServer");
    int killedTicks = 0, waitingTicks = 0, peerTicks = 0;
    peer->onTick([&] { ++peerTicks; });
    peer->setInterval(100);
    peer->setEnabled(true);
    killed->onTick([&] { ++killedTicks; });
    killed->setInterval(100);
    killed->setEnabled(true);
    // A handler that waits: the kill comes in the middle of its wait.
    waiting->onTick([&] {
        ++waitingTicks;
        waiting->setEnabled(false);
        loop.scheduleIn(50, [&] { loop.stopTimersMadeSoFar(); });
        const int before = killedTicks;
        loop.waitUntil(loop.monotonicMs() + 300);
        EXPECT_EQ(killedTicks, before + 3) << "the wait the kill came in ran on as it did";
    });
    waiting->setInterval(1050);
    waiting->setEnabled(true);
    loop.advance(1050);
    ASSERT_EQ(waitingTicks, 1);
    const int atKill = killedTicks;

    auto next = loop.createTimer("Timer1");
    int nextTicks = 0;
    next->onTick([&] { ++nextTicks; });
    next->setInterval(100);
    next->setEnabled(true);
    killed->setEnabled(false);
    killed->setEnabled(true);
    waiting->setInterval(10);
    waiting->setEnabled(true);
    loop.advance(1000);
    EXPECT_EQ(killedTicks, atKill);
    EXPECT_EQ(waitingTicks, 1);
    EXPECT_EQ(nextTicks, 10);
    EXPECT_EQ(peerTicks, loop.monotonicMs() / 100) << "the peer's timer stopped with the station";
}

TEST(SimLoop, FailureInACallbackIsRecordedNotThrown) {
    SimEventLoop loop;
    loop.post([] { throw std::runtime_error("boom"); });
    EXPECT_NO_THROW(loop.processEvents());
    ASSERT_EQ(loop.uncaught().size(), 1u);
}

TEST(SimSerial, BytesBothWaysAndModemLines) {
    SimPlatform p;
    SimSerialDevice& dev = p.serial().plug(3);
    auto port = p.createSerialPort();
    port->setCommPort(3);
    port->setSettings("9600,E,7,1");
    port->setRThreshold(1);
    std::string got;
    port->onReceive([&] { got += port->readAll(); });
    std::vector<SerialLine> lines;
    port->onLineChange([&](SerialLine l) { lines.push_back(l); });
    ASSERT_TRUE(port->open());
    EXPECT_EQ(dev.settings(), "9600,E,7,1");

    port->write(
        "\x02"
        "91\x03");
    EXPECT_EQ(dev.written(),
              "\x02"
              "91\x03");
    dev.send("\x31");
    dev.send("\x32", 50);
    p.loop().advance(10);
    EXPECT_EQ(got, "\x31");
    p.loop().advance(50);
    EXPECT_EQ(got, "\x31\x32");

    dev.setCts(true);
    p.loop().advance(0);
    EXPECT_TRUE(port->cts());
    EXPECT_EQ(lines, (std::vector<SerialLine>{SerialLine::Cts}));
    port->setRts(true);
    EXPECT_TRUE(dev.rts());
}

TEST(SimSerial, PortsWithoutADeviceOrWithBadSettingsDoNotOpen) {
    SimPlatform p;
    auto port = p.createSerialPort();
    port->setCommPort(5);
    EXPECT_FALSE(port->open());
    p.serial().plug(5).setFailOpen(true);
    EXPECT_FALSE(port->open());
    p.serial().plug(6);
    port->setCommPort(6);
    port->setSettings("fast");
    EXPECT_FALSE(port->open());
    port->setSettings("115200,N,8,1");
    EXPECT_TRUE(port->open());
    // A second station-side port cannot take a line that is in use.
    auto other = p.createSerialPort();
    other->setCommPort(6);
    EXPECT_FALSE(other->open());
}

TEST(SimTcp, ConnectSendCloseAndRefuse) {
    SimPlatform p;
    auto listener = p.createTcpListener();
    ASSERT_TRUE(listener->listen(3515));
    std::unique_ptr<TcpSocket> serverSide;
    listener->onConnectionRequest([&](int id) { serverSide = listener->accept(id); });

    auto client = p.createTcpSocket();
    bool connected = false;
    client->onConnected([&] { connected = true; });
    client->connect("127.0.0.1", 3515);
    EXPECT_EQ(client->state(), kSockConnecting);
    p.loop().advance(0);
    EXPECT_TRUE(connected);
    EXPECT_EQ(client->state(), kSockConnected);
    ASSERT_TRUE(serverSide);

    std::string atServer, atClient;
    serverSide->onData([&](std::string b) { atServer += b; });
    client->onData([&](std::string b) { atClient += b; });
    EXPECT_TRUE(client->send("Space?OK"));
    EXPECT_TRUE(serverSide->send("Check"));
    p.loop().advance(0);
    EXPECT_EQ(atServer, "Space?OK");
    EXPECT_EQ(atClient, "Check");

    bool closed = false;
    client->onClosed([&] { closed = true; });
    serverSide->close();
    p.loop().advance(0);
    EXPECT_TRUE(closed);
    EXPECT_EQ(client->state(), kSockClosing);
    EXPECT_FALSE(client->send("lost"));

    auto refused = p.createTcpSocket();
    std::string error;
    refused->onError([&](std::string e) { error = e; });
    refused->connect("127.0.0.1", 9898);
    p.loop().advance(0);
    EXPECT_EQ(refused->state(), kSockError);
    EXPECT_FALSE(error.empty());

    p.net().setUnreachable("10.0.0.9", true);
    auto unreachable = p.createTcpSocket();
    unreachable->connect("10.0.0.9", 3515);
    p.loop().advance(0);
    EXPECT_EQ(unreachable->state(), kSockError);
}

// The peer closes as bytes are on their way: the sender's send succeeded (it cannot know yet),
// the peer never has them, and the network tells whoever watches it what was lost.
TEST(SimTcp, BytesSentAsThePeerClosesAreLostAndTold) {
    SimPlatform p;
    auto listener = p.createTcpListener();
    ASSERT_TRUE(listener->listen(3515));
    std::unique_ptr<TcpSocket> serverSide;
    listener->onConnectionRequest([&](int id) { serverSide = listener->accept(id); });
    auto client = p.createTcpSocket();
    client->connect("127.0.0.1", 3515);
    p.loop().advance(0);
    ASSERT_TRUE(serverSide);
    std::string atServer, lost;
    serverSide->onData([&](std::string b) { atServer += b; });
    p.net().onLost([&](const std::string& b) { lost += b; });
    EXPECT_TRUE(client->send("before"));
    p.loop().advance(0);
    serverSide->close();
    EXPECT_TRUE(client->send("AddPaperCoin?A1?100?OK"));
    p.loop().advance(0);
    EXPECT_EQ(atServer, "before");
    EXPECT_EQ(lost, "AddPaperCoin?A1?100?OK");
    EXPECT_EQ(client->state(), kSockClosing);
}

TEST(SimTcp, LatencyDelaysDelivery) {
    SimPlatform p;
    p.net().setLatency(200);
    auto listener = p.createTcpListener();
    listener->listen(3520);
    std::unique_ptr<TcpSocket> s;
    listener->onConnectionRequest([&](int id) { s = listener->accept(id); });
    auto c = p.createTcpSocket();
    c->connect("127.0.0.1", 3520);
    p.loop().advance(199);
    EXPECT_NE(c->state(), kSockConnected);
    p.loop().advance(1);
    EXPECT_EQ(c->state(), kSockConnected);
}

// The test car park keeps the ETX byte of a message that ended its piece with the message, even
// when the messages were cleared before the ETX came.
TEST(SimCarPark, AnEtxAfterTheMessagesWereClearedBelongsToTheLastMessage) {
    SimPlatform p;
    sim::CarParkServer server(p);
    ASSERT_TRUE(server.listen(3515));
    auto client = p.createTcpSocket();
    client->connect("127.0.0.1", 3515);
    p.loop().advance(0);
    client->send("TW_Pay_RS_Result?x|2?OK");
    p.loop().advance(0);
    server.clearMessages();
    client->send(std::string("\x03") + "Space?OK");
    p.loop().advance(0);
    EXPECT_EQ(server.messagesWithEtx(), std::vector<std::string>{"TW_Pay_RS_Result?x|2?OK"});
    EXPECT_EQ(server.messages(), std::vector<std::string>{"Space?OK"});
}

// The test car park answers a payment report as a car park would: paid only when the report
// leaves nothing owing. A payment closed with 0 paid ("使用現金" or "取消" on the card panel)
// still owes its fee.
TEST(SimCarPark, APaymentReportThatLeavesMoneyOwingIsAnsweredOwing) {
    struct Case {
        const char* what;
        PayMeans means;
        int paid;
        int card;
        bool owes;
        const char* status;
    };
    const Case cases[] = {
        {"cash paid in full", PayMeans::Cash, 120, 0, false, "0"},
        {"cash closed with 0 paid", PayMeans::Cash, 0, 0, true, "1"},
        {"cash paid in part", PayMeans::Cash, 50, 0, true, "1"},
        {"card paid in full", PayMeans::EasyCard, 0, 120, false, "0"},
        {"card closed with 0 paid", PayMeans::EasyCard, 0, 0, true, "1"},
        {"credit card paid in full", PayMeans::CreditCard, 0, 120, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaymentSnapshot s;
        s.id = "P1";
        s.payCode = "1234";
        s.fee = 120;
        s.paidAll = c.paid;
        s.owes = c.owes;
        s.touchCardMoney = c.card;
        s.ccMoney = c.card;
        const std::string answer =
            sim::CarParkServer::payInfoAnswer(SplitFields(LiveReport(c.means, s)));
        EXPECT_EQ(SplitFields(answer).at(0), "RePayInfo");
        EXPECT_EQ(SplitFields(answer).at(1), c.status);
    }
}

}  // namespace
}  // namespace ps
