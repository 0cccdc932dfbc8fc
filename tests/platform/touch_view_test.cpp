// The touch keypad screen drawn off-screen: a window of its own at its place, every control a
// widget named after it, a touch on a key or button reaching the control's click handler.
#include "ui/view/touch_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "support/link_fixture.h"
#include "ui/screen.h"

namespace ps {
namespace {

TEST(TouchView, AWindowOfItsOwnAtItsPlace) {
    Screen screen;
    screen["frm_Touch"].setVisible(false);
    TouchView view(screen);
    EXPECT_TRUE(view.isWindow());
    EXPECT_EQ(view.objectName(), "frm_Touch");
    EXPECT_TRUE(view.isHidden());
    screen["frm_Touch"].setLeft(7680);
    screen["frm_Touch"].setTop(5401);
    screen["frm_Touch"].setVisible(true);
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(view.pos(), QPoint(512, 360));
    EXPECT_EQ(view.size(), QSize(512, 360));
}

TEST(TouchView, EveryControlIsAWidgetNamedAfterIt) {
    Screen screen;
    TouchView view(screen);
    const char* const names[] = {"Lab_Msg",     "Label1",      "Picture12", "Label65",
                                 "Label67",     "Label68",     "Label69",   "Label77",
                                 "Picture3",    "Picture1",    "Command1",  "Command5",
                                 "Command_CCC", "Command3",    "Image3",    "Label_StartIPassMsg",
                                 "Label79",     "Picture2",    "Command4",  "Image1",
                                 "Image2",      "Label8",      "Label9",    "Label10",
                                 "Label11",     "Picture_CCC", "Command2",  "WebBrowser1"};
    for (const char* n : names) {
        const QString name = QStringLiteral("frm_Touch.") + QString::fromLatin1(n);
        EXPECT_NE(view.findChild<QWidget*>(name), nullptr) << n;
    }
    screen["frm_Touch.Label8"].setCaption("90");
    EXPECT_EQ(view.findChild<QLabel*>("frm_Touch.Label8")->text(), "90");
    screen["frm_Touch.Picture1"].setVisible(false);
    EXPECT_TRUE(view.findChild<QWidget*>("frm_Touch.Picture1")->isHidden());
    // The message line blinks in its text colour.
    screen["frm_Touch.Lab_Msg"].setForeColor(Rgb{64, 64, 64});
    EXPECT_EQ(view.findChild<QLabel*>("frm_Touch.Lab_Msg")->palette().color(QPalette::WindowText),
              QColor(64, 64, 64));
}

// A finger down and up on the widget.
void Touch(QWidget* w) {
    ASSERT_NE(w, nullptr);
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

TEST(TouchView, ATouchReachesTheControlsClickHandler) {
    Screen screen;
    TouchView view(screen);
    screen["frm_Touch"].setVisible(true);
    std::vector<std::string> clicked;
    for (const char* n : {"frm_Touch.Label77", "frm_Touch.Command4"}) {
        screen.onClick(n, [&clicked, n] { clicked.push_back(n); });
    }
    Touch(view.findChild<QLabel*>("frm_Touch.Label77"));
    screen["frm_Touch.Picture2"].setVisible(true);
    Touch(view.findChild<QPushButton*>("frm_Touch.Command4"));
    EXPECT_EQ(clicked, (std::vector<std::string>{"frm_Touch.Label77", "frm_Touch.Command4"}));
}

// The page WebLink.txt names is drawn: a picture file scaled to the screen, a local page as a page.
TEST(TouchView, TheWebPageIsDrawnFromTheFileItNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath("page.png");
    QPixmap red(40, 30);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture, "PNG"));
    const QString page = dir.filePath("page.htm");
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body>歡迎</body></html>");
    }
    Screen screen;
    TouchView view(screen);
    auto* web = view.findChild<QStackedWidget*>("frm_Touch.WebBrowser1");
    ASSERT_NE(web, nullptr);
    screen["frm_Touch.WebBrowser1"].setPicture(picture.toStdString());
    auto* shown = qobject_cast<QLabel*>(web->currentWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    screen["frm_Touch.WebBrowser1"].setPicture(page.toStdString());
    auto* browser = qobject_cast<QTextBrowser*>(web->currentWidget());
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(QString::fromUtf8("歡迎")));
}

// With the keyboard hook out a key on the touch screen goes through the keypad, or the picture
// holding the keyboard, to the main screen's key handler, without its shift state: Ctrl+F8 is a
// plain F8 there and leaves the debug list alone.
TEST(TouchView, AKeyWithTheHookOutGoesThroughTheKeypadToTheMainScreen) {
    test::LinkStation st("[Client]\nMachineID=2\nEnTouchForm=1\nEnTouch=1\nMetalCom=0\n");
    st.start();
    Screen& screen = st->screen();
    TouchView view(screen);
    ASSERT_TRUE(screen["frm_Touch.Picture12"].visible());
    // The main screen holding the keyboard leaves the keys of this screen to its keypad.
    for (const char* holder : {"frmMain", "frm_Touch.Picture5", "frm_Touch.Picture6"}) {
        SCOPED_TRACE(holder);
        screen.setFocus(holder);
        screen["Lab_InPut"].setCaption("");
        QTest::keyClick(&view, Qt::Key_4, Qt::KeypadModifier);
        EXPECT_EQ(screen["Lab_InPut"].caption(), "4");
        const bool debug = screen["List3"].visible();
        QTest::keyClick(&view, Qt::Key_F8, Qt::ControlModifier);
        EXPECT_EQ(screen["List3"].visible(), debug);
    }
}

}  // namespace
}  // namespace ps
