// The e-invoice panel as a driver meets it on a touch-form station, drawn off-screen by the view
// over a station on the simulated platform: the amount and the countdown in sight, the donate
// key and the tax-number question answered by touch, the tax number typed on the touch keypad
// while the amount stays readable beside it, and the service double-click on the carrier
// caption.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "einvoice/einvoice.h"
#include "support/link_fixture.h"
#include "ui/customer_interface.h"
#include "ui/view/kiosk_view.h"
#include "ui/view/touch_view.h"

namespace ps::test {
namespace {

struct TouchPanelStation : LinkStation {
    std::unique_ptr<KioskView> main;
    std::unique_ptr<TouchView> touch;

    TouchPanelStation()
        : LinkStation(
              "[Client]\nMachineID=2\nEInvoiceCom=4\nPrinterCom=0\nSetBillTime=30\n"
              "EnTouchForm=1\nEnTouch=1\nMetalCom=0\n") {
        start();
        main = std::make_unique<KioskView>(station->screen());
        touch = std::make_unique<TouchView>(station->screen());
        main->show();
        loop().advance(100);
        server.clearMessages();
        label("Label57").setCaption("12");  // no keep-alive due on the heartbeat
        // What the payment acknowledgement leaves: the amount, the pay code, the wait running.
        label("Lab_Mode").setCaption("一般車");
        label("Label29").setCaption("");
        label("Label30").setCaption("30");
        label("Label_ID_Temp").setCaption("A1234");
        station->state().gBillTimeLeft = station->settings().gSetBillTime;
        station->ui().ShowFrame2(true);
        station->eInvoice().Timer6().setEnabled(true);
    }
    QLabel* shown(const char* name) {
        auto* l = main->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(l, nullptr) << name;
        if (!l) return nullptr;
        EXPECT_TRUE(l->isVisibleTo(main.get())) << name;
        // Nothing lies over it on the main screen.
        const QPoint centre = l->mapTo(main.get(), l->rect().center());
        EXPECT_EQ(main->childAt(centre), l) << name;
        return l;
    }
    std::string text(const char* name) {
        QLabel* l = shown(name);
        return l ? l->text().toStdString() : std::string();
    }
    void touchAt(QWidget* on, const char* name) {
        QWidget* w = on->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        ASSERT_TRUE(w->isVisibleTo(on)) << name;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        loop().advance(50);
    }
    std::vector<std::string> requests() { return server.messagesStartingWith("Add_EInvoice"); }
};

TEST(EInvoicePanelView, ADriverSeesTheAmountAndTheCountdownAndDonatesByTouch) {
    TouchPanelStation st;
    EXPECT_FALSE(st.label("frm_Touch").visible());
    st.loop().advance(3000);
    EXPECT_EQ(st.text("Label30"), "30");
    EXPECT_EQ(st.text("Label27"), "27");
    EXPECT_EQ(st.text("Label87"), "捐贈愛心發票");
    st.touchAt(st.main.get(), "Label87");
    EXPECT_EQ(st.requests(), std::vector<std::string>{"Add_EInvoice?2?30?A1234????1?N?OK"});
    EXPECT_TRUE(st.main->findChild<QWidget*>("Frame2")->isHidden());
    st.loop().advance(40000);
    EXPECT_EQ(st.requests().size(), 1u);
}

TEST(EInvoicePanelView, TheTaxNumberIsTypedOnTheTouchKeypadBesideTheAmount) {
    TouchPanelStation st;
    st.touchAt(st.main.get(), "Label90");
    EXPECT_TRUE(st.main->findChild<QWidget*>("Picture7")->isHidden());
    ASSERT_FALSE(st.touch->isHidden());
    for (const char* key :
         {"frm_Touch.Label77", "frm_Touch.Label76", "frm_Touch.Label75", "frm_Touch.Label74",
          "frm_Touch.Label73", "frm_Touch.Label72", "frm_Touch.Label71", "frm_Touch.Label70"}) {
        st.touchAt(st.touch.get(), key);
    }
    EXPECT_EQ(st.text("Label29"), "12345678");
    // What the driver reads lies clear of the touch screen.
    const QRect touchPlace(st.touch->pos(), st.touch->size());
    for (const char* name : {"Label29", "Label30", "Label27"}) {
        QLabel* l = st.shown(name);
        ASSERT_NE(l, nullptr);
        EXPECT_FALSE(touchPlace.intersects(QRect(l->mapTo(st.main.get(), QPoint(0, 0)), l->size())))
            << name;
    }
}

TEST(EInvoicePanelView, ADoubleClickOnTheCarrierCaptionGivesTheSampleCarrierInServiceMode) {
    for (bool service : {false, true}) {
        TouchPanelStation st;
        st->state().mDebugMode = service;
        QLabel* caption = st.shown("Label86");
        ASSERT_NE(caption, nullptr);
        QTest::mouseDClick(caption, Qt::LeftButton, Qt::NoModifier, caption->rect().center());
        const std::string carrier = st.label("Label89").caption();
        if (!service) {
            EXPECT_EQ(carrier, "");
            continue;
        }
        ASSERT_EQ(carrier.size(), 8u);
        EXPECT_EQ(carrier[0], '/');
        EXPECT_EQ(st.text("Label89"), carrier);
    }
}

// On the metal-keypad panel every word of the instruction line ("按 Enter 鍵 ...") is a member
// of the family whose click gives the sample certificate carrier in service mode.
TEST(EInvoicePanelView, AClickOnAnInstructionWordGivesTheSampleCertificateInServiceMode) {
    TouchPanelStation st;
    st->settings().gMetalCom = 3;
    st->ui().ShowFrame2(true);
    for (const char* word : {"Label26(3)", "Label26(4)", "Label26(8)"}) {
        for (bool service : {false, true}) {
            SCOPED_TRACE(std::string(word) + (service ? " in service mode" : ""));
            st->state().mDebugMode = service;
            st.label("Label89").setCaption("");
            st.touchAt(st.main.get(), word);
            EXPECT_EQ(st.label("Label89").caption().size(), service ? 16u : 0u);
        }
    }
}

}  // namespace
}  // namespace ps::test
