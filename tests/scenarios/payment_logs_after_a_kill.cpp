// Story: a driver pays part of a fee of 120 in cash (coins, or a note) and asks the EasyCard for
// the rest; the station is killed with the deduct at the reader. Its start writes the payment down
// as unfinished. The payment logs hold one line per coin or note credited, so a reader that adds
// up their 元 finds exactly the money taken: the unfinished payment is in the error log only.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/easycard_reader_sim.h"
#include "sim/note_validator_sim.h"
#include "station/payment_logs.h"
#include "support/case_name.h"
#include "support/link_fixture.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;
using Op = sim::EasyCardReader::Op;

constexpr int kNoteCom = 8;
constexpr int kReaderCom = 9;

// The sum of the amounts ("<n>元") of a payment log.
int YuanIn(const std::string& log) {
    static const std::regex amount("(\\d+)元");
    int total = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), amount);
         it != std::sregex_iterator(); ++it)
        total += std::stoi((*it)[1].str());
    return total;
}

struct CashBesideDeduct {
    const char* story;
    int coins;  // 50 coins
    int note;   // a note of this value, or none
};

class PaymentLogsAfterAKill : public testing::TestWithParam<CashBesideDeduct> {};

// Coins of 50 (COM2), the 10-dollar change hopper (COM7), a note validator (COM8) and the EasyCard
// reader (COM9), fitted before the start; the car park answers the blacklist query and acknowledges
// every report.
struct CashAndEasyCardSite {
    LinkStation st{
        "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nCoinCom2=2\nOpenPayCoin=1\n"
        "PayCoinCom=7\nOpenPaperCoin=1\n"
        "PaperCoinCom=8\nIsICTPaper=1\nEMCom=9\nForceIPass=0\nEMDeviceID=54321\n"
        "CoinTime=120\n"};
    sim::CoinAcceptor coin50{st.platform.serial().plug(2), st.loop(), 50};
    sim::ChangeHopper hopper10{st.platform.serial().plug(7), st.loop(), 10};
    sim::IctValidator notes{st.platform.serial().plug(kNoteCom)};
    sim::EasyCardReader reader{st.platform.serial().plug(kReaderCom)};

    CashAndEasyCardSite() {
        st.server.on("CheckEMBLUser",
                     [](const auto&) { return std::vector<std::string>{"EMBLUserRespone?0"}; });
        for (const char* report : {"PayInfoIPass", "PayInfo"})
            st.server.on(report, [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        st.server.on("PayInfo2",
                     [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
        st.start();
        advance(3000);
    }
    void advance(int64_t ms) { st.loop().advance(ms); }
};

TEST_P(PaymentLogsAfterAKill, AddUpToTheMoneyTaken) {
    const CashBesideDeduct& c = GetParam();
    CashAndEasyCardSite site;
    ASSERT_EQ(site.st.label("Label81").caption(), "正常");
    auto& reader = site.reader;

    TempDir disk;
    const fs::path image = disk.path() / "image";
    bool atTheReader = false;
    reader.onRequest([&](Op op, const std::string&) {
        if (op != Op::Deduct || std::exchange(atTheReader, true)) return;
        CopyDiskImage(site.st.dir.path(), image);  // killed with the deduct at the reader
    });
    sim::EasyCardReader::Answer silent;
    silent.silent = true;
    silent.debit = false;
    reader.setDefault(Op::Deduct, silent);
    sim::EasyCardReader::Card card;
    card.setBalance(500);
    card.setNumber("0123456789ABCD");
    reader.placeCard(card);

    site.st.server.send("ShowMessage?開始繳費");
    site.advance(200);
    site.st.server.send(sim::CarParkServer::command(
        "StartPay", {"P9", "61", "停車費", "120", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    site.advance(1500);
    for (int i = 0; i < c.coins; ++i) {
        site.coin50.insert(1);
        site.advance(1500);
    }
    if (c.note) {
        for (int i = 0; i < 100 && !site.notes.enabled(); ++i) site.advance(100);
        ASSERT_TRUE(site.notes.insert(c.note));
        site.advance(3000);
    }
    const int taken = 50 * c.coins + c.note;
    ASSERT_EQ(site.st.label("Lab_NeedPay").caption(), std::to_string(120 - taken));
    site.st.station->ui().frm_Touch().Command5_Click();
    for (int i = 0; i < 300 && !atTheReader; ++i) site.advance(50);
    ASSERT_TRUE(atTheReader) << "the deduct never reached the reader";
    CutOffKilled(site.st);
    RestartOnImage(site.st, image);
    site.advance(40000);

    const auto now = site.st.loop().now();
    const std::string errors = ReadBig5(ErrorLogPath(image, now));
    ASSERT_NE(errors.find("unfinished payment: P9 fee 120 paid " + std::to_string(taken)),
              std::string::npos)
        << errors;
    const std::string coinLog = ReadBig5(PaymentLogPath(image, "", now));
    const std::string noteLog = ReadBig5(PaymentLogPath(image, "Paper_", now));
    EXPECT_EQ(YuanIn(coinLog), 50 * c.coins) << coinLog;
    EXPECT_EQ(YuanIn(noteLog), c.note) << noteLog;
}

INSTANTIATE_TEST_SUITE_P(Restart, PaymentLogsAfterAKill,
                         testing::Values(CashBesideDeduct{"one coin", 1, 0},
                                         CashBesideDeduct{"two coins", 2, 0},
                                         CashBesideDeduct{"a note", 0, 100}),
                         [](const auto& info) { return CaseName(info.param.story); });

}  // namespace
}  // namespace ps::test
