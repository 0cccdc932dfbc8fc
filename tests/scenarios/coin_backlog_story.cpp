// Story: a payment of 30 that took nothing is killed, and its time runs out while the station is
// down; the acceptor it switched on stays on. A driver drops twenty 50-dollar coins, 0.15 s
// apart, as the station starts; that start is killed 1.2 s in, with some of the coins read, and
// the station starts again. The coins the killed start read and those that queued on the line
// since reach the new start together, far more than a live read ever holds: every one of them is
// told to the car park and written down as the stopped payment's money, none taken for a line
// that never went quiet.
#include <gtest/gtest.h>

#include <regex>

#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

TEST(CoinBacklogStory, CoinsQueuedAcrossAKilledStartAreAllMoney) {
    CashSite site;
    TempDir disk;
    // A pseudo-terminal keeps what the acceptor sends while no station has its line open.
    site.line(2).keepWhileClosed(true);
    site.startPay("StartPay?K2?30?停車費?30?0?1?0?0?t");
    site.advance(3000);
    ASSERT_TRUE(site.coin50->accepting());
    const fs::path first = disk.path() / "first";
    CopyDiskImage(site.station().home(), first);
    CutOffKilled(site.st);
    site.advance(40000);

    // The start waits for the car park; the coins drop from its first moment on.
    int taken = 0;
    for (int i = 0; i < 20; ++i)
        site.st.loop().scheduleIn(i * 150, [&] { taken += site.coin50->insert(1) * 50; });
    const fs::path second = disk.path() / "second";
    bool killed = false;
    site.st.loop().scheduleIn(1200, [&] {
        CopyDiskImage(first, second);
        CutOffKilled(site.st);
        killed = true;
    });
    site.st.station.reset();
    site.st.station = std::make_unique<Station>(site.st.platform, first);
    site.st->Form_Load();
    ASSERT_TRUE(killed) << "the start was over before the kill";
    const std::string handedOver = ReadBig5(second / "PayOpen");
    RestartOnImage(site.st, second);
    site.advance(40000);
    site.settle();

    ASSERT_EQ(taken, 1000) << "the acceptor took every coin";
    const std::string errors = ReadBig5(ErrorLogPath(second, site.st.loop().now()));
    EXPECT_EQ(errors.find("line error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("never went quiet"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("coin with no payment open"), std::string::npos) << errors;
    // Told to the car park, or kept in the error log when the same message went within its second.
    int kept = 0;
    const std::regex notSent("not sent[^:\r\n]*: AddInsertCoinLog\\d?\\?K2\\?(\\d+)\\?");
    for (std::sregex_iterator it(errors.begin(), errors.end(), notSent), end; it != end; ++it)
        kept += std::stoi((*it)[1]);
    EXPECT_EQ(site.coinLogTotal() + kept, 1000) << "every coin taken is told\n" << errors;
    EXPECT_LE(site.sent("PayInfo").size(), 1u);
    EXPECT_EQ(ReadBig5(second / "PayOpen"), "") << "a payment left open";
}

}  // namespace
}  // namespace ps::test
