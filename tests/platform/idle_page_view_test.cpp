// The idle page of the main screen and the customer interface drawn off-screen: the page or, with
// no page, the idle artwork; and what a driver types shows on the kiosk view.
#include "ui/view/idle_page_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>

#include "support/customer_station.h"
#include "ui/view/kiosk_view.h"

namespace ps::test {
namespace {

TEST(IdlePageView, ThePageOrTheIdleArtwork) {
    TempDir dir;
    const auto page = dir.path() / "index.htm";
    std::ofstream(page)
        << "<html><body><p>歡迎光臨</p><a href='http://example.invalid'>x</a></body></html>";
    const auto art = dir.path() / "Left_900.png";
    QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(art.string()));

    Screen screen;
    screen["frmMain"].setPicture(art.string());
    IdlePageView view(screen);
    EXPECT_FALSE(view.showsPage());
    EXPECT_FALSE(view.picture()->pixmap().isNull());

    screen["WebBrowser1"].setCaption(page.string());
    EXPECT_TRUE(view.showsPage());
    EXPECT_TRUE(view.page()->toPlainText().contains(QString::fromUtf8("歡迎光臨")));
    EXPECT_EQ(view.page()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(view.page()->openLinks());

    screen["WebBrowser1"].setVisible(false);
    EXPECT_FALSE(view.showsPage());
}

// What stands in the idle artwork's or the page's place: a fifo is never waited on, a device or a
// huge file never read whole; the view shows what it shows for a missing file. A picture and a
// page behind the site's own link show as ever.
TEST(IdlePageView, AnOddFileInThePlaceOfThePictureOrThePage) {
    TempDir dir;
    const auto art = dir.path() / "Metal_Main.gif";
    const auto page = dir.path() / "index.htm";
    const auto plant = [&](const std::filesystem::path& file, const std::string& odd) {
        std::filesystem::remove_all(file);
        if (odd == "fifo") {
            ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
        } else if (odd == "device") {
            std::filesystem::create_symlink("/dev/zero", file);
        } else if (odd == "sparse") {
            std::ofstream(file).close();
            std::filesystem::resize_file(file, std::uintmax_t{64} << 30);
        } else if (odd == "folder") {
            std::filesystem::create_directory(file);
        } else if (odd == "site's link") {
            const auto kept = dir.path() / ("kept-" + file.filename().string());
            if (file == art)
                QImage(40, 30, QImage::Format_RGB32)
                    .save(QString::fromStdString(kept.string()), "PNG");
            else
                std::ofstream(kept) << "<html><body><p>kept</p></body></html>";
            std::filesystem::create_symlink(kept, file);
        }
    };
    for (const std::string odd : {"fifo", "device", "sparse", "folder", "site's link"}) {
        SCOPED_TRACE(odd);
        plant(art, odd);
        plant(page, odd);
        Screen screen;
        screen["frmMain"].setPicture(art.string());
        IdlePageView view(screen);
        EXPECT_EQ(view.picture()->pixmap().isNull(), odd != "site's link");
        screen["WebBrowser1"].setCaption(page.string());
        EXPECT_EQ(view.showsPage(), odd == "site's link");
        if (odd == "site's link") {
            EXPECT_TRUE(view.page()->toPlainText().contains("kept"));
        }
    }
}

TEST(IdlePageView, TheReturnToIdleShowsThePageOnTheKioskView) {
    CustomerStation s;
    std::ofstream(s->path("index.htm")) << "<html><body><h1>歡迎光臨</h1></body></html>";
    KioskView view(s->screen());
    s.typeTop("1234");
    auto* input = view.findChild<QLabel*>("Lab_InPut");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->text(), "1234");

    s.ui().ShowMessage("主機連線有錯誤\r\n請您稍待一會兒再試一次");
    s.advance(10100);
    EXPECT_EQ(input->text(), "");
    auto* idle = view.findChild<IdlePageView*>();
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->showsPage());
    const QImage shot = view.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(QString::fromStdString(
        (std::filesystem::temp_directory_path() / "paystation-idle.png").string()));
}

TEST(IdlePageView, TheStartUpShowsThePageBeforeAnyReturnToIdle) {
    SimStation st;
    std::ofstream(st->path("index.htm")) << "<html><body><h1>歡迎光臨</h1></body></html>";
    KioskView view(st->screen());
    st->Form_Load();
    auto* idle = view.findChild<IdlePageView*>();
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->showsPage());
    EXPECT_TRUE(idle->page()->toPlainText().contains(QString::fromUtf8("歡迎光臨")));
}

}  // namespace
}  // namespace ps::test
