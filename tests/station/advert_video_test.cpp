// The start-up step after the card readers: the advert list and first video, the background
// pictures, the start-up hopper check and the on-screen keypad.
#include "station/advert_video.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/cash_site.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

// Builds a station with a Flash folder holding the named files, each with the one byte "v". It
// then writes Client.ini, loads the settings and points mFlashShortPath at the folder, or at
// nothing without one. StartAdvertVideo runs only after all of this, so it sees the finished
// setup.
struct AdvertBench {
    SimStation st;
    explicit AdvertBench(const std::string& ini, std::initializer_list<const char*> files,
                         bool folder = true) {
        if (folder) std::filesystem::create_directories(st.dir.path() / "Flash");
        for (const char* f : files) std::ofstream(st.dir.path() / "Flash" / f) << "v";
        WriteBig5(st.dir.path() / "Client.ini", "[Client]\n" + ini);
        st->LoadSettings();
        // Appending "" makes the path end with a separator after the folder name.
        st->state().mFlashShortPath = folder ? (st.dir.path() / "Flash" / "").string() : "";
        // These sizes are fifteen times the 640 by 480 video window that the load test expects.
        st->screen()["frm_Touch.Picture3"].setWidth(9600);
        st->screen()["frm_Touch.Picture3"].setHeight(7200);
        st->advert().StartAdvertVideo();
    }
    const std::vector<std::string>& list() { return st->screen()["List2"].items(); }
};

TEST(AdvertVideo, WithoutAFlashFolderNoVideoIsShown) {
    AdvertBench b("Flash=1\n", {}, false);
    EXPECT_TRUE(b.list().empty());
    EXPECT_EQ(b.st->settings().gFlash, 0);
    EXPECT_TRUE(b.st.platform.video().commands().empty());
}

// Files match by their ending in any case, with or without a dot: "eavi" is listed and d.txt is
// not.
TEST(AdvertVideo, ListsVideosByTheirEndingInAnyCase) {
    AdvertBench b("Flash=0\n", {"a.MPG", "b.Mp4", "c.mpeg", "d.txt", "eavi"});
    auto names = b.list();
    // Sorted because the directory listing order is not fixed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.MPG", "b.Mp4", "c.mpeg", "eavi"}));
    EXPECT_EQ(b.st->screen()["List2"].listIndex(), 0);
}

TEST(AdvertVideo, OnlyOtherFilesMeansNoAdvert) {
    AdvertBench b("Flash=1\n", {"notes.txt"});
    EXPECT_EQ(b.st->settings().gFlash, 0);
    EXPECT_TRUE(b.st.platform.video().commands().empty());
}

TEST(AdvertVideo, LoadsTheFirstVideoStoppedInTheAdvertArea) {
    AdvertBench b("Flash=1\nEnTouch=0\n", {"ad 1.mp4"});
    const std::string file = (b.st.dir.path() / "Flash" / "ad 1.mp4").string();
    // The first video is opened under the MyAVI alias, played and at once stopped, so it is loaded
    // but not running.
    EXPECT_EQ(
        b.st.platform.video().commands(),
        (std::vector<std::string>{"close MyAVI", "open " + file + " alias MyAVI",
                                  "put MyAVI window at 0 0 640 480", "play MyAVI", "stop MyAVI"}));
    EXPECT_EQ(b.st->advert().mVideoFile, file);
    EXPECT_FALSE(b.st->screen()["Picture2"].visible());
    EXPECT_TRUE(b.st->ui().Timer3().enabled());
}

TEST(AdvertVideo, ATouchPanelShowsNoVideo) {
    AdvertBench b("Flash=1\nEnTouch=1\n", {"a.avi"});
    EXPECT_TRUE(b.st.platform.video().commands().empty());
    EXPECT_TRUE(b.st->screen()["Picture1"].visible());
    // Nor does the housekeeping tick start one in the touch screen's hidden artwork.
    b.st->ui().Timer3().setEnabled(true);
    // Gives the enabled Timer3 three seconds of simulated time to tick before checking that no
    // video command was issued.
    b.st.loop().advance(3000);
    EXPECT_TRUE(b.st.platform.video().commands().empty());
}

TEST(AdvertVideo, TitleAndHelpLine) {
    SimStation st;
    WriteBig5(st.dir.path() / "Client.ini", "[Client]\nBtxt=客服電話\n");
    st->LoadSettings();
    st->screen()["frmMain"].setCaption("站  收費程式");
    // Both flags are set first so the test can see StartAdvertVideo clear them.
    st->state().Lock = st->state().gPaySession = true;
    st->advert().StartAdvertVideo();
    EXPECT_EQ(st->screen()["Lab_Title"].caption(), "站  收費程式");
    EXPECT_EQ(st->screen()["Label8"].caption(), "客服電話");
    EXPECT_FALSE(st->state().Lock);
    EXPECT_FALSE(st->state().gPaySession);
}

TEST(AdvertVideo, KeypadLabelsHideWithoutATouchPanel) {
    for (int touch : {0, 1}) {
        SimStation st;
        st->settings().gEnTouch = static_cast<uint8_t>(touch);
        st->advert().HideKeypadLabels();
        EXPECT_EQ(st->screen()["Label37"].visible(), touch == 1);
        EXPECT_EQ(st->screen()["Label52"].visible(), touch == 1);
    }
}

TEST(StartupHopperCheck, AHopperThatAnswersLateIsReadyAtOnce) {
    PortBench b("OpenPayCoin=1\nPayCoinCom=7\n", {7});
    b.line(7).onWrite([&](const std::string& w) {
        // The hopper answers only the status command, and only 3000 ms later.
        if (w == "\x80") b.line(7).send("\x02", 3000);
    });
    const int64_t start = b.st.loop().monotonicMs();
    b.station().advert().CheckHoppersAtStartup();
    // A bound of 3200 ms shows the check stops once the late answer arrives instead of running
    // through all 50 polls of 0.1 s (5 s).
    EXPECT_LT(b.st.loop().monotonicMs() - start, 3200);
    EXPECT_EQ(b.station().screen()["Label36"].caption(), "正常");
    EXPECT_FALSE(b.station().state().gPayCoinPause);
}

TEST(StartupHopperCheck, AnswersStandAfterFiftyPolls) {
    PortBench b("OpenPayCoin=1\nPayCoinCom=7\nOpenPayCoin5=1\nPayCoinCom5=16\n", {7, 16});
    // Hopper 1 answers every write after 20 ms, so only the hopper on port 16 stays silent.
    b.line(7).onWrite([&](const std::string&) { b.line(7).send("\x02", 20); });
    const int64_t start = b.st.loop().monotonicMs();
    b.station().advert().CheckHoppersAtStartup();
    // Hopper 2 never answers: 50 polls of 0.1 s.
    EXPECT_GE(b.st.loop().monotonicMs() - start, 5000);
    auto& screen = b.station().screen();
    EXPECT_EQ(screen["Label68"].caption(), "暫停");
    EXPECT_TRUE(screen["Image4"].visible());
    EXPECT_TRUE(b.station().state().gPayCoin5Pause);
    EXPECT_FALSE(b.station().state().gPayCoinPause);
}

TEST(StartupHopperCheck, NoHopperNoRequest) {
    // No hopper is enabled, but port 7 is still plugged, so any request would show up in its
    // writes.
    PortBench b("", {7});
    b.station().advert().CheckHoppersAtStartup();
    EXPECT_TRUE(b.line(7).writes().empty());
    EXPECT_FALSE(b.station().state().gPayCoinPause);
}

}  // namespace
}  // namespace ps::test
