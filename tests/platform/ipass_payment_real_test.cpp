// An iPass payment on the real platform: the simulated reader and the credit-card terminal on
// pseudo-terminals, the authentication program named in Platform.ini, the car park on 3515. The
// fee starts the iPass payment by itself; the card is charged once, reported once, and its row
// is in IPass.db; a result the terminal sends unasked is acknowledged and not credited.
//
// Named DISABLED_: it takes the car park's port, so ctest runs it in a network namespace of its
// own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <gtest/gtest.h>

#include "core/error_log.h"
#include "ipass/ipass.h"
#include "platform/database.h"
#include "platform/real_station.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/ipass_reader_sim.h"
#include "sim/pty/pty_device_line.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

TEST(RealIPassPayment, DISABLED_TheFeeStartsTheCardPaymentChargedAndReportedOnce) {
    sim::PtyDeviceLine readerLine, terminalLine;
    ASSERT_TRUE(readerLine.ok() && terminalLine.ok());
    sim::IPassReader reader(readerLine);
    sim::CreditCardTerminal terminal(terminalLine);
    RealStation rs;
    rs.write("[Ports]\nCOM5=" + readerLine.slavePath() + "\nCOM6=" + terminalLine.slavePath() +
                 "\n[Libraries]\nIPassAuthTool=" IPASS_AUTH_SIM "\n",
             "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nIPassCom=5\nCCCom=6\nCoinTime=60\n"
             "ParkName=中山停車場\n");
    std::ofstream(rs.dir.path() / "IPassSignOn.key") << "0123456789ABCDEF\n";
    rs.start(true);
    Station& st = *rs.station;
    EventLoop& loop = rs.platform->loop();
    CarParkServer& server = *rs.server;
    server.on("CheckIPassBLUser", [](const auto&) {
        return std::vector<std::string>{CarParkServer::command("IPassBLUserRespone", {"0"})};
    });
    server.on("PayInfoIPass",
              [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    ASSERT_TRUE(WaitFor(
        loop, [&] { return st.screen()["Label77"].caption() == "正常"; }, 30000))
        << st.screen()["Label77"].caption();

    server.send(CarParkServer::command(
        "StartPay", {"P77", "61", "停車費", "100", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    ASSERT_TRUE(WaitFor(loop, [&] { return st.ipass().Timer18().enabled(); }));
    reader.card().id = "A1B2C3D4";
    ASSERT_TRUE(WaitFor(
        loop, [&] { return rs.count("PayInfoIPass") > 0; }, 20000));
    EXPECT_EQ(server.messagesStartingWith("PayInfoIPass"),
              std::vector<std::string>{"PayInfoIPass?P77?0?0?0?1?0?一卡通1?100?OK"});
    EXPECT_EQ(reader.card().balance, 400);
    RunFor(loop, 3000);
    EXPECT_EQ(rs.count("PayInfoIPass"), 1u);
    EXPECT_EQ(reader.count("0207"), 1);
    std::string why;
    auto db = OpenSqliteDatabase(rs.dir.path() / "IPass.db", why);
    ASSERT_TRUE(db) << why;
    const auto rows = db->query("SELECT UserID,InitBalance,TranAmount,TranBalance FROM IPassLog");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(DbText((*rows)[0][0]), "P77");
    EXPECT_EQ(DbNumber((*rows)[0][2]), 100);

    // A result nobody asked for: the pair goes back, nothing is credited or reported.
    terminal.sendResult(150);
    ASSERT_TRUE(WaitFor(loop, [&] { return terminal.acknowledgements() >= 1; }));
    RunFor(loop, 500);
    EXPECT_EQ(rs.count("PayInfoCCC"), 0u);
    EXPECT_EQ(st.state().gCCPayMoney, 0);
    const std::string log = ReadBig5(ErrorLogPath(rs.dir.path(), loop.now()));
    EXPECT_NE(log.find("result not credited (no sale request outstanding)"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace ps::test
