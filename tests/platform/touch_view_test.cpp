// The touch keypad screen drawn off-screen: a window of its own at its place, every control a
// widget named after it, a touch on a key or button reaching the control's click handler.
#include "ui/view/touch_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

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

}  // namespace
}  // namespace ps
