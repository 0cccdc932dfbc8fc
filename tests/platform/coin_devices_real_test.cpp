// The coin devices on the real platform: the CF7000 changer simulator and a serial coin acceptor
// on pseudo-terminals named in [Ports], and the NRI validator's library named in [Libraries],
// loaded with dlopen, whose coin comes back from a thread of its own through the program's
// PostMessageA.
// The tests named DISABLED_ pay and report to the car park's port 3515: ctest runs them in a
// network namespace of their own (cash.CoinDevicesReal), where no other program takes the money.
#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "cash/cash.h"
#include "cash/text_report.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "sim/cf7000_changer_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/pty/pty_device_line.h"
#include "station/command_tables.h"
#include "station/kiosk_window.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

constexpr const char* kStartPay = "StartPay?1234?125?停車費?40?0?1?0?0?2026/01/01 06:00:00";

// A station on the Qt platform with the start-up steps its coin devices need: settings, the
// changer frames, the serial devices, the window procedure and the validator's library.
struct RealStation {
    TempDir dir;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Station> station;
    QWidget mainScreen;  // the window the coin messages are for

    RealStation(const std::string& clientIni, const std::string& platformIni) {
        WriteBig5(dir.path() / "Client.ini",
                  "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nCoinTime=30\n" + clientIni);
        std::ofstream(dir.path() / "Platform.ini") << platformIni;
        platform = MakeQtPlatform(dir.path());
        station = std::make_unique<Station>(*platform, dir.path());
        mainScreen.setObjectName("frmMain");
        mainScreen.show();
        Station& s = *station;
        s.LoadSettings();
        s.tables().BuildCF7000Poll();
        s.tables().BuildCF7000AcceptFrame();
        s.tables().BuildCF7000StopFrame();
        s.devices().OpenSerialDevices();
        s.kiosk().ReplaceWindowProcedure();
        s.kiosk().StartNRICoinValidator();
        // The start-up's end: coins the validator posts before it wait for it.
        s.cash().StationReady();
    }
    ~RealStation() {
        if (station->settings().gEnNRI != 0) platform->coinMachine().closepaymentmanager();
    }
    EventLoop& loop() { return platform->loop(); }
    std::string caption(const char* name) { return station->screen()[name].caption(); }
};

TEST(CoinDevicesReal, DISABLED_TheChangerOnAPseudoTerminalTakesACoin) {
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    sim::Cf7000Changer changer(line);
    changer.setTube(1, 20);
    RealStation s("EnCF7000=1\nCF7000Com=9\n", "[Ports]\nCOM9=" + line.slavePath() + "\n");
    ASSERT_TRUE(s.station->cash().MSComm17().isOpen());

    s.station->cash().StartPay(SplitFields(kStartPay));
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.caption("Label36") == "開啟"; }));
    // The first confirmation asks for the tubes.
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.station->state().gCoinTube[1] == 21; }));
    ASSERT_TRUE(changer.insert(1));
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.caption("Lab_NeedPay") == "30"; }));
    EXPECT_EQ(s.caption("Lab_Pay"), "10");
    EXPECT_EQ(s.station->state().gCoinTube[1], 22);
    EXPECT_GT(changer.polls(), 0);
}

// Random bytes on the 50-dollar acceptor's line during a payment, at about 960 bytes a second:
// noise is never money. The line errors are logged, the line is found faulty once and its
// acceptor switched off; a coin report that comes whole after the noise is credited again.
TEST(CoinDevicesReal, DISABLED_NoiseOnTheAcceptorsLineIsNeverCredited) {
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    sim::CoinAcceptor acceptor(line, 50);
    RealStation s("CoinCom2=9\n", "[Ports]\nCOM9=" + line.slavePath() + "\n");
    ASSERT_TRUE(s.station->cash().MSComm5().isOpen());
    std::filesystem::create_directories(s.dir.path() / "Log");  // the start-up's folder

    s.station->cash().StartPay(SplitFields(kStartPay));
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return acceptor.accepting(); }));
    std::mt19937 rng(41);
    constexpr int kPieces = 500;  // ten bytes every 10 ms for five seconds
    for (int i = 0; i < kPieces; ++i) {
        std::string noise(10, '\0');
        for (char& c : noise) c = static_cast<char>(rng() & 0xFF);
        line.send(noise, i * 10);
    }
    // The noise is written from this loop, late when the loop is loaded: the coin comes a while
    // after its last piece, not after the time it was meant for.
    bool noiseDone = false;
    line.after(kPieces * 10, [&] { noiseDone = true; });
    ASSERT_TRUE(WaitFor(
        s.loop(), [&] { return noiseDone; }, kPieces * 10 + 30000));
    // The coin comes 200 ms past the line's quiet spell after its last noise: it is money again
    // soon after the spell, not only after a long wait.
    RunFor(s.loop(), kLineRecoverQuietMs + 200);
    EXPECT_EQ(s.caption("Lab_Pay"), "0");
    EXPECT_EQ(s.caption("Lab_NeedPay"), "40");
    EXPECT_FALSE(acceptor.accepting()) << "the faulty line's acceptor is switched off";
    const auto log = [&] { return ReadBig5(ErrorLogPath(s.dir.path(), s.loop().now())); };
    auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(log(), "line fault: MSComm5"), 1) << log();
    EXPECT_LE(count(log(), "line error, not a coin report"), 3) << log();

    // The line is quiet again: a whole coin report is money as before.
    line.send("CA1\r");
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.caption("Lab_Pay") == "50"; })) << log();
    EXPECT_EQ(count(log(), "line good again"), 1) << log();
}

// Two coins reported while the station is busy (its loop does not run for 150 ms) wait in the
// line and reach it in one read on a real serial line: both are credited.
TEST(CoinDevicesReal, DISABLED_TwoReportsInOneReadAreBothCredited) {
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    sim::CoinAcceptor acceptor(line, 50);
    RealStation s("CoinCom2=9\n", "[Ports]\nCOM9=" + line.slavePath() + "\n");
    ASSERT_TRUE(s.station->cash().MSComm5().isOpen());
    std::filesystem::create_directories(s.dir.path() / "Log");

    s.station->cash().StartPay(SplitFields("StartPay?1235?125?停車費?150?0?1?0?0?t"));
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return acceptor.accepting(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    line.send("CA1\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    line.send("CA1\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.caption("Lab_Pay") == "100"; }))
        << s.caption("Lab_Pay");
    EXPECT_EQ(s.caption("Lab_NeedPay"), "50");
}

// Fee 30 paid with a 50-dollar coin on a CF7000 whose 10-dollar tube holds one coin: the changer
// is asked for that one coin, pays it, and the 10 it cannot pay is written down, never reported
// as paid.
TEST(CoinDevicesReal, DISABLED_AChangerWithAShortTubePaysWhatItHoldsAndTheRestIsWrittenDown) {
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    sim::Cf7000Changer changer(line);
    changer.setTube(1, 1);
    RealStation s("EnCF7000=1\nCF7000Com=9\n", "[Ports]\nCOM9=" + line.slavePath() + "\n");
    ASSERT_TRUE(s.station->cash().MSComm17().isOpen());
    std::filesystem::create_directories(s.dir.path() / "Log");

    s.station->cash().StartPay(SplitFields("StartPay?1236?125?停車費?30?0?1?0?0?t"));
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.caption("Label36") == "開啟"; }));
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.station->state().gCoinTube[1] == 2; }));
    ASSERT_TRUE(changer.insert(2));
    const auto log = [&] { return ReadBig5(ErrorLogPath(s.dir.path(), s.loop().now())); };
    ASSERT_TRUE(WaitFor(
        s.loop(), [&] { return log().find("AddCoinLog7000?") != std::string::npos; }, 20000))
        << log();
    EXPECT_EQ(changer.amountPaid(), 10);
    for (const auto& p : changer.payouts()) EXPECT_EQ(p.asked, p.paid) << "asked for too many";
    EXPECT_NE(log().find("AddCoinLog7000?0?10?0?0?20?1236"), std::string::npos) << log();
    EXPECT_NE(log().find("asked 20 paid 10 short 10"), std::string::npos) << log();
}

TEST(CoinDevicesReal, DISABLED_TheValidatorsLibraryIsLoadedAndItsCoinFromAnotherThreadIsCredited) {
    RealStation s("EnNRI=1\n",
                  std::string("[Libraries]\npaymentmanager=") + FAKE_PAYMENT_MANAGER + "\n");
    EXPECT_EQ(s.caption("Label36"), "成功");
    EXPECT_EQ(s.caption("Label71(0)"), "2");
    EXPECT_EQ(s.caption("Label71(1)"), "4");

    s.station->cash().StartPay(SplitFields(kStartPay));
    EXPECT_EQ(s.station->state().gNRICoinState, "Start_Coin");
    ASSERT_TRUE(WaitFor(s.loop(), [&] { return s.caption("Lab_Pay") == "10"; }));
    EXPECT_EQ(s.caption("Lab_NeedPay"), "30");
}

struct LibraryCase {
    const char* what;
    std::string platformIni;
    const char* logged;
};

class CoinLibraryNotFitted : public testing::TestWithParam<LibraryCase> {};

TEST_P(CoinLibraryNotFitted, FailsOnceWithOneLogLine) {
    const auto& c = GetParam();
    testing::internal::CaptureStderr();
    {
        RealStation s("EnNRI=1\n", c.platformIni);
        EXPECT_EQ(s.caption("Label36"), "失敗");
        s.station->cash().SendCom(kAcceptOn);
        EXPECT_EQ(s.caption("Label36"), "異常");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("coin validator library", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_NE(err.find(c.logged), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Libraries, CoinLibraryNotFitted,
                         testing::Values(LibraryCase{"no key", "[Ports]\n", "not named"},
                                         LibraryCase{"missing file",
                                                     "[Libraries]\nPaymentManager=no/such/lib.so\n",
                                                     "not loaded"},
                                         LibraryCase{"a function missing",
                                                     std::string("[Libraries]\nPaymentManager=") +
                                                         FAKE_PAYMENT_MANAGER_BAD + "\n",
                                                     "lacks"}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (auto& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace ps::test
