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
#include "ui/view/fitting_label.h"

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

// What each control shows fits its box, for the texts the station writes there: a text a person
// must read at a glance is shown whole; a device's or a host's long reply is cut short with "…"
// in its box and kept whole in the tooltip, never run under its neighbours.
TEST_F(KioskViewTest, WhatEachControlShowsFitsItsBox) {
    const std::string r6Reply(406, 'A');  // the authorisation host's reply of 203 bytes, in hex
    struct Case {
        const char* control;
        std::string text;
        bool whole;  // shown whole; otherwise whole or cut with the whole text as tooltip
    };
    const Case cases[] = {
        {"Label9", "120", true},
        {"Label10", "3030", true},
        {"Lab_NeedPay2", "99999", true},
        {"Lab_Mode", "洗車業務", true},
        {"Lab_ID", "20261213153000000001", true},
        {"Lab_LogInTH", "2026/12/13", true},
        {"Lab_LogInT", "15:30:00", true},
        {"Lab_ConnMode", "嘗試連線", true},
        {"Label8", "開起除錯模式", true},
        {"Label36", "失敗", true},
        {"Label81", "正常", true},
        {"Label96", "失敗", true},
        {"Label83", "Write Success", true},
        {"Label25", "12345678", true},
        {"Text4", r6Reply, false},
        {"Text5", "gACL_L = 00001000\r\ngACB_L = 00000500", false},
        {"Text2", "卡號:1234567890123456\r\n餘額:500\r\n*** 扣款限額 ***", false},
        {"Text3", std::string(64, 'F'), false},
        {"Text6", std::string(48, '0'), false},
        {"Text10", std::string(32, '1'), false},
        {"Label78", "2026/12/13 15:30:00  開始進場卡程序", false},
        {"Lab_CardTime", "20261213080000000000-12345678", false},
    };
    view.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        screen[c.control].setCaption(c.text);
        auto* fit = dynamic_cast<FittingLabel*>(label(c.control));
        ASSERT_NE(fit, nullptr);
        const QString whole = QString::fromStdString(c.text).replace("\r\n", "  ");
        const QString shown = fit->shownText();
        EXPECT_LE(fit->fontMetrics().horizontalAdvance(shown),
                  fit->contentsRect().width() - 2 * fit->margin());
        (void)fit->grab();  // drawn: the tooltip follows what the box shows
        if (c.whole || shown == whole) {
            EXPECT_EQ(shown, whole);
            EXPECT_TRUE(fit->toolTip().isEmpty());
        } else {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_EQ(fit->toolTip().toStdString(),
                      QString::fromStdString(c.text).replace("\r\n", "\n").toStdString());
        }
    }
    // The message line holds its two lines, the welcome and the prompt.
    screen["Lab_Message"].setCaption("歡迎光臨澄朔岳停車場停車場\r\n請輸入您要繳費的代碼");
    QLabel* message = label("Lab_Message");
    EXPECT_LE(message->heightForWidth(message->width()), message->height());
}

// Each control writes only its own widget: the authorisation host's reply code never takes the
// place of the countdown's title.
TEST_F(KioskViewTest, TheHostsReplyCodeLeavesTheCountdownTitleAlone) {
    view.show();
    screen["Label10"].setCaption("3030");
    screen["Label9"].setCaption("59");
    QLabel* title = label("#CountdownTitle");
    EXPECT_EQ(title->text().toStdString(), "繳費倒數");
    EXPECT_EQ(text("Label10"), "3030");
    EXPECT_FALSE(title->geometry().intersects(label("Label10")->geometry()));
    EXPECT_FALSE(label("Label9")->geometry().intersects(label("Label10")->geometry()));
}

// A panel with nothing to show is not drawn as an empty box: the middle of a site without the
// on-screen keypad stays the screen's own colour.
TEST_F(KioskViewTest, APanelWithNothingToShowIsNoEmptyBox) {
    const char* const keys[] = {"Label37", "Label38", "Label39", "Label40", "Label41", "Label42",
                                "Label43", "Label44", "Label45", "Label46", "Label47", "Label48",
                                "Label49", "Label50", "Label51", "Label52"};
    view.show();
    QLabel* middle = label("Picture2");
    for (const char* key : keys) screen[key].setVisible(false);
    EXPECT_FALSE(middle->autoFillBackground());
    screen["Label52"].setVisible(true);
    EXPECT_TRUE(middle->autoFillBackground());
    // A panel whose rows show keeps its background.
    EXPECT_TRUE(label("Picture1")->autoFillBackground());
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
