// Code entry: the pay code, the space number and its "UND0" code, their echoes on the touch
// screen, and the free-space moves of the space-adjust mode.
#include <gtest/gtest.h>

#include "support/customer_station.h"

namespace ps::test {
namespace {

class CodeEntry : public ::testing::Test {
  protected:
    // The touch form starts visible because the echo on frm_Touch.Lab_Msg is written only then.
    CodeEntry() { s.ctl("frm_Touch").setVisible(true); }
    CustomerStation s;
};

TEST_F(CodeEntry, DigitsStopAtStrMaxButTheEchoIsStillRewritten) {
    s.settings().gStrMax = 20;
    s.typePad("12345678901234567890");
    // Cleared first, so the test shows that a digit refused at gStrMax still rewrites the echo.
    s.ctl("frm_Touch.Lab_Msg").setCaption("");
    s.typeTop("7");
    EXPECT_EQ(s.caption("Lab_InPut"), "12345678901234567890");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "您輸入的號碼是：12345678901234567890");
}

TEST_F(CodeEntry, TopRowAndKeypadDigitsTypeTheSameCode) {
    s.typeTop("12");
    s.typePad("34");
    EXPECT_EQ(s.caption("Lab_InPut"), "1234");
}

TEST_F(CodeEntry, SpaceNumberLayoutBuildsTheUnd0Code) {
    s.ctl("Lab_OBO_Input").setVisible(true);
    s.typePad("7");
    // With Lab_OBO_Input visible, keypad digits build a two-digit space number, and Lab_InPut
    // becomes UND0 plus that number zero-padded: 7 gives UND007 and 73 gives UND073.
    EXPECT_EQ(s.caption("Lab_InPut"), "UND007");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "您輸入的車位號碼是：7");
    s.typePad("3");
    EXPECT_EQ(s.caption("Lab_OBO_Input"), "73");
    EXPECT_EQ(s.caption("Lab_InPut"), "UND073");
    s.typePad("9");
    // A third keypad digit is refused.
    EXPECT_EQ(s.caption("Lab_OBO_Input"), "73");
    EXPECT_EQ(s.caption("Lab_InPut"), "UND073");

    // Backspace shortens the code only; the next keypad digit rebuilds it.
    s.key(111);
    EXPECT_EQ(s.caption("Lab_InPut"), "UND07");
    EXPECT_EQ(s.caption("Lab_OBO_Input"), "73");
    // The 1 is refused as a third digit, yet the code is rebuilt from Lab_OBO_Input's 73.
    s.typePad("1");
    EXPECT_EQ(s.caption("Lab_InPut"), "UND073");

    // A top-row digit is a code digit even here.
    s.typeTop("5");
    // The top-row digit appends to the code itself, and the echo changes to the plain code prompt.
    EXPECT_EQ(s.caption("Lab_InPut"), "UND0735");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "您輸入的號碼是：UND0735");

    // Clear echoes the code prefix alone.
    s.key(110);
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_EQ(s.caption("Lab_OBO_Input"), "");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "您輸入的號碼是：");
}

TEST_F(CodeEntry, BackspaceOnAnEmptyCodeDoesNothing) {
    s.ctl("frm_Touch.Lab_Msg").setCaption("x");
    s.key(111);
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "x");
}

TEST_F(CodeEntry, BackspaceRemovesAWholeCharacter) {
    // The last character is three bytes in UTF-8 and goes as one.
    s.ctl("Lab_InPut").setCaption("A感");
    s.key(111);
    EXPECT_EQ(s.caption("Lab_InPut"), "A");
}

TEST_F(CodeEntry, NoEchoWhileTheTouchScreenIsHidden) {
    s.ctl("frm_Touch").setVisible(false);
    const std::string prompt = s.caption("frm_Touch.Lab_Msg");
    s.typePad("12");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), prompt);
}

TEST_F(CodeEntry, TheClosedGateKeepsTheCode) {
    s.typePad("12");
    // While Lock is set, digits and Backspace change nothing.
    s.st().Lock = true;
    s.typePad("3");
    s.key(111);
    EXPECT_EQ(s.caption("Lab_InPut"), "12");
    s.st().Lock = false;
    // With Lock cleared, an amount in Lab_NeedPay2 still keeps the top-row digit out.
    s.ctl("Lab_NeedPay2").setCaption("50");
    s.typeTop("3");
    EXPECT_EQ(s.caption("Lab_InPut"), "12");
}

TEST_F(CodeEntry, SpaceAdjustMovesFreeSpaces) {
    // key is the key code named in each case's text, and free, usedA and usedB seed Label57 to
    // Label59. endsCall is the expected value of gAskReceipt after the key; it is set true before
    // the key.
    struct Case {
        const char* name;
        int16_t key;
        const char *free, *usedA, *usedB;
        const char *wantFree, *wantA, *wantB;
        bool endsCall;
    };
    // 1 moves one space from free to A: free 5 and A 2 become 4 and 3. An empty free count still
    // moves, to -1, while an exact 0 refuses the move and leaves gAskReceipt set.
    const Case cases[] = {
        {"1 takes a free space for A", 97, "5", "2", "3", "4", "3", "3", false},
        {"2 takes a free space for B", 50, "5", "2", "3", "4", "2", "4", false},
        {"4 gives one back from A", 100, "0", "2", "3", "1", "1", "3", false},
        {"5 gives one back from B", 53, "5", "2", "3", "6", "2", "2", false},
        {"no free space for 1", 97, "0", "2", "3", "0", "2", "3", true},
        {"no free space for 2", 98, "0", "2", "3", "0", "2", "3", true},
        {"empty free count counts as 0", 97, "", "2", "3", "-1", "3", "3", false},
        {"below zero is allowed", 100, "5", "0", "0", "6", "-1", "0", false},
        {"3 does nothing", 99, "5", "2", "3", "5", "2", "3", false},
        {"7 does nothing", 55, "5", "2", "3", "5", "2", "3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CustomerStation t;
        t.ctl("Lab_Title").setCaption("車位調整模式");
        t.ctl("Label57").setCaption(c.free);
        t.ctl("Label58").setCaption(c.usedA);
        t.ctl("Label59").setCaption(c.usedB);
        t.st().gAskReceipt = true;
        t.key(c.key);
        EXPECT_EQ(t.caption("Label57"), c.wantFree);
        EXPECT_EQ(t.caption("Label58"), c.wantA);
        EXPECT_EQ(t.caption("Label59"), c.wantB);
        EXPECT_EQ(t.caption("Lab_InPut"), "");  // digits never reach the code here
        EXPECT_EQ(t.st().gAskReceipt, c.endsCall);
    }
}

}  // namespace
}  // namespace ps::test
