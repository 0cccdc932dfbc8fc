// The acceptance commands of each device group: what goes out, and when it is held back.
#include <gtest/gtest.h>

#include <algorithm>

#include "cash/cf7000_changer.h"
#include "cash/note_validator.h"
#include "core/conversions.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

// The on and off commands as the cash code is given them; kOff below is the matching off.
const std::string kOn = std::string("\x02") + "91\x03";
const std::string kOff = std::string("\x02") + "92\x03";
const std::string kCoinPorts = "CoinCom=1\nCoinCom2=2\nCoinCom3=3\nCoinCom4=13\n";
const std::string kCounting = "CountPayCoinCom=10\nCountPayCoinCom1=11\nCountPayCoinCom2=12\n";

std::string Hex(std::string_view bytes) {
    return HexToBytes(std::string(bytes));
}

TEST(AcceptanceCommands, TheSettingsScreenHoldsBackOnlySendCom) {
    PortBench b(kCoinPorts + kCounting + "EnCF7000=1\nCF7000Com=17\n", {1, 2, 3, 10, 13, 17});
    b.station().state().gInSettings = true;
    b.station().platform().kiosk().showWindow(StationWindow::Settings, WindowShow::Show);
    // Drops the start-up writes so only the commands below are counted.
    b.clearWrites();
    b.cash().SendCom(kOn);
    b.cash().SendCom2(kOn);
    b.cash().SendCom3(kOn);
    EXPECT_TRUE(b.line(1).writes().empty());
    EXPECT_TRUE(b.line(17).writes().empty());
    EXPECT_EQ(b.line(2).written(), kOn);
    EXPECT_EQ(b.line(10).written(), kOn);
}

TEST(AcceptanceCommands, TheHardwareTestHoldsBackTheOffWhileItRuns) {
    PortBench b(kCoinPorts + kCounting, {1, 2, 3, 10, 13});
    auto& st = b.station().state();
    b.cash().Timer_CheckCoinHD().setEnabled(true);
    // The hold depends on this count: at 5 it holds, and at 1 (below) the off goes out.
    st.gCheckCoinHDCount = 5;
    b.clearWrites();
    b.cash().SendCom(kOff);
    b.cash().SendCom3(kOff);
    b.cash().SendCom2(kOff);
    EXPECT_TRUE(b.line(1).writes().empty());
    EXPECT_TRUE(b.line(10).writes().empty());
    EXPECT_EQ(b.line(2).written(), kOff);
    EXPECT_EQ(b.line(3).written(), kOff);
    EXPECT_EQ(b.line(13).written(), kOff);

    st.gCheckCoinHDCount = 1;
    b.cash().SendCom(kOff);
    b.cash().SendCom3(kOff);
    EXPECT_EQ(b.line(1).written(), kOff);
    EXPECT_EQ(b.line(10).written(), kOff);
}

// The lines are looked at only while a look can change what is credited or paid: an idle station
// sleeps; a payment's "on" brings the looks back at once, and they stop a while after the payment
// has left the screen.
TEST(AcceptanceCommands, TheLinesAreLookedAtOnlyWhileMoneyCanCome) {
    CashSite site;
    SimSerialHub& serial = site.st.platform.serial();
    SerialPort& coinLine = site.cash().MSComm5();
    // Five seconds after the start nothing is looking at the lines.
    site.advance(5000);
    EXPECT_FALSE(serial.looks()) << "idle after the start";
    const auto idleLook = coinLine.foundEmptyAtMs();
    site.advance(5000);
    // The coin line's last empty look has not moved in another five idle seconds.
    EXPECT_EQ(coinLine.foundEmptyAtMs(), idleLook);

    // Taken before the payment, so a look made at once is at or after this time.
    const int64_t feeAt = site.station().loop().monotonicMs();
    site.startPay("StartPay?L1?5?停車費?50?0?1?0?0?t");
    EXPECT_TRUE(serial.looks()) << "the acceptors on";
    EXPECT_GE(coinLine.foundEmptyAtMs(), feeAt) << "a look at once";
    site.coin50->insert(1);
    site.settle();
    // Steps up to 120 seconds, one second at a time, checking that looks continue while the
    // payment stays on screen.
    for (int i = 0; i < 120 && site.cash().PaymentOpenOnScreen(); ++i) {
        EXPECT_TRUE(serial.looks()) << "the payment on the screen";
        site.advance(1000);
    }
    ASSERT_FALSE(site.cash().PaymentOpenOnScreen());
    EXPECT_TRUE(serial.looks()) << "a while after it";
    // Four seconds after the payment leaves, the looks have stopped.
    site.advance(4000);
    EXPECT_FALSE(serial.looks()) << "idle again";
}

TEST(AcceptanceCommands, TokensStopAtTheirCaps) {
    PortBench b(kCoinPorts + "TokenMaxMoney=10\nTokenMaxHour=2\n", {1, 2, 3, 13});
    auto& screen = b.station().screen();
    struct Case {
        const char* money;
        const char* hours;
        bool written;
    };
    // The caps are 10 money and 2 hours. "0","0" is under both, so the on goes out; money 10
    // reaches the money cap; 2 hours reaches the hour cap; an empty money caption with 1 hour
    // still lets the on out.
    for (const Case c : {Case{"0", "0", true}, Case{"10", "0", false}, Case{"5", "2", false},
                         Case{"", "1", true}}) {
        screen["Label74"].setCaption(c.money);
        screen["Lab_Discount"].setCaption(c.hours);
        b.clearWrites();
        b.cash().SendCom2(kOn);
        EXPECT_EQ(!b.line(13).writes().empty(), c.written) << c.money << " " << c.hours;
        b.cash().SendCom2(kOff);
        // The off always goes out, even after an on was held back.
        EXPECT_EQ(b.line(13).writes().back(), kOff);
    }
}

TEST(AcceptanceCommands, CoinChangerFramesAndResendTimer) {
    struct Case {
        const char* enOneDollar;
        const char* onFrame;
    };
    for (const Case c :
         {Case{"0", "0C000E000F1D"}, Case{"1", "0C000F000F1E"}, Case{"2", "0C000E000F1D"}}) {
        PortBench b(std::string("EnCF7000=1\nCF7000Com=17\nEnOneDollar=") + c.enOneDollar + "\n",
                    {17});
        b.clearWrites();
        b.cash().SendCom(kOn);
        EXPECT_EQ(b.line(17).written(), Hex(c.onFrame));
        // The on arms Timer29, the resend timer.
        EXPECT_TRUE(b.cash().cf7000().Timer29().enabled());
        // Every 3 s the on frame again while a payment is in hand and the changer has not said
        // "開啟"; once it has, the repeat stops.
        auto onFrames = [&] {
            const auto& w = b.line(17).writes();
            return std::count(w.begin(), w.end(), Hex(c.onFrame));
        };
        Control& state = b.station().screen()["Label36"];
        Control& input = b.station().screen()["Lab_InPut"];
        state.setCaption("關閉");
        input.setCaption("");
        b.st.loop().advance(3000);
        // With no payment in hand (Lab_InPut empty), three seconds bring no resend, yet the timer
        // stays armed.
        EXPECT_EQ(onFrames(), 1);
        EXPECT_TRUE(b.cash().cf7000().Timer29().enabled());
        input.setCaption("1234");
        b.st.loop().advance(6000);
        // With input "1234", six seconds add two frames: 1 + 2 = 3.
        EXPECT_EQ(onFrames(), 3);
        state.setCaption("開啟");
        b.st.loop().advance(3000);
        EXPECT_EQ(onFrames(), 3);
        // Once the state reads "開啟" no frame follows, and the timer is off.
        EXPECT_FALSE(b.cash().cf7000().Timer29().enabled());
        b.cash().SendCom(kOff);
        // The changer's off frame, after which the timer stays off.
        EXPECT_EQ(b.line(17).writes().back(), Hex("0C0000000F0F"));
        EXPECT_FALSE(b.cash().cf7000().Timer29().enabled());
    }
}

TEST(AcceptanceCommands, CloseCoinAndPaperReachesEveryGroupAndReloadsTheCountdown) {
    PortBench b(kCoinPorts + "EnCF7000=1\nCF7000Com=17\nCoinTime=45\n", {1, 2, 3, 13, 17});
    b.clearWrites();
    b.cash().CloseCoinAndPaper();
    EXPECT_TRUE(b.cash().mCoinStop);
    // The countdown is reloaded from CoinTime=45.
    EXPECT_EQ(b.station().state().gCoinTimeLeft, 45);
    // The 10-dollar acceptor and the changer share SendCom, so each gets the command twice.
    EXPECT_EQ(b.line(1).writes(), (std::vector<std::string>{kOff, kOff}));
    // The changer gets two writes as well, from the same shared SendCom.
    EXPECT_EQ(b.line(17).writes().size(), 2u);
    EXPECT_EQ(b.line(2).writes(), std::vector<std::string>{kOff});
    EXPECT_EQ(b.line(13).writes(), std::vector<std::string>{kOff});

    b.clearWrites();
    b.cash().StartCheckCoinHD();
    EXPECT_EQ(b.line(1).writes(), (std::vector<std::string>{kOn, kOn}));
    EXPECT_EQ(b.line(3).writes(), std::vector<std::string>{kOn});
}

TEST(AcceptanceCommands, FramedNoteValidatorAlternatesItsControlByte) {
    PortBench b("OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=0\nCUN_Param0=1\n", {8});
    // Two frames at start-up toggled the sequence flag twice, leaving it false.
    EXPECT_FALSE(b.cash().noteValidator().mPaperCoinSeq);  // the start-up sent two frames
    b.clearWrites();
    b.cash().SendCom3(kOff);
    b.cash().SendCom3(kOff);
    // Two identical offs differ in their control byte and checksum, so the byte alternates per
    // frame.
    EXPECT_EQ(b.line(8).writes(),
              (std::vector<std::string>{Hex("0208100009000311"), Hex("0208110009000310")}));

    // "On" opens the channels the amount due allows: 450 due opens 100, 200 and 500.
    auto& screen = b.station().screen();
    screen["Lab_NeedPay2"].setCaption("500");
    screen["Lab_Pay"].setCaption("50");
    b.clearWrites();
    b.cash().SendCom3(kOn);
    EXPECT_EQ(b.line(8).written(), Hex("0208100709000316"));
}

TEST(AcceptanceCommands, IctNoteValidatorGetsTwoBytesApart) {
    PortBench b("OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n", {8});
    // Records when each write happens, to measure the gap between bytes.
    std::vector<std::pair<int64_t, std::string>> seen;
    b.line(8).onWrite(
        [&](const std::string& bytes) { seen.emplace_back(b.st.loop().monotonicMs(), bytes); });
    b.cash().SendCom3(kOn);
    b.cash().SendCom3(kOff);
    // On and off are two single-byte writes each, four in all.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].second, "\x02");
    EXPECT_EQ(seen[1].second, "\x3E");
    EXPECT_EQ(seen[2].second, "\x02");
    EXPECT_EQ(seen[3].second, "\x5E");
    // The second byte of each command comes at least 200 ms after the first.
    EXPECT_GE(seen[1].first - seen[0].first, 200);
    EXPECT_GE(seen[3].first - seen[2].first, 200);
}

}  // namespace
}  // namespace ps::test
