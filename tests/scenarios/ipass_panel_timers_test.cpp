// The card panel's six timers at their edges: the two polls in the monthly-rent mode and before a
// good sign-on, the result countdown, the automatic iPass start and the two delayed closings.
#include <gtest/gtest.h>

#include "easycard/easycard.h"
#include "support/ipass_site.h"

namespace ps::test {
namespace {

struct PanelTimers : ::testing::Test {
    IPassSite site{"EnIPassLoop=1\n"};
    Screen& sc() { return site.station->screen(); }
    State& st() { return site.station->state(); }
    IPass& ipass() { return site.ipass(); }
    int polls() { return site.reader.count("0005"); }
};

TEST_F(PanelTimers, NeitherPollSendsInTheMonthlyRentModeYetBothKeepRunning) {
    site.signOn();
    ASSERT_EQ(site.caption("Label77"), "正常");
    sc()["Lab_Mode"].setCaption("月租制");
    ipass().Timer18().setEnabled(true);
    const int before = polls();
    site.loop().advance(6000);
    EXPECT_EQ(polls(), before);
    EXPECT_TRUE(ipass().Timer18().enabled());
    EXPECT_TRUE(ipass().Timer31().enabled());
    // Back in another mode both send again.
    sc()["Lab_Mode"].setCaption("費用制");
    site.loop().advance(2000);
    EXPECT_GE(polls(), before + 4);
}

TEST_F(PanelTimers, TheIdlePollWaitsForTheSignOnAndStopsWithoutTheSetting) {
    // A reader that never signs on: the idle poll keeps ticking and sends nothing.
    site.reader.setStepFault(1, {"0006", false, 0, false});
    site.signOn();
    ASSERT_EQ(site.caption("Label77"), "失敗1~0006");
    EXPECT_TRUE(ipass().Timer31().enabled());
    EXPECT_EQ(polls(), 0);
    // The setting switched off: the next tick switches the timer off.
    site.station->settings().gEnIPassLoop = false;
    site.loop().advance(2000);
    EXPECT_FALSE(ipass().Timer31().enabled());
}

TEST(PanelTimersNoReader, TheResultCountdownClearsThePanelOnItsThirdTick) {
    // No reader: no sign-on waits in between.
    LinkStation site{"[Client]\nMachineID=2"};
    site.server.on("Space", [](const auto&) {
        return std::vector<std::string>{
            sim::CarParkServer::command("SpaceData", {"100", "30", "20"})};
    });
    site.start();
    site.loop().advance(10000);
    Screen& sc = site->screen();
    State& st = site->state();
    IPass& ipass = site->ipass();
    sc["frm_Touch"].setVisible(true);
    sc["frm_Touch.Picture2"].setVisible(true);
    sc["frm_Touch.Command4"].setEnabled(false);
    for (const char* l : {"frm_Touch.Label8", "frm_Touch.Label9", "frm_Touch.Label10"})
        sc[l].setCaption("100");
    st.gCoinTimeLeft = 30;
    st.gShowIPassMsgCount = 3;
    ipass.Timer19().setEnabled(true);
    site.loop().advance(2500);
    EXPECT_EQ(sc["frm_Touch.Label8"].caption(), "100");
    EXPECT_TRUE(ipass.Timer19().enabled());
    site.loop().advance(500);
    EXPECT_FALSE(ipass.Timer19().enabled());
    for (const char* l : {"frm_Touch.Label8", "frm_Touch.Label9", "frm_Touch.Label10"})
        EXPECT_EQ(sc[l].caption(), "") << l;
    EXPECT_TRUE(sc["frm_Touch.Command4"].enabled());
    EXPECT_FALSE(sc["frm_Touch.Picture2"].visible());
    EXPECT_TRUE(sc["frm_Touch.Picture3"].visible());
    EXPECT_FALSE(sc["frm_Touch"].visible());
    EXPECT_EQ(st.gCoinTimeLeft, 0);
}

TEST_F(PanelTimers, TheOneShotTimers) {
    site.start();
    // ForceIPass 0: the automatic start only switches itself off.
    site.station->settings().gForceIPass = 0;
    sc()["Lab_NeedPay"].setCaption("100");
    ipass().Timer_ForceIPass().setEnabled(true);
    site.loop().advance(600);
    EXPECT_FALSE(ipass().Timer_ForceIPass().enabled());
    EXPECT_FALSE(ipass().Timer18().enabled());
    // No card payment was started: the panel holds no amount to deduct (the touch screen's load
    // step at start-up shows the panel itself on a station without the touch form).
    EXPECT_FALSE(st().gCardPayStarted);
    EXPECT_EQ(sc()["frm_Touch.Label8"].caption(), "");

    // EnTouchForm: the card panels go, the touch screen stays.
    site.station->settings().gEnTouchForm = 1;
    sc()["frm_Touch"].setVisible(true);
    sc()["frm_Touch.Picture2"].setVisible(true);
    sc()["frm_Touch.Picture_CCC"].setVisible(true);
    ipass().Timer18().setEnabled(true);
    ipass().Timer_IPass().setEnabled(true);
    site.loop().advance(3000);
    EXPECT_FALSE(ipass().Timer_IPass().enabled());
    EXPECT_FALSE(sc()["frm_Touch.Picture2"].visible());
    EXPECT_FALSE(sc()["frm_Touch.Picture_CCC"].visible());
    EXPECT_TRUE(sc()["frm_Touch"].visible());
    EXPECT_FALSE(ipass().Timer18().enabled());
}

TEST(PanelTimersClosedPort, TheReaderClearingWithThePortClosedSendsNothing) {
    LinkStation st{"[Client]\nMachineID=2"};
    auto& reader = st.platform.serial().plug(kIPassCom);
    int writes = 0;
    reader.onWrite([&](const std::string&) { ++writes; });
    st.start();
    IPass& ipass = st->ipass();
    ipass.Timer18().setEnabled(true);
    st->easyCard().Timer_SearchEM().setEnabled(true);
    ipass.Timer_IPass_Clear().setEnabled(true);
    st.loop().advance(5000);
    EXPECT_FALSE(ipass.Timer_IPass_Clear().enabled());
    EXPECT_FALSE(ipass.Timer18().enabled());
    EXPECT_FALSE(st->easyCard().Timer_SearchEM().enabled());
    EXPECT_EQ(writes, 0);
}

}  // namespace
}  // namespace ps::test
