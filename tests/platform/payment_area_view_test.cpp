// The message and payment areas and the idle page drawn from the screen model, off-screen.
#include "ui/view/payment_area_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>

#include "platform/qt_test_app.h"
#include "support/customer_station.h"
#include "ui/view/idle_page_view.h"

namespace ps::test {
namespace {

// Builds the Qt application in the constructor, before any test body makes a widget, because Qt
// widgets cannot be created without one.
class ViewTest : public ::testing::Test {
protected:
    ViewTest() { EnsureQtApp(); }
};

// Captions set before the view exists are shown at construction, and later changes to caption,
// visibility and fore colour reach the same labels; the station's CRLF is drawn as a plain line
// break.
TEST_F(ViewTest, ThePaymentAreaFollowsTheModel) {
    Screen screen;
    screen["Lab_Message"].setCaption("歡迎光臨\r\n請輸入您要繳費的代碼");
    PaymentAreaView view(screen);
    EXPECT_EQ(view.labelFor("Lab_Message")->text(),
              QString::fromUtf8("歡迎光臨\n請輸入您要繳費的代碼"));
    // Label1's text is shown although the test never sets it.
    EXPECT_EQ(view.labelFor("Label1")->text(), QString::fromUtf8("應繳費用"));
    EXPECT_TRUE(view.labelFor("Lab_OBO_Input")->isHidden());

    screen["Lab_NeedPay"].setCaption("30");
    screen["Lab_OBO_Input"].setVisible(true);
    screen["Lab_NeedPay"].setForeColor({192, 0, 0});
    EXPECT_EQ(view.labelFor("Lab_NeedPay")->text(), "30");
    EXPECT_FALSE(view.labelFor("Lab_OBO_Input")->isHidden());
    EXPECT_EQ(view.labelFor("Lab_NeedPay")->palette().color(QPalette::WindowText),
              QColor(192, 0, 0));
    // The payment area draws no label for the debug list, so labelFor answers nullptr rather than
    // a widget.
    EXPECT_EQ(view.labelFor("List3"), nullptr);
}

// Digits typed through the station reach Lab_InPut; the error message after Enter is only required
// to draw into a non-null picture that can be saved.
TEST_F(ViewTest, TypedKeysShowOnThePaymentArea) {
    CustomerStation s;
    PaymentAreaView view(s->screen());
    view.resize(1440, 500);
    s.typeTop("1234");
    EXPECT_EQ(view.labelFor("Lab_InPut")->text(), "1234");
    s.enter();
    s.advance(100);
    s.ui().ShowMessage("主機連線有錯誤\r\n請您稍待一會兒再試一次");
    const QImage shot = view.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The file name is fixed, so each run overwrites the previous screenshot in the temporary
    // directory.
    const auto out = std::filesystem::temp_directory_path() / "paystation-payment-area.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(out.string())));
}

// With only frmMain's picture set the artwork shows; naming a page file in WebBrowser1's caption
// switches to the page, and hiding WebBrowser1 switches back.
TEST_F(ViewTest, TheIdlePageOrTheIdleArtwork) {
    TempDir dir;
    const auto page = dir.path() / "index.htm";
    std::ofstream(page)
        << "<html><body><p>歡迎光臨</p><a href='http://example.invalid'>x</a></body></html>";
    const auto art = dir.path() / "Left_900.png";
    // The picture's pixels do not matter; it only has to load as a non-null pixmap.
    QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(art.string()));

    Screen screen;
    screen["frmMain"].setPicture(art.string());
    IdlePageView view(screen);
    EXPECT_FALSE(view.showsPage());
    EXPECT_FALSE(view.picture()->pixmap().isNull());

    screen["WebBrowser1"].setCaption(page.string());
    EXPECT_TRUE(view.showsPage());
    EXPECT_TRUE(view.page()->toPlainText().contains(QString::fromUtf8("歡迎光臨")));
    // The page shows without a vertical scroll bar and does not follow the link it holds.
    EXPECT_EQ(view.page()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(view.page()->openLinks());

    screen["WebBrowser1"].setVisible(false);
    EXPECT_FALSE(view.showsPage());
}

}  // namespace
}  // namespace ps::test
