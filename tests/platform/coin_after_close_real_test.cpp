// A coin the 50-dollar acceptor takes as the close's "off" goes out, on the real platform: the
// acceptor and the change hoppers on pseudo-terminals, the car park on 3515. Fee 5 paid with a
// 50-dollar coin; a second 50 already in the acceptor is reported 80 ms after the "off". It is
// none of the payment's money: the hoppers pay it back as change of its own, with its own change
// report; a site without a payout device writes it down as owed under its payment, once.
//
// Named DISABLED_: it takes the car park's port, so ctest runs it in a network namespace of its
// own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <gtest/gtest.h>

#include "core/error_log.h"
#include "platform/real_station.h"
#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/pty/pty_device_line.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

struct LateCoinCase {
    const char* what;
    bool hoppers;
    std::vector<std::string> change;  // the change reports the car park gets
    int paidOut;
    const char* writtenDown;  // the error log's line of money owed, or none
};

TEST(RealCoinAfterClose, DISABLED_ACoinAsTheClosesOffGoesOutIsPaidBackOrWrittenDownOnce) {
    const LateCoinCase cases[] = {
        {"hoppers pay it back",
         true,
         {"AddCoinLog?40?P1?5?繳費1?OK", "AddCoinLog?50?P1?0?繳費1?OK"},
         95,
         nullptr},
        {"no payout device",
         false,
         {},  // no change message at all where no payout device is fitted
         0,
         "change not paid: P1 asked 50 paid 0 short 50"},
    };
    for (const LateCoinCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim::PtyDeviceLine coinLine, tenLine, fiveLine;
        ASSERT_TRUE(coinLine.ok() && tenLine.ok() && fiveLine.ok());
        sim::CoinAcceptor acceptor(coinLine, 50);
        sim::ChangeHopper ten(tenLine, 10), five(fiveLine, 5);
        std::string ports = "[Ports]\nCOM2=" + coinLine.slavePath() + "\n";
        std::string client =
            "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nCoinTime=30\nCoinCom2=2\n";
        if (c.hoppers) {
            ports += "COM7=" + tenLine.slavePath() + "\nCOM16=" + fiveLine.slavePath() + "\n";
            client += "OpenPayCoin=1\nPayCoinCom=7\nOpenPayCoin5=1\nPayCoinCom5=16\n";
        }
        RealStation rs;
        rs.write(ports, client);
        rs.start(true);
        EventLoop& loop = rs.platform->loop();
        CarParkServer& server = *rs.server;
        server.on("PayInfo",
                  [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });

        bool opened = false, dropped = false;
        acceptor.onAccepting([&](bool on) {
            if (on) opened = true;
            if (on || !opened || dropped) return;
            dropped = true;
            coinLine.send("CA1\r", 80);
        });
        server.send(CarParkServer::command(
            "StartPay", {"P1", "61", "停車費", "5", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
        ASSERT_TRUE(WaitFor(
            loop, [&] { return acceptor.accepting(); }, 10000));
        ASSERT_EQ(acceptor.insert(1), 1);
        ASSERT_TRUE(WaitFor(
            loop,
            [&] {
                return rs.count("AddInsertCoinLog?P1?50?") >= 2 &&
                       rs.count("AddCoinLog") >= c.change.size();
            },
            30000))
            << rs.count("AddCoinLog");
        RunFor(loop, 3000);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(server.messagesStartingWith("AddCoinLog"), c.change);
        EXPECT_EQ(rs.count("AddInsertCoinLog?P1?50?"), 2u) << "both coins are told to the car park";
        EXPECT_EQ(ten.amountPaid() + five.amountPaid(), c.paidOut);
        const std::string log = ReadBig5(ErrorLogPath(rs.dir.path(), loop.now()));
        EXPECT_NE(log.find("coin after acceptance off, not credited: P1 50元"), std::string::npos)
            << log;
        const std::string owed = "change not paid: P1 asked 50";
        size_t lines = 0;
        for (size_t at = log.find(owed); at != std::string::npos; at = log.find(owed, at + 1))
            ++lines;
        EXPECT_EQ(lines, c.writtenDown ? 1u : 0u) << log;
        if (c.writtenDown) {
            EXPECT_NE(log.find(c.writtenDown), std::string::npos) << log;
        }
        EXPECT_EQ(ReadBig5(rs.dir.path() / "PayOpen"), "") << "a payment left open";
    }
}

}  // namespace
}  // namespace ps::test
