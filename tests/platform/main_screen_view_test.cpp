// The main screen drawn off-screen from the screen model: its size, Chinese captions drawn as
// glyphs, a screenshot, and pointer presses turned into the model's events.
#include "ui/view/main_screen_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QMouseEvent>
#include <QRawFont>

#include "support/station_fixture.h"
#include "ui/main_screen_design.h"
#include "ui/screen.h"

namespace ps {
namespace {

void EnsureApp() {
    static int argc = 1;
    static char arg0[] = "tests_platform";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// The pixels of one caption drawn alone.
QImage Drawn(const std::string& caption) {
    Screen screen;
    screen["Lab_Title"].setCaption(caption);
    screen["Lab_Title"].setLeft(0);
    screen["Lab_Title"].setTop(0);
    screen["Lab_Title"].setWidth(3000);
    screen["Lab_Title"].setHeight(900);
    MainScreenView view(screen);
    return view.grab().toImage().copy(0, 0, 200, 60);
}

TEST(MainScreenView, DrawsTheIdleScreenAt1440x900WithChineseGlyphs) {
    EnsureApp();
    const QFont font = MainScreenView::stationFont(24);
    EXPECT_TRUE(QFontInfo(font).family().contains("WenQuanYi"))
        << QFontInfo(font).family().toStdString();
    const QRawFont raw = QRawFont::fromFont(font);
    for (char32_t c : {U'停', U'車', U'場', U'繳', U'費'})
        EXPECT_TRUE(raw.supportsCharacter(c)) << uint32_t(c);

    // Different characters give different pictures: no missing-glyph boxes.
    const QImage a = Drawn("停車場"), b = Drawn("繳費機"), blank = Drawn("");
    EXPECT_NE(a, b);
    EXPECT_NE(a, blank);

    test::TempDir dir;
    Screen screen;
    ApplyMainScreenDesign(screen);
    screen["Lab_Title"].setCaption("澄朔岳停車場 01");
    screen["Lab_Message"].setCaption("歡迎光臨\r\n請輸入繳費代碼");
    MainScreenView view(screen);
    EXPECT_EQ(view.size(), QSize(1440, 900));
    const QString file = QString::fromStdString((dir.path() / "screen.png").string());
    ASSERT_TRUE(view.saveScreenshot(file));
    const QImage shot(file);
    EXPECT_EQ(shot.size(), QSize(1440, 900));

    // The view follows the model: a new caption changes the picture.
    const QImage before = view.grab().toImage();
    screen["Lab_NeedPay2"].setCaption("150");
    EXPECT_NE(view.grab().toImage(), before);
    // A hidden control is not drawn.
    screen["Lab_NeedPay2"].setVisible(false);
    EXPECT_EQ(view.grab().toImage(), before);
}

TEST(MainScreenView, PressesOnAControlBecomeItsPointerEvents) {
    EnsureApp();
    Screen screen;
    ApplyMainScreenDesign(screen);
    screen["Lab_MCoin_Sensor"].setVisible(true);
    MainScreenView view(screen);
    std::vector<int> buttons;
    int clicks = 0;
    screen.onMouseDown("Lab_MCoin_Sensor",
                       [&](int button, int, int, int) { buttons.push_back(button); });
    screen.onClick("Lab_MCoin_Sensor", [&] { ++clicks; });

    const Control& c = screen["Lab_MCoin_Sensor"];
    const QPointF at((c.left() + c.width() / 2) / kTwipsPerPixel,
                     (c.top() + c.height() / 2) / kTwipsPerPixel);
    for (auto button : {Qt::RightButton, Qt::LeftButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), button,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
    }
    EXPECT_EQ(buttons, (std::vector<int>{2, 1}));
    EXPECT_EQ(clicks, 1);  // only the left button clicks
}

}  // namespace
}  // namespace ps
