// The main screen as the kiosk shows it, off-screen: the view is the kiosk's "frmMain", its
// Chinese captions are drawn as glyphs, and the operator's parking-lot choice and right click
// on the ticket-slot indicator reach the station.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QRawFont>
#include <vector>

#include "platform/qt/qt_kiosk.h"
#include "ui/screen.h"
#include "ui/view/kiosk_view.h"

namespace ps {
namespace {

struct KioskScreen : ::testing::Test {
    Screen screen;
    KioskView view{screen};
};

// The pixels of one message drawn alone.
QImage Message(Screen& screen, KioskView& view, const std::string& text) {
    screen["Lab_Message"].setCaption(text);
    auto* label = view.findChild<QLabel*>("Lab_Message");
    return label->grab().toImage();
}

TEST_F(KioskScreen, ChineseCaptionsAreDrawnAsGlyphs) {
    auto* label = view.findChild<QLabel*>("Lab_Message");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(QFontInfo(label->font()).family().contains("WenQuanYi"))
        << QFontInfo(label->font()).family().toStdString();
    const QRawFont raw = QRawFont::fromFont(label->font());
    for (char32_t c : {U'停', U'車', U'場', U'繳', U'費', U'歡', U'迎'})
        EXPECT_TRUE(raw.supportsCharacter(c)) << uint32_t(c);
    // Different characters give different pictures: no missing-glyph boxes.
    view.resize(1440, 900);
    const QImage a = Message(screen, view, "停車場"), b = Message(screen, view, "繳費機");
    const QImage blank = Message(screen, view, "");
    EXPECT_NE(a, b);
    EXPECT_NE(a, blank);
}

TEST_F(KioskScreen, TheKioskFindsTheViewAsTheMainScreen) {
    QtKiosk kiosk([](const std::string&) {});
    EXPECT_FALSE(kiosk.isVisible(StationWindow::Main));
    EXPECT_TRUE(kiosk.setTopmost(StationWindow::Main, true));
    kiosk.showWindow(StationWindow::Main, WindowShow::Show);
    QApplication::processEvents();
    EXPECT_TRUE(kiosk.isVisible(StationWindow::Main));
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(view.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(view.size(), QSize(1440, 900));  // off-screen it keeps its drawn size
}

TEST_F(KioskScreen, TheOperatorsParkingLotChoiceGoesToTheModel) {
    auto* combo = view.findChild<QComboBox*>("Combo1");
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isHidden());  // hidden as designed
    screen["Combo1"].setVisible(true);
    screen["Combo1"].addItem("中山站　　P01");
    screen["Combo1"].addItem("信義　　P02");
    screen["Combo1"].setListIndex(0);
    EXPECT_FALSE(combo->isHidden());
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText().toStdString(), "中山站　　P01");

    int clicks = 0;
    screen.onChange("Combo1", Prop::ListIndex, [&] { ++clicks; });
    emit combo->activated(1);
    EXPECT_EQ(screen["Combo1"].listIndex(), 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(KioskScreen, ButtonsOnTheSlotIndicatorReachTheModel) {
    auto* sensor = view.findChild<QLabel*>("Lab_MCoin_Sensor");
    ASSERT_NE(sensor, nullptr);
    EXPECT_TRUE(sensor->isHidden());
    screen["Lab_MCoin_Sensor"].setVisible(true);
    EXPECT_EQ(sensor->palette().color(QPalette::Window), QColor(255, 0, 0));
    std::vector<int> buttons;
    screen.onMouseDown("Lab_MCoin_Sensor",
                       [&](int button, int, int, int) { buttons.push_back(button); });
    for (auto b : {Qt::RightButton, Qt::LeftButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                          sensor->mapToGlobal(QPointF(5, 5)), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(sensor, &press);
    }
    EXPECT_EQ(buttons, (std::vector<int>{2, 1}));
}

// A left press and release at a point of the widget, as a finger on the panel gives them.
void Touch(QWidget* w, QPoint at, QPoint releaseAt) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, releaseAt, w->mapToGlobal(QPointF(releaseAt)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

TEST_F(KioskScreen, ATouchOnAClickableControlIsItsClick) {
    view.resize(1440, 900);
    std::vector<std::string> clicks;
    for (const char* name : {"Lab_Message", "Picture1", "Label13"})
        screen.onClick(name, [&clicks, name] { clicks.emplace_back(name); });

    struct Case {
        const char* widget;   // where the finger lands
        const char* clicked;  // the control whose click runs; nullptr: none
        bool releasedOutside = false;
    };
    const Case cases[] = {
        {"Lab_Message", "Lab_Message"},
        {"Picture1", "Picture1"},
        {"Label36", "Picture1"},  // a status label on the right-hand picture
        {"Label13", "Label13"},
        {"Label13", nullptr, true},  // the finger slid off before it let go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        auto* w = view.findChild<QWidget*>(c.widget);
        ASSERT_NE(w, nullptr);
        clicks.clear();
        const QPoint middle = w->rect().center();
        Touch(w, middle, c.releasedOutside ? QPoint(w->width() + 5, middle.y()) : middle);
        EXPECT_EQ(clicks,
                  c.clicked ? std::vector<std::string>{c.clicked} : std::vector<std::string>{});
    }

    // A disabled control takes no touch.
    screen["Label13"].setEnabled(false);
    clicks.clear();
    auto* spot = view.findChild<QWidget*>("Label13");
    Touch(spot, spot->rect().center(), spot->rect().center());
    EXPECT_TRUE(clicks.empty());
}

TEST_F(KioskScreen, TheExitSpotIsASmallSquareNearTheTopClearOfTheActivationCorner) {
    view.resize(1440, 900);
    view.show();
    auto* spot = view.findChild<QLabel*>("Label13");
    ASSERT_NE(spot, nullptr);
    EXPECT_FALSE(spot->isHidden());
    const QRect r = spot->geometry();
    EXPECT_EQ(r.width(), 135 / 15);
    EXPECT_EQ(r.height(), 135 / 15);
    EXPECT_LE(r.width(), 48);
    EXPECT_LT(r.bottom(), 100);
    // The station double-clicks at (6, 6) and at (1, 1) to win the activation back.
    EXPECT_FALSE(r.contains(6, 6));
    EXPECT_FALSE(r.contains(1, 1));
    // Nothing is drawn over it.
    EXPECT_EQ(view.childAt(r.center()), spot);
    screen["Label13"].setWidth(20000);
    EXPECT_EQ(spot->width(), 48);
}

}  // namespace
}  // namespace ps
