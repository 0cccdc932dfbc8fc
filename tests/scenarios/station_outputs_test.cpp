// The LED sign of free spaces, the gate pulse, the low-tube coin warning and the door alarm on
// the contact's CTS line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cash/cash.h"
#include "core/conversions.h"
#include "settings/settings_screen.h"
#include "support/link_fixture.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

struct Outputs : ::testing::Test {
    LinkStation st{"[Client]\n5CoinMin=5\n10CoinMin=10"};
    void SetUp() override {
        st.start();
        st.label("Label57").setCaption("50");  // no keep-alives in the way
        st.loop().advance(100);
        st.server.clearMessages();
    }
    SimSerialDevice& plug(int n, SerialPort& port) {
        auto& device = st.platform.serial().plug(n);
        port.setCommPort(n);
        EXPECT_TRUE(port.open());
        return device;
    }
};

TEST_F(Outputs, LedSignShowsTheFreeCountAsDigitBytes) {
    auto& led = plug(7, st.link().MSComm_CarLED());
    st.link().mLEDFrame = {0x6D, 0x6D, 0, 0, 0, 0, 0x7F, 0, 0};  // as the start-up builds it
    const std::pair<const char*, const char*> cases[] = {
        {"7",
         "6D6D00000007"
         "7F0000"},
        {"42",
         "6D6D00000402"
         "7F0000"},
        {"150",
         "6D6D00000909"
         "7F0000"},
        {"-3",
         "6D6D00000000"
         "7F0000"},
        {"",
         "6D6D00000000"
         "7F0000"},
        {"99",
         "6D6D00000909"
         "7F0000"},
    };
    for (const auto& [count, frame] : cases) {
        st.label("Label57").setCaption(count);
        led.clearWrites();
        st.link().ShowSpaceOnCarLED();
        ASSERT_EQ(led.writes().size(), 1u) << count;
        EXPECT_EQ(BytesToHex(led.writes()[0]), frame) << count;
    }
    // The server's SpaceData drives it.
    led.clearWrites();
    st.server.send("SpaceData?100?30?68?OK");
    st.loop().advance(50);
    ASSERT_EQ(led.writes().size(), 1u);
    EXPECT_EQ(BytesToHex(led.writes()[0]), "6D6D000000027F0000");
}

TEST_F(Outputs, ClosedPortsDoNothingAndDoNotWait) {
    st.link().mLEDFrame = {0x6D, 0x6D, 0, 1, 2, 3, 0x7F, 0, 0};
    st.label("Label57").setCaption("42");
    st.link().ShowSpaceOnCarLED();
    EXPECT_EQ(st.link().mLEDFrame[4], 2);
    const int64_t before = st.loop().monotonicMs();
    st.link().PulseGateRTS();
    EXPECT_EQ(st.loop().monotonicMs(), before);
}

TEST_F(Outputs, OpenDoorPulsesTheGateForOneSecondAndSaysGoodbye) {
    auto& gate = plug(6, st.link().MSComm6());
    // The housekeeping's 0.2 s note-validator wait inside the pulse would stretch what is
    // measured here.
    st->ui().Timer3().setEnabled(false);
    st.link().MSComm6().setRts(true);
    st.server.send("OpenDoor?OK");
    st.loop().advance(2000);
    const auto& h = gate.rtsHistory();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_FALSE(h[1].second);
    EXPECT_TRUE(h[2].second);
    EXPECT_GE(h[2].first - h[1].first, 1000);
    EXPECT_LT(h[2].first - h[1].first, 1100);
}

TEST_F(Outputs, CoinWarningGoesOnceForALowTubeAndIsLoggedWhenTheLinkIsDown) {
    auto& tube = st->state().gCoinTube;
    tube = {5, 10, 0, 0};
    st.link().SendCoinWarning();
    EXPECT_TRUE(st.server.messages().empty());
    tube[0] = 4;
    st.link().SendCoinWarning();
    st.loop().advance(60000);
    st.link().SendCoinWarning();  // a minute later, still in the hold
    st.loop().advance(10);
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"SendCoinWarning?OK"});
    // The hold of ten minutes counts down a minute a tick.
    EXPECT_EQ(st->cash().mCoinWarnHold, 9);
    EXPECT_TRUE(st->cash().mCoinWarnSent);

    // Not sent: written to the error log and tried again at the next report.
    st->cash().mCoinWarnSent = false;
    st.platform.net().setUnreachable("127.0.0.1", true);
    st.server.dropConnections();
    st.loop().advance(10);
    st.link().SendCoinWarning();
    EXPECT_FALSE(st->cash().mCoinWarnSent);
    const auto log = st.errorLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("SendCoinWarning not sent, link down"), std::string::npos);
}

struct AlarmContact : Outputs {
    SimSerialDevice* contact = nullptr;
    void SetUp() override {
        Outputs::SetUp();
        contact = &plug(3, st.link().MSComm3());
    }
    void cts(bool on) {
        contact->setCts(on);
        st.loop().advance(50);
    }
    size_t warnings() { return st.server.messagesStartingWith("SendWarning?OK").size(); }
};

TEST_F(AlarmContact, LatchesUntilTheSettingsScreenAcknowledgesIt) {
    std::filesystem::create_directories(st.dir.path() / "Voice");
    const std::string sound = st->path("Voice/Warning.mp3").string();
    std::ofstream(sound) << "ID3";
    const auto& audio = st.platform.audio();
    // The first sound plays whatever the voice settings say.
    st->settings().gEnVoice = 0;
    cts(true);
    EXPECT_EQ(warnings(), 1u);
    EXPECT_TRUE(st->state().gDoorAlarm);
    EXPECT_TRUE(st.link().Timer7().enabled());
    EXPECT_EQ(audio.played(), std::vector<std::string>{sound});
    cts(false);  // the contact drops: the alarm stays latched
    EXPECT_TRUE(st.link().Timer7().enabled());
    // And it sounds again every minute (as the voice settings allow).
    st->settings().gEnVoice = 1;
    st.loop().advance(60000);
    EXPECT_EQ(audio.played().size(), 2u);
    cts(true);
    EXPECT_EQ(warnings(), 2u);
    EXPECT_EQ(audio.played().size(), 3u);

    // The operator opens the settings screen: it acknowledges the alarm; no new warning while
    // it is shown, and the sound stops when the contact drops.
    st->state().gInSettings = true;
    st->settingsScreen().Show();
    EXPECT_FALSE(st->state().gDoorAlarm);
    ASSERT_EQ(audio.current(), sound);
    const int stops = audio.stops();
    cts(false);
    EXPECT_FALSE(st.link().Timer7().enabled());
    EXPECT_EQ(audio.stops(), stops + 1);
    EXPECT_EQ(audio.current(), "");
    cts(true);
    EXPECT_EQ(warnings(), 2u);
    cts(false);
    EXPECT_FALSE(st.link().Timer7().enabled());
    EXPECT_FALSE(st->state().gDoorAlarm);
    const size_t played = audio.played().size();
    st.loop().advance(120000);
    EXPECT_EQ(audio.played().size(), played);
}

TEST_F(AlarmContact, AWarningThatCannotGoOutIsLoggedAfterOneReconnect) {
    st.platform.net().setUnreachable("127.0.0.1", true);
    st.server.dropConnections();
    st.loop().advance(10);
    const int64_t before = st.loop().monotonicMs();
    cts(true);
    EXPECT_GE(st.loop().monotonicMs() - before, 1000);
    EXPECT_EQ(warnings(), 0u);
    EXPECT_TRUE(st->state().gDoorAlarm);
    const auto log = st.errorLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("SendWarning?OK"), std::string::npos);
}

}  // namespace
}  // namespace ps::test
