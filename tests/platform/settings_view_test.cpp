// The settings screen drawn by its view: a window of its own with its seven tabs, every control a
// widget named after it with its caption as accessible name, and the operator's typing, ticks and
// clicks reaching the screen's rules and its save. Runs off-screen in the suite and on a virtual X
// display through tests/platform/platform_tests_on_xvfb.sh.
#include "ui/view/settings_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include "settings/settings_layout.h"
#include "settings/settings_screen.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

struct ViewBench {
    test::SimStation st;
    std::unique_ptr<SettingsView> view;

    explicit ViewBench(const std::string& clientIni) {
        test::WriteBig5(st.dir.path() / "Client.ini",
                        "[Server]\nIP=127.0.0.1\n[Client]\nQRCode_Com=0\n" + clientIni);
        st->LoadSettings();
        view = std::make_unique<SettingsView>(st->settingsScreen(), st->screen());
    }
    void open() {
        st->state().gInSettings = true;
        st->settingsScreen().Show();
    }
    template <class W>
    W* widget(const char* name) {
        auto* w = view->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string stored(const char* key) { return st->ini().ReadIni("Client", key); }
};

TEST(SettingsView, AWindowWithSevenTabsAndEveryControlNamedWithItsCaption) {
    ViewBench b("");
    EXPECT_TRUE(b.view->isWindow());
    EXPECT_EQ(b.view->objectName(), "frmIni");
    EXPECT_EQ(b.view->windowTitle(), QString::fromUtf8("Tevrak端參數設定"));
    EXPECT_TRUE(b.view->isHidden());
    b.open();
    EXPECT_FALSE(b.view->isHidden());
    auto* tabs = b.widget<QTabWidget>("SSTab1");
    ASSERT_EQ(tabs->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tabs->tabText(i).toStdString(),
                  std::string(SettingsTabs()[static_cast<size_t>(i)]));
    EXPECT_EQ(tabs->currentIndex(), 0);

    for (const auto& row : SettingsLayout()) {
        const QString name =
            QString::fromUtf8(row.control.data(), static_cast<int>(row.control.size()));
        QWidget* w = b.view->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << row.control;
        if (row.kind == ControlKind::Label) continue;
        EXPECT_EQ(w->accessibleName().toStdString(), std::string(row.caption)) << row.control;
        // Text boxes, lists and sliders are named by the label beside them.
        if ((row.kind == ControlKind::Text || row.kind == ControlKind::Combo ||
             row.kind == ControlKind::Slider) &&
            !row.besideBox) {
            bool buddied = false;
            for (auto* l : b.view->findChildren<QLabel*>()) buddied |= l->buddy() == w;
            EXPECT_TRUE(buddied) << row.control;
        }
    }
    EXPECT_EQ(b.widget<QLineEdit>("Text1(8)")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(b.widget<QLineEdit>("Text1(10)")->maxLength(), 50);
    EXPECT_FALSE(b.view->findChild<QWidget*>("Frame18(0)")->isVisibleTo(b.view.get()));
    EXPECT_FALSE(b.widget<QPushButton>("Command12")->isVisibleTo(b.view.get()));
}

// A click on a box's own square, where a box takes it whatever its width.
void Tick(QAbstractButton* box) {
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

TEST(SettingsView, TheFillShowsTheFileAndTheOperatorsChangesAreSaved) {
    ViewBench b("UseRP420U=1\nUseWP530=1\nStrMin=4\nMachineID=3\nPassWord=8497\n");
    b.open();
    auto* rp = b.widget<QCheckBox>("Check13");
    auto* wp = b.widget<QCheckBox>("Check20");
    EXPECT_FALSE(rp->isChecked());
    EXPECT_TRUE(wp->isChecked());
    EXPECT_EQ(b.widget<QComboBox>("Combo8")->currentText(), "3");
    EXPECT_EQ(b.widget<QLineEdit>("Text1(8)")->text(), "8497");

    auto* strMin = b.widget<QLineEdit>("Text1(5)");
    strMin->selectAll();
    QTest::keyClicks(strMin, "6");
    Tick(rp);
    EXPECT_TRUE(rp->isChecked());
    EXPECT_FALSE(wp->isChecked());  // the pair's rule ran on the click
    Tick(wp);
    EXPECT_FALSE(rp->isChecked());
    b.widget<QTabWidget>("SSTab1")->setCurrentIndex(4);
    Tick(b.widget<QCheckBox>("Check27"));
    QTest::mouseClick(b.widget<QPushButton>("Command1"), Qt::LeftButton);

    EXPECT_EQ(b.stored("StrMin"), "6");
    EXPECT_EQ(b.stored("UseRP420U"), "0");
    EXPECT_EQ(b.stored("UseWP530"), "1");
    EXPECT_EQ(b.stored("EnCF7000"), "1");
    EXPECT_EQ(b.stored("QRCode_Com"), "0");
    EXPECT_EQ(b.st->settings().gStrMin, 6);
    auto* box = b.view->findChild<QMessageBox*>("MsgBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("儲存成功"));
    EXPECT_EQ(box->text(), QString::fromUtf8("相關參數已儲存成功"));
    box->close();

    // Esc in a text box closes the screen.
    QTest::keyClick(strMin, Qt::Key_Escape);
    EXPECT_TRUE(b.view->isHidden());
    EXPECT_FALSE(b.st->state().gInSettings);
}

}  // namespace
}  // namespace ps
