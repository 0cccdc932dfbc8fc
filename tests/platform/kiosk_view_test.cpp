// The kiosk view drawn off-screen: every drawn control follows the screen model as it changes.
#include "ui/view/kiosk_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTest>
#include <string>

#include "support/link_fixture.h"
#include "ui/screen.h"

namespace ps {
namespace {

class KioskViewTest : public testing::Test {
  protected:
    QLabel* label(const char* name) {
        auto* l = view.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(l, nullptr) << name;
        return l;
    }
    std::string text(const char* name) { return label(name)->text().toStdString(); }

    Screen screen;
    KioskView view{screen};
};

TEST_F(KioskViewTest, EveryDrawnLabelShowsItsControlsCaption) {
    const char* const names[] = {"Lab_Message", "Lab_NeedPay2", "Lab_Pay",  "Lab_NeedPay",
                                 "Lab_InPut",   "Lab_ID",       "Lab_Mode", "Label36",
                                 "Label57",     "Label60",      "Label61",  "Label62",
                                 "Lab_ConnMode"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string caption = std::string("值 ") + name;
        screen[name].setCaption(caption);
        EXPECT_EQ(text(name), caption);
        screen[name].setVisible(false);
        EXPECT_TRUE(label(name)->isHidden());
        screen[name].setVisible(true);
        EXPECT_FALSE(label(name)->isHidden());
    }
}

TEST_F(KioskViewTest, TheMessageLineBreaksWhereTheStationPutsCrLf) {
    screen["Lab_Message"].setCaption("歡迎光臨澄朔岳停車場\r\n請輸入您要繳費的代碼");
    EXPECT_EQ(text("Lab_Message"), "歡迎光臨澄朔岳停車場\n請輸入您要繳費的代碼");
}

TEST_F(KioskViewTest, ColoursFollowTheControl) {
    screen["Label36"].setForeColor(Rgb{0xC0, 0, 0});
    screen["Label36"].setBackColor(Rgb{0xFF, 0xFF, 0xC0});
    const QPalette pal = label("Label36")->palette();
    EXPECT_EQ(pal.color(QPalette::WindowText), QColor(0xC0, 0, 0));
    EXPECT_EQ(pal.color(QPalette::Window), QColor(0xFF, 0xFF, 0xC0));
}

TEST_F(KioskViewTest, TheTitleIsTheWindowCaptionUnlessTheStationSetsItsOwn) {
    screen["frmMain"].setCaption("澄朔岳停車場  收費程式");
    EXPECT_EQ(view.windowTitle().toStdString(), "澄朔岳停車場  收費程式");
    EXPECT_EQ(text("Lab_Title"), "澄朔岳停車場  收費程式");
    screen["Lab_Title"].setCaption("車位調整模式");
    EXPECT_EQ(text("Lab_Title"), "車位調整模式");
    EXPECT_EQ(view.windowTitle().toStdString(), "澄朔岳停車場  收費程式");
}

TEST_F(KioskViewTest, TheInputTitleKeepsItsLayoutTextUntilTheStationSetsOne) {
    EXPECT_EQ(text("Label75"), "繳費代碼");
    screen["Label75"].setCaption("車位編號");
    EXPECT_EQ(text("Label75"), "車位編號");
}

TEST_F(KioskViewTest, TheDebugListFollowsItsLinesAndVisibility) {
    auto* list = view.findChild<QListWidget*>("List3");
    ASSERT_NE(list, nullptr);
    Control& c = screen["List3"];
    c.addItem("08:00:01  -1 Timer1_Timer boom");
    c.addItem("08:00:02 second");
    c.setListIndex(1);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text().toStdString(), "08:00:02 second");
    EXPECT_EQ(list->currentRow(), 1);
    c.clearItems();
    EXPECT_EQ(list->count(), 0);
    c.addItem("after the clear");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), "after the clear");
    c.setVisible(false);
    EXPECT_TRUE(list->isHidden());
}

TEST_F(KioskViewTest, TheViewDrawsOffScreenAtItsDesignSize) {
    screen["Lab_NeedPay"].setCaption("30");
    view.show();
    const QPixmap shot = view.grab();
    EXPECT_EQ(shot.width(), KioskView::kDesignWidth);
    EXPECT_EQ(shot.height(), KioskView::kDesignHeight);
    EXPECT_FALSE(shot.toImage().isNull());
}

// With the keyboard hook out (the settings screen open) a key on the main screen goes to the
// control holding the keyboard, or to the screen's own key event, with its real shift state:
// digits type and Ctrl+F8 turns the debug list on and off.
TEST(KioskViewKeys, WithTheHookOutTheControlHoldingTheKeyboardTakesTheKey) {
    test::LinkStation st("[Client]\nMachineID=2\n");
    st.start();
    Screen& screen = st->screen();
    KioskView view(screen);
    for (const char* holder : {"frmMain", "List1", "Picture1", "Picture2", "Text1"}) {
        SCOPED_TRACE(holder);
        screen.setFocus(holder);
        screen["Lab_InPut"].setCaption("");
        screen["Text1"].setCaption("x");
        QTest::keyClick(&view, Qt::Key_7, Qt::KeypadModifier);
        EXPECT_EQ(screen["Lab_InPut"].caption(), "7");
        const bool debug = screen["List3"].visible();
        QTest::keyClick(&view, Qt::Key_F8, Qt::ControlModifier);
        EXPECT_NE(screen["List3"].visible(), debug);
        EXPECT_EQ(screen["Label8"].caption(), debug ? "關閉除錯模式" : "開起除錯模式");
        // The text box forgets what it was given.
        if (std::string(holder) == "Text1") {
            EXPECT_EQ(screen["Text1"].caption(), "");
        }
    }
}

}  // namespace
}  // namespace ps
