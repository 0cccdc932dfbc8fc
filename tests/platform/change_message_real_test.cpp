// The change message of a payment whose report goes by ReSend, on the real platform: the coin
// acceptor and the two change hoppers on pseudo-terminals, the car park on 3515. Fee 30 with a
// 50-dollar coin; the car park's link goes as the payment closes, while the hoppers pay 20, and
// comes back later: the car park gets the stored report, then "AddCoinLog?20" once.
//
// Named DISABLED_: it takes the car park's port, so ctest runs it in a network namespace of its
// own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/real_station.h"
#include "reporting/reporting.h"
#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/pty/pty_device_line.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

TEST(RealChangeMessage, DISABLED_KeptWhileTheLinkIsCutAndSentOnceAfterTheReport) {
    sim::PtyDeviceLine coinLine, tenLine, fiveLine;
    ASSERT_TRUE(coinLine.ok() && tenLine.ok() && fiveLine.ok());
    sim::CoinAcceptor acceptor(coinLine, 50);
    sim::ChangeHopper hopper10(tenLine, 10), hopper5(fiveLine, 5);
    RealStation rs;
    rs.write("[Ports]\nCOM2=" + coinLine.slavePath() + "\nCOM7=" + tenLine.slavePath() +
                 "\nCOM16=" + fiveLine.slavePath() + "\n",
             "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nCoinTime=60\nCoinCom2=2\n"
             "OpenPayCoin=1\nPayCoinCom=7\nOpenPayCoin5=1\nPayCoinCom5=16\n");
    rs.start(true);
    Station& st = *rs.station;
    EventLoop& loop = rs.platform->loop();
    CarParkServer& server = *rs.server;
    server.on("PayInfo",
              [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });

    server.send(CarParkServer::command(
        "StartPay", {"R1", "125", "停車費", "30", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    ASSERT_TRUE(WaitFor(
        loop, [&] { return acceptor.accepting(); }, 20000));
    ASSERT_TRUE(acceptor.insert(1) == 1);
    ASSERT_TRUE(WaitFor(
        loop, [&] { return st.screen()["Lab_Pay"].caption() == "50"; }, 10000));
    // The link goes as the payment closes: the hoppers pay while it is down.
    server.refuse();
    server.dropConnections();
    ASSERT_TRUE(WaitFor(
        loop, [&] { return hopper10.amountPaid() == 20; }, 20000));
    RunFor(loop, 6000);
    EXPECT_EQ(rs.count("AddCoinLog"), 0u);
    EXPECT_EQ(rs.count("PayInfo"), 0u);

    // The link comes back: the heartbeat replays the report, then the change message.
    ASSERT_TRUE(server.listen(3515));
    ASSERT_TRUE(WaitFor(
        loop, [&] { return rs.count("AddCoinLog") > 0; }, 40000));
    RunFor(loop, 12000);
    EXPECT_EQ(server.messagesStartingWith("AddCoinLog"),
              std::vector<std::string>{"AddCoinLog?20?R1?0?繳費1?OK"});
    const auto& all = server.messages();
    const auto report = std::find_if(all.begin(), all.end(), [](const std::string& m) {
        return m.starts_with("PayInfo2?R1?") || m.starts_with("PayInfo?R1?");
    });
    const auto change = std::find(all.begin(), all.end(), "AddCoinLog?20?R1?0?繳費1?OK");
    ASSERT_NE(report, all.end());
    EXPECT_LT(report, change) << "the change message went before the report";
    EXPECT_TRUE(st.reporting().StoredReports().empty());
}

}  // namespace
}  // namespace ps::test
