// The touch keypad screen: its load step, its keys, the card buttons, the cancels and the
// message timer.
#include "ui/touch_keypad.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cash/cash.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "support/customer_station.h"
#include "ui/customer_texts.h"

namespace ps::test {
namespace {

TEST(TouchKeypad, UseIPassDeductsTheDiscountedAmount) {
    struct Case {
        const char* due;
        float factor;
        const char* deduct;
    };
    // 85 × 0.85 = 72.25 is shown as 72.
    const Case cases[] = {
        {"100", 0.9f, "90"},  // from the factor's text: not the 89 of its binary value
        {"1", 0.75f, "1"},    // a discount to nothing still deducts 1
        {"35", 1.0f, "35"},
        {"85", 0.85f, "72"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due);
        CustomerStation s;
        s.settings().gIPassDisCount = c.factor;
        s.settings().gForceIPass = 1;
        // Starts a fee for ticket T1 with the given amount due, so UseIPass has a due figure to
        // discount.
        s.feeStart("T1", c.due);
        // UseIPass swaps Picture1 for Picture2, shows the waiting text, marks a card payment
        // started and starts the Timer18 poll.
        s.ui().frm_Touch().UseIPass();
        EXPECT_EQ(s.caption("frm_Touch.Label8"), c.deduct);
        EXPECT_TRUE(s.ctl("frm_Touch.Picture2").visible());
        EXPECT_FALSE(s.ctl("frm_Touch.Picture1").visible());
        EXPECT_EQ(s.caption("frm_Touch.Label11"), "等待感應");
        EXPECT_TRUE(s.st().gCardPayStarted);
        EXPECT_TRUE(s->ipass().Timer18().enabled());
        EXPECT_FALSE(s->cash().mCoinStop);  // ForceIPass leaves cash accepted
    }
}

// With 0 due, no card payment starts: gStopCard is set, and the clear timer runs instead of the
// Timer18 poll.
TEST(TouchKeypad, NothingDueCancelsInsteadOfStartingACardPayment) {
    CustomerStation s;
    s.feeStart("T1", "0");
    s.ui().frm_Touch().UseIPass();
    EXPECT_FALSE(s.st().gCardPayStarted);
    EXPECT_TRUE(s.st().gStopCard);
    EXPECT_FALSE(s->ipass().Timer18().enabled());
    EXPECT_TRUE(s->ipass().Timer_IPass_Clear().enabled());
    EXPECT_EQ(s.caption("Label14").substr(0, 6), "13 ~ 0");  // Enter went to the main screen
}

// Command5 sets gCardPayType to 1 and asks for the full 100, even with a 0.9 factor and
// gForceIPass set. It also stops cash, which gForceIPass alone does not do.
TEST(TouchKeypad, EasyCardTakesTheFullAmountAndAlwaysStopsTheCash) {
    CustomerStation s;
    s.settings().gForceIPass = 1;
    s.settings().gIPassDisCount = 0.9f;
    s.feeStart("T1", "100");
    s->screen().click("frm_Touch.Command5");
    EXPECT_EQ(s.st().gCardPayType, 1);
    EXPECT_EQ(s.caption("frm_Touch.Label8"), "100");
    EXPECT_TRUE(s->cash().mCoinStop);
    EXPECT_TRUE(s->easyCard().Timer_SearchEM().enabled());
    EXPECT_TRUE(s.ctl("frm_Touch.Image2").visible());
    EXPECT_FALSE(s.ctl("frm_Touch.Image1").visible());
}

// A cancel with Command4 stops the card and hides Picture2. The touch screen itself stays visible
// only when gEnTouchForm is 1.
TEST(TouchKeypad, ACancelHidesThePanelsAndWithoutTheTouchFormTheScreen) {
    for (const uint8_t touchForm : {0, 1}) {
        CustomerStation s;
        s.settings().gEnTouchForm = touchForm;
        s.ctl("frm_Touch").setVisible(true);
        s.feeStart("T1", "100");
        s.ui().frm_Touch().UseIPass();
        s->screen().click("frm_Touch.Command4");
        EXPECT_TRUE(s.st().gStopCard);
        EXPECT_FALSE(s.ctl("frm_Touch.Picture2").visible());
        EXPECT_FALSE(s->ipass().Timer18().enabled());
        EXPECT_EQ(s.ctl("frm_Touch").visible(), touchForm == 1);
    }
}

// Per the expected caption, these five keys type 1, 2, 3, 9, 0 into Lab_InPut on the main screen.
// Label67 clears the input, and Label1 sends it on, after which Label14 starts with "107 ~ 0".
TEST(TouchKeypad, TheKeysGoToTheMainScreen) {
    CustomerStation s;
    for (const char* key : {"frm_Touch.Label77", "frm_Touch.Label76", "frm_Touch.Label75",
                            "frm_Touch.Label69", "frm_Touch.Label68"})
        s->screen().click(key);
    EXPECT_EQ(s.caption("Lab_InPut"), "12390");
    s->screen().click("frm_Touch.Label67");
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    s->screen().click("frm_Touch.Label1");
    EXPECT_EQ(s.caption("Label14").substr(0, 7), "107 ~ 0");
}

// Timer_ReSetOff starts the touch screen's Timer1. After five seconds, if Lab_NeedPay2 shows a
// fee, the message stays and the timer is off. With no fee shown, the idle prompt replaces the
// message.
TEST(TouchKeypad, Timer1RestoresThePromptOnlyWithNoFeeShown) {
    CustomerStation s;
    s.ctl("frm_Touch").setVisible(true);
    s.ui().ShowMessage("請稍候");
    s.ui().Timer_ReSetOff();
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "請稍候");
    s.ctl("Lab_NeedPay2").setCaption("30");
    s.advance(5000);
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "請稍候");
    EXPECT_FALSE(s.ui().frm_Touch_Timer1().enabled());

    s.ctl("Lab_NeedPay2").setCaption("");
    s.ui().ShowMessage("請稍候");
    s.ui().Timer_ReSetOff();
    s.advance(5000);
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), texts::kTouchIdlePrompt);
}

// Form_Load writes the discount into Label79 (0.85 as 85折), or leaves it empty at 1.0. The first
// line of WebLink.txt, without its CR LF, becomes WebBrowser1's page.
TEST(TouchKeypad, TheLoadStep) {
    {
        CustomerStation s;
        s.settings().gIPassDisCount = 0.85f;
        // With gMetalCom 3 set, the load shows Picture3 at top 120 and hides Picture12 and Label1.
        s.settings().gMetalCom = 3;
        std::ofstream(s.dir.path() / "WebLink.txt") << "http://127.0.0.1/park\r\n";
        s.ui().frm_Touch().Form_Load();
        EXPECT_EQ(s.caption("frm_Touch.Label79"), "使用一卡通扣款 85折優待");
        EXPECT_FALSE(s.ctl("frm_Touch.Picture12").visible());
        EXPECT_FALSE(s.ctl("frm_Touch.Label1").visible());
        EXPECT_TRUE(s.ctl("frm_Touch.Picture3").visible());
        EXPECT_EQ(s.ctl("frm_Touch.Picture3").top(), 120);
        EXPECT_TRUE(s.ctl("frm_Touch.WebBrowser1").visible());
        EXPECT_EQ(s.ctl("frm_Touch.WebBrowser1").picture(), "http://127.0.0.1/park");
    }
    {
        CustomerStation s;
        s.settings().gIPassDisCount = 1.0f;
        s.settings().gEnTouchForm = 0;
        s.ui().frm_Touch().Form_Load();
        EXPECT_EQ(s.caption("frm_Touch.Label79"), "");
        EXPECT_FALSE(s.ctl("frm_Touch.Picture12").visible());
        EXPECT_TRUE(s.ctl("frm_Touch.Picture2").visible());
        EXPECT_EQ(s.ctl("frm_Touch.WebBrowser1").picture(), "");  // no WebLink.txt: no page
        // Hidden at load until the fee reply or a card button brings them up.
        for (const char* c : {"frm_Touch.Picture1", "frm_Touch.Picture_CCC",
                              "frm_Touch.Command_CCC", "frm_Touch.Image3"})
            EXPECT_FALSE(s.ctl(c).visible()) << c;
    }
}

}  // namespace
}  // namespace ps::test
