// The e-invoice panel after a payment: donating, a scanned carrier, the buyer's tax number, the
// wait running out, and the carrier scanner's frames.
#include <gtest/gtest.h>

#include "einvoice/einvoice.h"
#include "sim/carrier_scanner_sim.h"
#include "support/link_fixture.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

// Matches BarCodeCom=3 in the station's ini.
constexpr int kScannerCom = 3;

// Members are built after the LinkStation base and before the constructor body, so the scanner is
// plugged into COM3 before start() runs; every test begins with the panel already open.
struct PanelStation : LinkStation {
    sim::SimDeviceLine scannerLine{platform.serial().plug(kScannerCom)};
    sim::CarrierScanner scanner{scannerLine};

    // Extra ini lines are appended after the fixed ones, inside the same [Client] section.
    explicit PanelStation(const std::string& ini = "")
        : LinkStation(
              "[Client]\nMachineID=2\nEInvoiceCom=4\nPrinterCom=0\nSetBillTime=30\n"
              "BarCodeCom=3\n" +
              ini) {
        start();
        loop().advance(100);
        // Start-up traffic is cleared so requests() sees only what a test triggers.
        server.clearMessages();
        label("Label57").setCaption("12");  // no keep-alive due on the heartbeat
        openPanel();
    }
    // What the payment acknowledgement leaves: the amount, the pay code, the wait running.
    void openPanel() {
        label("Lab_Mode").setCaption("一般車");
        label("Label29").setCaption("");
        label("Label30").setCaption("30");
        label("Label_ID_Temp").setCaption("A1234");
        // The wait restarts from the full SetBillTime, 30 seconds here, and Timer6 counts it down
        // once enabled.
        station->state().gBillTimeLeft = station->settings().gSetBillTime;
        station->ui().ShowFrame2(true);
        station->eInvoice().Timer6().setEnabled(true);
    }
    void key(int16_t code) {
        int16_t k = code, shift = 0;
        station->ui().Form_KeyDown(k, shift);
        loop().advance(50);
    }
    void type(const std::string& digits) {
        // Digits go in as keypad key codes 96-105, so '4' is 100; elsewhere 110 clears, 111 takes
        // one digit back and 13 is Enter.
        for (char c : digits) key(static_cast<int16_t>(96 + (c - '0')));
    }
    std::vector<std::string> requests() { return server.messagesStartingWith("Add_EInvoice"); }
};

TEST(EInvoicePanel, DonationSendsTheCarrierAndEndsThePanel) {
    struct Case {
        const char* carrier;
        const char* sent;
    };
    // In these requests a slash carrier goes with type 3J0002 and a 16-character certificate with
    // CQ0001; the second-to-last pair is 1 N on donation, 0 N with a scanned carrier and 0 Y after
    // a tax-number confirmation.
    for (const Case& c : {Case{"/ABC1234", "Add_EInvoice?2?30?A1234??3J0002?/ABC1234?1?N?OK"},
                          Case{"", "Add_EInvoice?2?30?A1234????1?N?OK"}}) {
        PanelStation st;
        st.label("Label89").setCaption(c.carrier);
        st->screen().click("Label87");
        st.loop().advance(100);
        EXPECT_EQ(st.requests(), std::vector<std::string>{c.sent});
        EXPECT_FALSE(st.label("Frame2").visible());
        EXPECT_FALSE(st->eInvoice().Timer6().enabled());
        // The wait has stopped: nothing more goes out.
        st.loop().advance(40000);
        EXPECT_EQ(st.server.messages().size(), 1u);
    }
    // With DisableDonate=1 the donate label does nothing and the panel stays up.
    PanelStation off("DisableDonate=1\n");
    off->screen().click("Label87");
    off.loop().advance(100);
    EXPECT_TRUE(off.requests().empty());
    EXPECT_TRUE(off.label("Frame2").visible());
}

TEST(EInvoicePanel, AScannedCarrierThenEnterKeepsTheInvoiceOffPaper) {
    PanelStation st;
    // The scanned code fills Label89 and mCarrierMobile before Enter confirms it.
    st.scanner.scanMobileBarcode("/AB12CD3");
    st.loop().advance(50);
    EXPECT_EQ(st.label("Label89").caption(), "/AB12CD3");
    EXPECT_EQ(st->eInvoice().mCarrierMobile, "/AB12CD3");
    st.key(13);
    EXPECT_EQ(st.requests(),
              std::vector<std::string>{"Add_EInvoice?2?30?A1234??3J0002?/AB12CD3?0?N?OK"});
    EXPECT_FALSE(st.label("Frame2").visible());
}

TEST(EInvoicePanel, TaxNumbersOnEnter) {
    struct Case {
        const char* name;
        const char* digits;
        const char* carrier;
        std::vector<std::string> sent;
        const char* touch;
        bool panelStays;
    };
    // The expected results fit the weighted check of these eight-digit numbers: weights
    // 1,2,1,2,1,2,4,1 with the digits of each product added give 40 for 04595257 and 41 for
    // 04595258; 10458570 gives 25, which passes when the seventh digit is 7 and the total only
    // needs to divide by 5.
    const Case cases[] = {
        {"invalid", "04595258", "", {}, "統編錯誤，請重新輸入", true},
        {"valid", "04595257", "", {"Add_EInvoice?2?30?A1234?04595257???0?Y?OK"}, "", false},
        {"valid, issued under the divisor 5",
         "10458570",
         "",
         {"Add_EInvoice?2?30?A1234?10458570???0?Y?OK"},
         "",
         false},
        {"zeros count as none", "00000000", "", {"Add_EInvoice?2?30?A1234????0?Y?OK"}, "", false},
        {"valid with a certificate",
         "04595257",
         "AB12345678901234",
         {"Add_EInvoice?2?30?A1234?04595257?CQ0001?AB12345678901234?0?Y?OK"},
         "",
         false},
        {"partial: the hint blinks", "123", "", {}, "", true},
    };
    for (const Case& c : cases) {
        PanelStation st;
        st.label("Label89").setCaption(c.carrier);
        st.type(c.digits);
        // The touch message is blanked after typing so that only what Enter leaves is compared.
        st.label("frm_Touch.Lab_Msg").setCaption("");
        st.key(13);
        EXPECT_EQ(st.requests(), c.sent) << c.name;
        EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(), c.touch) << c.name;
        EXPECT_EQ(st.label("Frame2").visible(), c.panelStays) << c.name;
        // An invalid number is wiped, so the driver types it again.
        if (std::string(c.name) == "invalid") {
            EXPECT_EQ(st.label("Label29").caption(), "");
        }
        // A partial number sends nothing and starts Timer26 for the blinking hint.
        if (std::string(c.name).starts_with("partial")) {
            EXPECT_TRUE(st->ui().Timer26().enabled());
        }
    }
}

TEST(EInvoicePanel, TaxNumberEntryKeepsEightDigitsAndTheWindowOpen) {
    // On the touch screen the number is echoed and its confirm key is hidden while the number
    // is partial.
    {
        PanelStation st;
        st.label("frm_Touch").setVisible(true);
        struct Step {
            int16_t key;
            const char* number;
            bool confirmShown;
        };
        // Keys 97-104 are the digits 1-8; in these steps the confirm label shows at eight digits
        // or an empty number, and the echo follows every change.
        const Step steps[] = {
            {97, "1", false},        {98, "12", false},       {99, "123", false},
            {100, "1234", false},    {101, "12345", false},   {102, "123456", false},
            {103, "1234567", false}, {104, "12345678", true}, {111, "1234567", false},
            {110, "", true},         {97, "1", false}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.number);
            st.key(step.key);
            EXPECT_EQ(st.label("Label29").caption(), step.number);
            EXPECT_EQ(st.label("frm_Touch.Label65").visible(), step.confirmShown);
            EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(),
                      std::string("您的統一編號是：") + step.number);
        }
    }
    PanelStation st;
    st.type("123456789");
    // The ninth digit is dropped: the number stops at eight.
    EXPECT_EQ(st.label("Label29").caption(), "12345678");
    st->state().gBillTimeLeft = 3;
    st.key(111);  // backspace
    EXPECT_EQ(st.label("Label29").caption(), "1234567");
    // Taking a digit back refills the wait to SetBillTime.
    EXPECT_EQ(st->state().gBillTimeLeft, 30);
    st.label("Label89").setCaption("/ABC1234");
    st.key(110);  // clear
    EXPECT_EQ(st.label("Label29").caption(), "");
    // Clear empties both the tax number and the carrier.
    EXPECT_EQ(st.label("Label89").caption(), "");
    st->state().gBillTimeLeft = 3;
    st.key(111);  // nothing to take back: the window is not reloaded
    EXPECT_EQ(st->state().gBillTimeLeft, 3);
}

TEST(EInvoicePanel, TimeUpWithAPartialNumberGivesOneMorePeriodThenDropsIt) {
    PanelStation st("EnForcePrint=1\n");
    st->settings().gSetBillTime = 3;
    st.type("1234");
    // Three seconds, then the tick that finds the time up.
    st.loop().advance(4000);
    EXPECT_TRUE(st.label("Frame2").visible());
    // The first expiry keeps the partial number, sets mInvoiceDone to 1 and blinks the hint
    // through Timer26 instead of closing.
    EXPECT_EQ(st->ui().mInvoiceDone, 1);
    EXPECT_TRUE(st->ui().Timer26().enabled());
    EXPECT_EQ(st.label("Label29").caption(), "1234");
    EXPECT_TRUE(st.requests().empty());
    st.loop().advance(4000);
    // Dropped, and the forced print asks for the invoice without a number.
    EXPECT_EQ(st.label("Label29").caption(), "");
    EXPECT_EQ(st.requests(), std::vector<std::string>{"Add_EInvoice?2?30?A1234????0?Y?OK"});
    EXPECT_FALSE(st.label("Frame2").visible());
    EXPECT_FALSE(st->eInvoice().Timer6().enabled());
}

TEST(EInvoicePanel, TimeUpSendsNothingWithoutForcedPrintAndFeeModeNeverWaits) {
    PanelStation st;
    // With two seconds left, by 3.5 s the panel has closed without a request, since forced print
    // is off.
    st->state().gBillTimeLeft = 2;
    st.loop().advance(3500);
    EXPECT_FALSE(st.label("Frame2").visible());
    EXPECT_TRUE(st.server.messages().empty());

    PanelStation fee;
    fee.label("Lab_Mode").setCaption("費用制");
    // In fee mode Timer6 is off within a second of the panel opening.
    fee.loop().advance(1100);
    EXPECT_FALSE(fee->eInvoice().Timer6().enabled());
}

// What the touch screen says once the panel has ended: a host that cannot be reached, or the idle
// line.
TEST(EInvoicePanel, TheTouchScreenShowsHowThePanelEnded) {
    struct Case {
        const char* ini;
        const char* text;
        bool timesOut = false;
    };
    // Each case breaks a different link: with EInvoiceIP set Winsock4 is closed, otherwise
    // gServerIP points at the unreachable address and Winsock1 is closed; the touch text names
    // which host failed.
    for (const Case& c :
         {Case{"EInvoiceIP=127.0.0.9\n", "第二字軌主機連結失敗\r\n請聯繫服務人員"},
          Case{"", "主機連結失敗\r\n請聯繫服務人員"},
          // The idle reset ran while the panel hid the touch screen, and the panel's wait
          // ends with no message of its own: the touch screen takes the idle line, not the
          // payment's message it showed before.
          Case{"EnTouchForm=1\nParkName=北門\n", "歡迎光臨北門\r\n請輸入您要繳費的代碼", true}}) {
        PanelStation st(c.ini);
        if (c.timesOut) {
            ASSERT_FALSE(st.label("frm_Touch").visible());
            st.label("frm_Touch.Lab_Msg").setCaption("您已繳清費用\r\n記得收取發票!!");
            st->ui().Timer_ReSet().setEnabled(true);
            // 10.5 s lets Timer_ReSet fire while Frame2 still hides the touch screen; 25 s more
            // runs the 30 s wait out.
            st.loop().advance(10500);
            ASSERT_TRUE(st.label("Frame2").visible());
            st.loop().advance(25000);
            EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(), c.text);
            EXPECT_EQ(st.label("Lab_Message").caption(), c.text);
            EXPECT_TRUE(st.label("frm_Touch").visible());
            EXPECT_FALSE(st.label("Frame2").visible());
            continue;
        }
        st.platform.net().setUnreachable("127.0.0.9", true);
        if (std::string(c.ini).empty()) {
            st->settings().gServerIP = "127.0.0.9";
            st.link().Winsock1().close();
        } else {
            st.link().Winsock4().close();
        }
        st.type("04595257");
        st.key(13);
        // The failed send ends the panel with no Add_EInvoice request recorded.
        st.loop().advance(1500);
        EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(), c.text);
        EXPECT_TRUE(st.requests().empty());
        EXPECT_FALSE(st.label("Frame2").visible());
    }
}

TEST(EInvoicePanel, OnlyACarrierInItsOwnFormStays) {
    struct Case {
        const char* text;
        bool stays;
    };
    // A mobile carrier is a slash and seven characters from A-Z, 0-9 and + - .; a certificate is
    // two upper-case letters and fourteen digits; anything else set on Label89 is cleared at once.
    const Case cases[] = {
        {"/ABC1234", true},           {"/A+-.9Z0", true},          {"/abc1234", false},
        {"/AB?1234", false},          {"/AB^1234", false},         {"/ABC123", false},
        {"AB12345678901234", true},   {"Ab12345678901234", false}, {"AB1234567890123X", false},
        {"AB123456789012345", false},
    };
    for (const Case& c : cases) {
        PanelStation st;
        st.label("Label89").setCaption(c.text);
        EXPECT_EQ(st.label("Label89").caption(), c.stays ? c.text : "") << c.text;
    }
    // A second carrier of the other kind replaces the first.
    PanelStation st;
    // Setting the certificate after the mobile carrier leaves only the certificate stored.
    st.label("Label89").setCaption("/ABC1234");
    st.label("Label89").setCaption("AB12345678901234");
    EXPECT_EQ(st->eInvoice().mCarrierMobile, "");
    EXPECT_EQ(st->eInvoice().mCarrierCert, "AB12345678901234");
}

TEST(CarrierScanner, Frames) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        const char* carrier;
    };
    // A frame is the code between asterisks, or a bare certificate, ended by CR LF; pieces over
    // several reads are joined, while a lone LF or two frames in one read give nothing.
    const Case cases[] = {
        {"mobile", {"*/AB12CD3*\r\n"}, "/AB12CD3"},
        {"lone LF", {"*/AB12CD3*\n"}, ""},
        {"certificate", {"AB12345678901234\r\n"}, "AB12345678901234"},
        {"letter among the digits", {"AB1234567890123X\r\n"}, ""},
        {"lower-case first letter", {"aB12345678901234\r\n"}, ""},
        {"split over reads", {"*/AB1", "2CD3*\r", "\n"}, "/AB12CD3"},
        {"two codes in one read", {"*/AB12CD3*\r\n*/AB12CD3*\r\n"}, ""},
    };
    for (const Case& c : cases) {
        PanelStation st;
        for (const auto& r : c.reads) {
            st.scanner.sendRaw(r);
            st.loop().advance(20);
        }
        EXPECT_EQ(st.label("Label89").caption(), c.carrier) << c.name;
    }
    // Input while the panel is hidden is thrown away; a partial code from before spoils the next.
    PanelStation st;
    // With Frame2 hidden the scanner's input is discarded, not held for the next panel.
    st->ui().ShowFrame2(false);
    st.scanner.sendRaw("*/AB12CD3*\r\n");
    st.loop().advance(20);
    st.openPanel();
    EXPECT_EQ(st.label("Label89").caption(), "");
    st.scanner.sendRaw("*/AB");
    st.loop().advance(20);
    st.scanner.scanMobileBarcode("/AB12CD3");
    st.loop().advance(20);
    EXPECT_EQ(st.label("Label89").caption(), "");
    st.scanner.scanMobileBarcode("/AB12CD3");
    st.loop().advance(20);
    EXPECT_EQ(st.label("Label89").caption(), "/AB12CD3");
}

TEST(EInvoicePanel, ServiceShortcutsAndTheHiddenTestPrint) {
    PanelStation st;
    // Outside mDebugMode the Label26 shortcut does nothing.
    st->screen().click("Label26");
    EXPECT_EQ(st.label("Label89").caption(), "");  // not in service mode
    st->state().mDebugMode = true;
    // In debug mode Label26 fills a 16-character certificate, and Label86's double click fills an
    // 8-character mobile carrier.
    st->screen().click("Label26");
    EXPECT_EQ(st->eInvoice().mCarrierCert.size(), 16u);
    st->eInvoice().Label86_DblClick();
    EXPECT_EQ(st->eInvoice().mCarrierMobile.size(), 8u);

    st.platform.einvoice().calls.clear();
    // The code typed into Lab_InPut before the Label93 click starts a test print; the input is
    // cleared, and the third ElcInv call carries the line checked below.
    st.label("Lab_InPut").setCaption("8497");
    st->screen().click("Label93");
    st.loop().advance(1500);
    EXPECT_EQ(st.label("Lab_InPut").caption(), "");
    const auto& calls = st.platform.einvoice().calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(calls[2].starts_with("ElcInv 4,-16,0,1:1:1:1:0,"));
    EXPECT_NE(calls[2].find(",AB12345678,1234,"), std::string::npos);
}

}  // namespace
}  // namespace ps::test

namespace ps::test {
namespace {

// The whole road: the driver confirms a tax number, the car park issues the invoice, the station
// prints it and answers; a carrier keeps it off paper with the carrier slip instead.
TEST(EInvoiceStory, ConfirmedRequestComesBackAsOnePrintedInvoice) {
    PanelStation st("EnEI_Detail=1\n");
    // The simulated server hands out invoice numbers from QZ00000100 on, and elcInvResult 0 is
    // what the printer call returns.
    st.server.issueEInvoices("QZ00000100");
    st->state().gPayCode = "A1234";
    st.platform.einvoice().elcInvResult = 0;
    st.type("04595257");
    st.key(13);
    st.loop().advance(3000);
    const auto& calls = st.platform.einvoice().calls;
    // Exactly one ElcInv 4 call: the invoice prints once, its state goes back as
    // EInvoicePrintState with 0, and a text copy lands in EInv_Txt under the invoice number.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("ElcInv 4,"); }),
              1);
    EXPECT_EQ(st.server.messagesStartingWith("EInvoicePrintState"),
              std::vector<std::string>{"EInvoicePrintState?QZ00000100?0?OK"});
    EXPECT_TRUE(std::filesystem::exists(st.dir.path() / "EInv_Txt" / "QZ00000100.txt"));

    st.platform.einvoice().calls.clear();
    // A second payment takes the next number, QZ00000101; with a mobile carrier the slip names the
    // carrier, and the touch screen shows the paperless message.
    st.openPanel();
    st.scanner.scanMobileBarcode("/AB12CD3");
    st.loop().advance(2500);  // past the Enter locks of the first confirmation
    st.key(13);
    st.loop().advance(3000);
    EXPECT_TRUE(st.platform.einvoice().printed("手機條碼：/AB12CD3"));
    EXPECT_TRUE(st.platform.einvoice().printed("發票號碼：QZ00000101"));
    EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(),
              "電子發票已存入您的載具\r\n無紙列印，環保救地球");
}

}  // namespace
}  // namespace ps::test
