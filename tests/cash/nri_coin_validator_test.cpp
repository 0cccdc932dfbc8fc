// The NRI coin validator on its simulated library: coins credited to the tubes' account, the
// payment closed and its change paid through the library, the tube counts, coins the library
// reports while acceptance is off recorded instead of dropped, a coin on disk from the library's
// own call through a kill at any moment after it, and the library never called after its close.
#include "cash/nri_coin_validator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "station/kiosk_window.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

struct NriTest : testing::Test {
    SimCoinMachine& lib() { return site.st.platform.coinMachine(); }
    CashSite site{
        CashSiteOptions{.extraIni = "EnNRI=1\nShowCoinInfo=1\n", .serialAcceptors = false}};
    void SetUp() override {
        site.st->kiosk().ShowMainScreen();
        site.advance(500);
    }
    void openPayment(int fee) {
        site.startPay("StartPay?1234?125?停車費?" + std::to_string(fee) +
                      "?0?1?0?0?2026/01/01 06:00:00");
        site.advance(100);
    }
    std::vector<std::string> calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& j : site.st.platform.kiosk().journal())
            if (j.starts_with(prefix)) out.push_back(j);
        return out;
    }
};

TEST_F(NriTest, ACoinIsCreditedToTheTubes) {
    openPayment(40);
    ASSERT_EQ(site.st->state().gNRICoinState, "Start_Coin");
    lib().insertCoin(1000);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "30");
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?1234?10?錢管?繳費1?OK"});
}

TEST_F(NriTest, AFiftyForFortyClosesThePaymentAndPaysTenThroughTheLibrary) {
    openPayment(40);
    lib().insertCoin(5000);
    site.settle();
    site.advance(1000);
    EXPECT_EQ(site.label("Label36").caption(), "關閉");
    EXPECT_FALSE(calls("setpaymentmanager 0 1 1 0").empty());  // acceptance off
    EXPECT_EQ(site.st->state().gNRICoinState, "Payout_Coin");
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_EQ(lib().payouts(), std::vector<int32_t>{1000});
    EXPECT_EQ(calls("setpaymentmanager 1 "),
              std::vector<std::string>{"setpaymentmanager 1 0 1000 0"});
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?0?0?0?10?1234?繳費1?OK"});
}

TEST_F(NriTest, ChangeTheLibraryDidNotPayIsShort) {
    lib().setPayFromTubes(true);
    lib().setTube(3, 0);
    lib().setTube(6, 0);
    lib().setTube(5, 1);
    openPayment(40);
    lib().insertCoin(5000);
    site.settle();
    site.advance(1000);
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?0?0?0?5?1234?繳費1?OK"});
    EXPECT_NE(site.errorLog().find("short 5"), std::string::npos);
    EXPECT_NE(site.label("Lab_Message").caption().find("找零不足5元"), std::string::npos);
}

// The library's payout holds the station while the coins go out: killed there, the new start
// cannot know what went and says so, once; it never writes the change down as not paid.
TEST_F(NriTest, AStationKilledInsideThePayoutLeavesTheChangeUncertainNeverShort) {
    TempDir disk;
    const auto image = disk.path() / "image";
    openPayment(40);
    lib().onPayout([&] {
        CopyDiskImage(site.st->home(), image);
        lib().onPayout({});
    });
    lib().insertCoin(5000);
    site.settle();
    site.advance(1000);
    ASSERT_EQ(lib().payouts(), std::vector<int32_t>{1000});

    CutOffKilled(site.st);
    RestartOnImage(site.st, image);
    site.advance(5000);
    const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_NE(log.find("uncertain: change payout for payment 1234 (pay code 1234), amount 10, "
                       "paid by the NRI validator's library, not known whether it went out"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(log.find("short 10"), std::string::npos) << log;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The library counted the coin before it posted it; the post only queues it. A station killed at
// once after the post, between the payment's journal taking it and its own record's mark, or after
// its credit, has the coin on record once: credited to the payment the restart takes back.
TEST(NriCoinThroughAKill, IsCreditedOnceWhereverTheKillFalls) {
    enum class Kill { AtThePost, BeforeItsMark, AfterItsCredit };
    for (const Kill kill : {Kill::AtThePost, Kill::BeforeItsMark, Kill::AfterItsCredit}) {
        SCOPED_TRACE(static_cast<int>(kill));
        CashSite site{
            CashSiteOptions{.extraIni = "EnNRI=1\nShowCoinInfo=1\n", .serialAcceptors = false}};
        SimCoinMachine& lib = site.st.platform.coinMachine();
        site.st->kiosk().ShowMainScreen();
        site.advance(500);
        site.startPay("StartPay?1234?125?停車費?40?0?1?0?0?2026/01/01 06:00:00");
        site.advance(100);
        TempDir disk;
        const auto image = disk.path() / "image";
        // Killed: the disk as it stands, and the station reaches nobody from then on.
        bool copied = false;
        auto copy = [&] {
            if (copied) return;
            CopyDiskImage(site.st->home(), image);
            CutOffKilled(site.st);
            copied = true;
        };
        if (kill == Kill::AtThePost) lib.onPosted(copy);
        // The payment's journal has the coin's record written, not yet synced: the coin's own
        // record is not yet marked.
        ScopedBeforeSyncHook hook(
            [&](const std::filesystem::path& file, uint64_t, std::string_view bytes) {
                if (kill == Kill::BeforeItsMark && file.filename() == "PayOpen" &&
                    bytes.starts_with("#raw?"))
                    copy();
            });
        lib.insertCoin(1000);
        if (kill != Kill::AtThePost) site.advance(1000);
        if (kill == Kill::AfterItsCredit) copy();
        ASSERT_TRUE(copied);

        RestartOnImage(site.st, image);
        site.st->kiosk().ShowMainScreen();
        site.advance(3000);
        EXPECT_EQ(site.label("Lab_ID").caption(), "1234");
        EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
        EXPECT_EQ(site.sent("AddInsertCoinLog"),
                  std::vector<std::string>{"AddInsertCoinLog?1234?10?錢管?繳費1?OK"});
        EXPECT_EQ(site.coinLogTotal(), 10) << ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    }
}

// A coin the validator took while the station waited in the library's blocking payout, the
// station killed before its loop took the message: the payment is closed, so the coin is written
// down as one after acceptance off, once, and credited to nobody.
TEST_F(NriTest, ACoinPostedInThePayoutOfAKilledStationIsWrittenDownOnce) {
    TempDir disk;
    const auto image = disk.path() / "image";
    openPayment(40);
    lib().onPayout([&] {
        lib().insertCoin(1000);
        CopyDiskImage(site.st->home(), image);
        CutOffKilled(site.st);
        lib().onPayout({});
    });
    lib().insertCoin(5000);
    site.settle();
    site.advance(1000);
    ASSERT_EQ(lib().payouts(), std::vector<int32_t>{1000});

    RestartOnImage(site.st, image);
    site.st->kiosk().ShowMainScreen();
    site.advance(5000);
    const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(Occurrences(log, "not credited: 1234 10元"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "NRI coins the library posted to a stopped station"), 1u) << log;
    EXPECT_EQ(site.coinLogTotal(), 50 + 10) << "the payment's 50, the coin after it written down";

    // A third start finds nothing more of it.
    const auto again = disk.path() / "again";
    CopyDiskImage(site.st->home(), again);
    CutOffKilled(site.st);
    RestartOnImage(site.st, again);
    site.st->kiosk().ShowMainScreen();
    site.advance(5000);
    EXPECT_EQ(
        Occurrences(ReadBig5(ErrorLogPath(again, site.st.loop().now())), "not credited: 1234 10元"),
        1u);
}

// The library is told off before its close and never called after it: an operator's exit in the
// hardware test, and a fee served in the exit's own wait after the close.
TEST(NriLibraryAtTheExit, IsToldOffBeforeItsCloseAndNeverCalledAfter) {
    enum class Exit { InTheHardwareTest, FeeInTheExitsWait };
    for (const Exit exit : {Exit::InTheHardwareTest, Exit::FeeInTheExitsWait}) {
        SCOPED_TRACE(static_cast<int>(exit));
        CashSite site{
            CashSiteOptions{.extraIni = "EnNRI=1\nShowCoinInfo=1\n", .serialAcceptors = false}};
        site.st->kiosk().ShowMainScreen();
        site.advance(500);
        if (exit == Exit::InTheHardwareTest) {
            site.cash().StartHardwareTest();
            site.advance(500);
            ASSERT_TRUE(site.st.platform.coinMachine().accepting());
        } else {
            site.st.loop().scheduleIn(300, [&] {
                site.startPay("StartPay?1234?125?停車費?40?0?1?0?0?2026/01/01 06:00:00");
            });
        }
        site.st.platform.kiosk().clearJournal();
        site.station().Form_Unload();
        site.advance(3000);
        std::vector<std::string> calls;
        for (const auto& j : site.st.platform.kiosk().journal())
            if (j.find("paymentmanager") != std::string::npos) calls.push_back(j);
        const auto close = std::find(calls.begin(), calls.end(), "closepaymentmanager");
        ASSERT_NE(close, calls.end());
        EXPECT_EQ(close + 1, calls.end()) << "called after its close: " << *(close + 1);
        EXPECT_FALSE(site.st.platform.coinMachine().accepting()) << "left on at its close";
    }
}

TEST_F(NriTest, TubeCountsAddTheTwoTenDollarTubes) {
    struct Case {
        int32_t tube3, tube6;
        int total;
    };
    // Each count is 16-bit as the library gives it (a negative one as it comes); the sum of the
    // two is not cut to 16 bits.
    const Case cases[] = {
        {12, 7, 19}, {20000, 20000, 40000}, {32767, 32767, 65534}, {-1, 5, 4}, {65536 + 3, 4, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tube3) + " + " + std::to_string(c.tube6));
        lib().setTube(5, 4);
        lib().setTube(3, c.tube3);
        lib().setTube(6, c.tube6);
        lib().setTube(1, 2);
        site.cash().NRI_GetCoinCount();
        EXPECT_EQ(site.label("Label71(0)").caption(), "4");
        EXPECT_EQ(site.label("Label71(1)").caption(), std::to_string(c.total));
        EXPECT_EQ(site.label("Label71(2)").caption(), "2");
        EXPECT_EQ(site.st->state().gCoinTube[1], c.total);
    }
}

TEST_F(NriTest, ACoinOutsideAcceptanceIsRecordedNotCredited) {
    openPayment(40);
    site.cash().SendCom(kAcceptOff);
    ASSERT_EQ(site.st->state().gNRICoinState, "Stop_Coin");
    lib().insertCoin(1000);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "0");
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?1234?10?錢管?繳費1?OK"});
    EXPECT_NE(site.errorLog().find("coin after acceptance off"), std::string::npos);
    EXPECT_NE(site.payLog().find("1234\t10元"), std::string::npos);

    // On the settings screen the validator is being refilled: nothing is recorded.
    site.st->state().gInSettings = true;
    site.st->platform().kiosk().showWindow(StationWindow::Settings, WindowShow::Show);
    lib().insertCoin(1000);
    site.advance(1000);
    EXPECT_EQ(site.sent("AddInsertCoinLog").size(), 1u);
}

}  // namespace
}  // namespace ps::test
