// The one-second housekeeping (Timer3) and the daily purge of the payment recordings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cash/cash.h"
#include "platform/sim/sim_video.h"
#include "server/server_link.h"
#include "station/advert_video.h"
#include "support/customer_station.h"
#include "tickets/tickets.h"

namespace ps::test {
namespace {

// The frame is split into two literals because a hex escape takes every hex digit after it, so
// "\x0292" would become one escape and not the three characters 0x02, '9', '2'.
const std::string kAcceptOffBytes =
    "\x02"
    "92\x03";

// Enabling Timer3 in the constructor means each advance of 1000 ms runs one housekeeping tick,
// which is how the tests below count seconds.
struct HousekeepingStation : CustomerStation {
    HousekeepingStation() { ui().Timer3().setEnabled(true); }
    // Plugs the simulated device at that COM number before the station's port is pointed at it and
    // opened, then returns the device end so a test can read the station's writes and drive the
    // modem lines.
    SimSerialDevice& plugOpen(SerialPort& port, int com) {
        SimSerialDevice& end = platform.serial().plug(com);
        port.setCommPort(com);
        EXPECT_TRUE(port.open());
        return end;
    }
};

// Three seconds at idle give exactly three identical frames, one per tick, on port 10.
TEST(Housekeeping, AtIdleTheNoteValidatorAndCountingHoppersAreToldOffEverySecond) {
    HousekeepingStation s;
    SimSerialDevice& hopper = s.plugOpen(s->cash().MSComm10(), 10);
    s.advance(3000);
    EXPECT_EQ(hopper.writes(), std::vector<std::string>(3, kAcceptOffBytes));
    // None while a cash payment is open.
    hopper.clearWrites();
    // With a cash payment marked open, the same three ticks write nothing.
    s.st().gPaySession = true;
    s.advance(3000);
    EXPECT_TRUE(hopper.writes().empty());
}

// Starting from 05:06:07, one tick shows 05:06:08 in Lab_Time. The hold-off drops by one per tick
// (2 to 1), and two more ticks leave it at 0, so it stops at zero instead of going negative.
TEST(Housekeeping, TheClockTheHoldOffAndAQuitRequest) {
    HousekeepingStation s;
    s.loop().setNow(DateTime{2026, 3, 4, 5, 6, 7, 0});
    s.st().gCoinHoldOff = 2;
    s.advance(1000);
    EXPECT_EQ(s.caption("Lab_Time"), "2026/03/04 05:06:08");
    EXPECT_EQ(s.st().gCoinHoldOff, 1);
    s.advance(2000);
    EXPECT_EQ(s.st().gCoinHoldOff, 0);

    // Setting the flag does not request a quit by itself; the request reaches the kiosk only on
    // the next tick.
    s.st().gQuitProgram = true;
    EXPECT_FALSE(s.platform.kiosk().quitRequested());
    s.advance(1000);
    EXPECT_TRUE(s.platform.kiosk().quitRequested());
}

// Each tick switches the message line between two colours. Once gEnTouchForm is set, the touch
// screen's Lab_Msg blinks between its own pair instead, and the next tick already uses it.
TEST(Housekeeping, TheMessageLineBlinks) {
    HousekeepingStation s;
    s.advance(1000);
    EXPECT_EQ(s.ctl("Lab_Message").foreColor(), (Rgb{255, 255, 128}));
    s.advance(1000);
    EXPECT_EQ(s.ctl("Lab_Message").foreColor(), (Rgb{224, 224, 224}));
    s.settings().gEnTouchForm = 1;
    s.advance(1000);
    EXPECT_EQ(s.ctl("frm_Touch.Lab_Msg").foreColor(), (Rgb{64, 64, 64}));
    s.advance(1000);
    EXPECT_EQ(s.ctl("frm_Touch.Lab_Msg").foreColor(), (Rgb{0, 0, 0}));
}

// Runs the eject case for both settings of gIs206Sensor. The CTS level that means a card is
// present is flipped between the runs.
TEST(Housekeeping, ACardLeftInTheSlotIsEjectedOnTheFifthTick) {
    for (const bool inverted : {false, true}) {
        HousekeepingStation s;
        s.st().mDebugMode = true;
        s.settings().gIs206Sensor = inverted;
        // A card already in the slot when its port opens: no sensor event, so nothing reads it.
        s.platform.serial().plug(7).setCts(!inverted);
        // Processes the line change before the port is opened, so the open port sees a card
        // already present and gets no sensor event for it.
        s.loop().processEvents();
        SimSerialDevice& slot = s.plugOpen(s->tickets().MSComm_M1(), 7);
        // The station raises DTR itself; the ejection shows as DTR falling on the device end.
        s->tickets().MSComm_M1().setDtr(true);
        // After four ticks DTR is still on and Lab_CM is green. The fifth tick drops DTR and adds
        // a List3 line naming EjectCardFront, with -19 or -20 depending on the sensor setting.
        s.advance(4000);
        EXPECT_TRUE(slot.dtr());
        EXPECT_EQ(s.ctl("Lab_CM").backColor(), (Rgb{0, 255, 0}));
        s.advance(1000);
        EXPECT_FALSE(slot.dtr());
        const auto& items = s.ctl("List3").items();
        ASSERT_FALSE(items.empty());
        EXPECT_NE(items.back().find(inverted ? " -20 MSComm_M1_OnComm EjectCardFront"
                                             : " -19 MSComm_M1_OnComm EjectCardFront"),
                  std::string::npos);
    }
    // With a transaction holding the card nothing is ejected.
    HousekeepingStation s;
    s.st().mDebugMode = true;
    SimSerialDevice& slot = s.plugOpen(s->tickets().MSComm_M1(), 7);
    s->tickets().MSComm_M1().setDtr(true);
    slot.setCts(true);
    s.ctl("Lab_ID").setCaption("T1");
    // Six ticks, past the fifth, still leave DTR on while Lab_ID holds a transaction.
    s.advance(6000);
    EXPECT_TRUE(slot.dtr());
    // The slot empty with DTR on: DTR goes off on the third tick.
    s.ctl("Lab_ID").setCaption("");
    slot.setCts(false);
    // Two ticks with the slot empty keep DTR on and turn Lab_CM red; the third tick drops it.
    s.advance(2000);
    EXPECT_TRUE(slot.dtr());
    EXPECT_EQ(s.ctl("Lab_CM").backColor(), (Rgb{255, 0, 0}));
    s.advance(1000);
    EXPECT_FALSE(slot.dtr());
}

// With gEnSensor2 set, DSR falling on port 7 starts a count. RTS pulses at seconds 3, 10 and 15
// after the drop, and the warning message goes out once at second 6.
TEST(Housekeeping, TheAlarmLineSequence) {
    HousekeepingStation s;
    s.settings().gEnSensor2 = true;
    SimSerialDevice& slot = s.plugOpen(s->tickets().MSComm_M1(), 7);
    slot.setDsr(true);
    s->server().ReconnectBeforeSend(s->server().Winsock1(), 1.0);
    s.ctl("Label9").setCaption("12");
    // The start time is taken before DSR falls, so pulse times below are seconds since the drop.
    const int64_t start = s.loop().monotonicMs();
    slot.setDsr(false);
    s.advance(2000);
    // Two seconds after the drop there is no pulse yet.
    EXPECT_TRUE(slot.rtsHistory().empty());
    s.advance(1000);  // 3
    EXPECT_EQ(s.caption("Label14").substr(0, 6), "13 ~ 0");
    ASSERT_EQ(slot.rtsHistory().size(), 1u);
    EXPECT_TRUE(slot.rtsHistory()[0].second);
    EXPECT_TRUE(s.server.messagesStartingWith("SendPayCMWarning").empty());
    s.advance(3000);  // 6
    EXPECT_EQ(s.server.messagesStartingWith("SendPayCMWarning"),
              std::vector<std::string>{"SendPayCMWarning?OK"});
    s.advance(9000);  // 15
    std::vector<int64_t> pulses;
    for (const auto& [at, on] : slot.rtsHistory()) {
        // Only rising edges are kept, rounded to the nearest second: an edge 3000 ms after the
        // start gives (3000 + 500) / 1000 = 3.
        if (on) pulses.push_back((at - start + 500) / 1000);
    }
    // At 3, 10 and 15; not at 5. Each pulse ends 1.5 s later.
    EXPECT_EQ(pulses, (std::vector<int64_t>{3, 10, 15}));
    // Five entries: on at 3, off at 4.5, on at 10, off at 11.5, on at 15.
    EXPECT_EQ(slot.rtsHistory().size(), 5u);
    // The line back: the count starts again.
    slot.setDsr(true);
    // DSR returns at 16 and falls again; the pulse that started at 15 ends at 16.5, and the next
    // pulse comes 3 seconds after the new drop, at 19.
    s.advance(1000);
    slot.setDsr(false);
    s.advance(2000);
    EXPECT_EQ(slot.rtsHistory().size(), 6u);  // only the end of the pulse at 15
    s.advance(1000);
    EXPECT_EQ(slot.rtsHistory().size(), 7u);  // 3 again
}

// List index 1 makes b.mp4 play first, and the index then wraps to 0 so a.mp4 is next. The volume
// setting of 80 is sent as 800.
TEST(Housekeeping, TheAdvertRotationPlaysTheNextVideoOnceOneHasStopped) {
    HousekeepingStation s;
    s.settings().gFlash = 1;
    s.settings().gMovieVol = 80;
    s.st().mFlashShortPath = "/flash/";
    Control& list = s.ctl("List2");
    list.addItem("a.mp4");
    list.addItem("b.mp4");
    list.setListIndex(1);
    auto& video = dynamic_cast<SimVideo&>(s.platform.video());
    // Before any video was opened the device answers nothing and nothing rotates.
    s.advance(2000);
    EXPECT_TRUE(video.commands().empty());
    // As the start-up leaves it on a station without a touch panel: the first video loaded.
    s->advert().mAdvertOpen = true;
    s.advance(1000);
    EXPECT_EQ(video.commands(),
              (std::vector<std::string>{"close MyAVI", "open /flash/b.mp4 alias MyAVI",
                                        "put MyAVI window at 0 0 0 0",
                                        "setaudio MyAVI volume to 800", "play MyAVI"}));
    EXPECT_EQ(list.listIndex(), 0);
    // Nothing while it plays; the next once it has ended.
    video.clearCommands();
    s.advance(3000);
    EXPECT_TRUE(video.commands().empty());
    // Marks the video as ended; the next tick closes it and opens the next one, which is why the
    // open is the second command.
    video.finish();
    s.advance(1000);
    ASSERT_GE(video.commands().size(), 2u);
    EXPECT_EQ(video.commands()[1], "open /flash/a.mp4 alias MyAVI");
}

// Counts clock-hour boundaries crossed, not elapsed hours. From 02:59 to 02:10 two days later, 48
// boundaries are crossed (03:00 on the first day through 02:00 on the third). Starting exactly at
// 03:00 gives 47, because the starting boundary is not counted. The last case crosses the end of
// February in 2026, which is not a leap year: 24 + 24 = 48.
TEST(PurgePayVideo, CountsClockHourBoundaries) {
    struct Case {
        DateTime from, to;
        int64_t hours;
    };
    const Case cases[] = {
        {{2026, 5, 1, 2, 59, 0, 0}, {2026, 5, 3, 2, 10, 0, 0}, 48},
        {{2026, 5, 1, 3, 0, 0, 0}, {2026, 5, 3, 2, 10, 0, 0}, 47},
        {{2026, 5, 1, 10, 59, 0, 0}, {2026, 5, 1, 11, 0, 0, 0}, 1},
        {{2026, 5, 1, 10, 0, 0, 0}, {2026, 5, 1, 10, 59, 59, 0}, 0},
        {{2026, 2, 28, 23, 30, 0, 0}, {2026, 3, 2, 23, 0, 0, 0}, 48},
    };
    for (const auto& c : cases) EXPECT_EQ(ClockHoursBetween(c.from, c.to), c.hours);
}

TEST(PurgePayVideo, DeletesRecordingsOf48ClockHoursAndKeepsTheRest) {
    CustomerStation s;
    const auto folder = s->platformConfig().recordingFolder();
    std::filesystem::create_directories(folder);
    const auto file = folder / "0001.mp4";
    std::ofstream(file) << "video";
    const auto made = RecordingCreationTime(file);
    ASSERT_TRUE(made);
    // The creation time is truncated to its hour, so the offsets below cross an exact number of
    // boundaries wherever in the hour the file was made.
    const DateTime hourStart{made->year, made->month, made->day, made->hour, 0, 0, 0};
    // 47 boundaries passed, one minute before the 48th: kept.
    s.loop().setNow(hourStart.plusSeconds(48 * 3600 - 60));
    s.ui().PurgePayVideo();
    EXPECT_TRUE(std::filesystem::exists(file));
    // A read-only recording stays even when old.
    s.loop().setNow(hourStart.plusSeconds(48 * 3600));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    s.ui().PurgePayVideo();
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    s.ui().PurgePayVideo();
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ps::test

namespace ps::test {
namespace {

// Unlike HousekeepingStation, this station does not enable Timer3 by hand: Form_Load must enable
// it, and Lab_Time must be filled within two seconds.
TEST(Housekeeping, RunsFromTheStartUp) {
    CustomerStation s;
    s->Form_Load();
    s.advance(2000);
    EXPECT_TRUE(s.ui().Timer3().enabled());
    EXPECT_FALSE(s.caption("Lab_Time").empty());
}

}  // namespace
}  // namespace ps::test
