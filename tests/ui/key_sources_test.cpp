// The key sources: the metal keypad, the Mifare tap reader, the serial code reader, the
// on-screen keypad and Send_Main_Keydown.
#include <gtest/gtest.h>

#include "cash/cash.h"
#include "core/outside_text.h"
#include "sim/code_reader_sim.h"
#include "sim/metal_keypad_sim.h"
#include "sim/mifare_tap_reader_sim.h"
#include "support/customer_station.h"
#include "tickets/tickets.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

constexpr int kMetalCom = 5;
constexpr int kMifareCom = 6;
constexpr int kCodeReaderCom = 4;

// A station with the metal keypad, the tap reader and the code reader on their ports.
struct KeySourcesStation : CustomerStation {
    SimSerialDevice& metalEnd = platform.serial().plug(kMetalCom);
    SimSerialDevice& mifareEnd = platform.serial().plug(kMifareCom);
    SimSerialDevice& codeEnd = platform.serial().plug(kCodeReaderCom);
    sim::SimDeviceLine metalLine{metalEnd}, mifareLine{mifareEnd}, codeLine{codeEnd};
    sim::MetalKeypad keypad{metalLine};
    sim::MifareTapReader tapReader{mifareLine};
    sim::CodeReader codeReader{codeLine};

    KeySourcesStation() {
        open(ui().MSComm_Matel(), kMetalCom);
        open(station->tickets().MSComm_MRD(), kMifareCom);
        open(ui().MSComm4(), kCodeReaderCom);
    }
    static void open(SerialPort& port, int com) {
        port.setCommPort(com);
        port.setRThreshold(1);
        ASSERT_TRUE(port.open());
    }
    std::vector<std::string> queries() { return server.messagesStartingWith("PayMoney?"); }
};

TEST(MetalKeypad, EachByteIsOneKeyInOrderHoweverTheBytesArrive) {
    struct Case {
        const char* what;
        std::function<void(sim::MetalKeypad&)> press;
        std::string input;  // Lab_InPut afterwards
    };
    const Case cases[] = {
        {"one read per key", [](auto& k) { k.press("1234"); }, "1234"},
        {"two keys in one read", [](auto& k) { k.pressTogether("12"); }, "12"},
        {"three keys in one read", [](auto& k) { k.pressTogether("123"); }, "123"},
        {"a whole code in one read", [](auto& k) { k.pressTogether("90210"); }, "90210"},
        {"8 clears", [](auto& k) { k.pressTogether(std::string("12") + '\x08' + "3"); }, "3"},
        {"46 deletes one character", [](auto& k) { k.pressTogether("123."); }, "12"},
        {"bytes of no key do nothing",
         [](auto& k) {
             k.pressTogether(
                 "1A\x01"
                 "2");
         },
         "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeySourcesStation s;
        c.press(s.keypad);
        s.advance(10);
        EXPECT_EQ(s.caption("Lab_InPut"), c.input);
    }
}

TEST(MetalKeypad, ACodeAndEnterInOneReadQueryTheServer) {
    KeySourcesStation s;
    s.keypad.pressTogether("1234\r");
    s.advance(1500);
    EXPECT_EQ(s.queries(), std::vector<std::string>{"PayMoney?1234?1?OK"});
}

TEST(MetalKeypad, ServiceCodeAWithItsPlusKeyStartsTheChangerOnce) {
    KeySourcesStation s;
    s.keypad.press("2935", 100);
    s.advance(500);
    s.keypad.press(105);
    s.advance(2000);
    EXPECT_EQ(s.server.messagesStartingWith("StartCF?"), std::vector<std::string>{"StartCF?OK"});
    EXPECT_EQ(s.caption("Lab_InPut"), "");
}

TEST(MetalKeypad, TheCardPanelKeys) {
    // 99 on the card choice goes back (Enter); on the card payment it cancels it.
    {
        KeySourcesStation s;
        s.ctl("frm_Touch.Picture1").setVisible(true);
        s.keypad.press(99);
        s.advance(10);
        EXPECT_EQ(s.caption("Label14").substr(0, 6), "13 ~ 0");
        EXPECT_FALSE(s.st().gStopCard);
    }
    {
        KeySourcesStation s;
        s.ctl("frm_Touch.Picture2").setVisible(true);
        s.keypad.press(99);
        s.advance(10);
        EXPECT_TRUE(s.st().gStopCard);
        EXPECT_FALSE(s.ctl("frm_Touch.Picture2").visible());
    }
    {
        // Neither panel: nothing.
        KeySourcesStation s;
        s.keypad.press(99);
        s.advance(10);
        EXPECT_EQ(s.caption("Label14"), "");
    }
    // 27 starts an iPass payment from the card choice, once.
    {
        KeySourcesStation s;
        s.feeStart("T1", "100");
        s.ctl("frm_Touch.Picture1").setVisible(true);
        s.st().gCardPayType = 1;
        s.keypad.press(27);
        s.advance(1000);
        EXPECT_EQ(s.st().gCardPayType, 0);
        EXPECT_TRUE(s.st().gCardPayStarted);
        EXPECT_TRUE(s.ctl("frm_Touch.Picture2").visible());
        EXPECT_EQ(s.caption("frm_Touch.Label8"), "100");
    }
    {
        KeySourcesStation s;
        s.ctl("frm_Touch.Picture1").setVisible(true);
        s.st().gCardPayStarted = true;
        s.keypad.press(27);
        s.advance(1000);
        EXPECT_FALSE(s.ctl("frm_Touch.Picture2").visible());
    }
}

TEST(MetalKeypad, ItsPlusKeyOnTheEInvoicePanelDonatesUnlessDonationIsOff) {
    for (const uint8_t disableDonate : {0, 1}) {
        KeySourcesStation s;
        s.settings().gEInvoiceCom = 3;
        s.settings().gPrinterCom = 0;
        s.settings().gDisableDonate = disableDonate;
        s.ctl("Frame2").setVisible(true);
        int donations = 0;
        s->screen().onClick("Label87", [&] { ++donations; });
        s.keypad.press(105);
        s.advance(10);
        EXPECT_EQ(donations, disableDonate ? 0 : 1);
        EXPECT_EQ(s.caption("Label14"), "");  // never the plus key
    }
}

TEST(CodeReader, ACodeInPiecesIsFilteredAndQueried) {
    KeySourcesStation s;
    // Slower than the read's first wait: the read waits on until the line is quiet.
    s.codeReader.read("ab-12 34", 3, 30);
    s.advance(1500);
    EXPECT_EQ(s.queries(), std::vector<std::string>{"PayMoney?ab1234?1?OK"});
}

TEST(CodeReader, KeepsTheLastTwentyCharacters) {
    KeySourcesStation s;
    s.codeReader.read("ABCDE12345678901234567890");
    s.advance(1500);
    EXPECT_EQ(s.queries(), std::vector<std::string>{"PayMoney?12345678901234567890?1?OK"});
}

TEST(CodeReader, ACodeDuringAPaymentIsDroppedNotGluedToTheNext) {
    KeySourcesStation s;
    s.feeStart("T1", "100");
    s->cash().Timer2().setEnabled(true);
    s.codeReader.read("OLD111");
    s.advance(500);
    EXPECT_TRUE(s.queries().empty());
    // The payment ends; the next driver's code is read alone.
    s->cash().Timer2().setEnabled(false);
    for (const char* label : {"Lab_NeedPay", "Lab_NeedPay2", "Lab_ID"}) s.ctl(label).setCaption("");
    s.st().Lock = false;
    s.codeReader.read("NEW222");
    s.advance(1500);
    EXPECT_EQ(s.queries(), std::vector<std::string>{"PayMoney?NEW222?1?OK"});
    // A second code while the first is handled is dropped too.
    s.codeReader.read("THIRD3");
    s.advance(1500);
    EXPECT_EQ(s.queries().size(), 1u);
}

// A scan the reader may not take is dropped whole: the rest of it, come once the reader is free
// again, is no cut code of its own. The next driver's code is taken.
TEST(CodeReader, TheRestOfADroppedScanIsNoCodeOfItsOwn) {
    for (const bool payment : {true, false}) {
        SCOPED_TRACE(payment ? "a payment runs" : "a code is being handled");
        KeySourcesStation s;
        if (payment) {
            s.feeStart("T1", "100");
            s->cash().Timer2().setEnabled(true);
        } else {
            s.st().gCardReaderBusy = true;
        }
        s.codeLine.send("OLD111");
        s.advance(100);
        if (payment) {
            s->cash().Timer2().setEnabled(false);
            for (const char* label : {"Lab_NeedPay", "Lab_NeedPay2", "Lab_ID"})
                s.ctl(label).setCaption("");
            s.st().Lock = false;
        } else {
            s->ui().OnReturnToIdle();
        }
        s.codeLine.send("222\r\n");
        s.advance(1500);
        EXPECT_TRUE(s.queries().empty()) << s.queries().front();
        s.codeReader.read("NEW333");
        s.advance(1500);
        EXPECT_EQ(s.queries(), std::vector<std::string>{"PayMoney?NEW333?1?OK"});
    }
}

TEST(MifareTapReader, ACardIsQueriedAndTheSameCardTappedAgainIsIgnored) {
    KeySourcesStation s;
    s.tapReader.tap("12AB34CD");
    s.advance(1500);
    EXPECT_EQ(s.queries(), std::vector<std::string>{"PayMoney?12AB34CD?1?OK"});
    s.advance(3000);  // past the Enter locks
    s.tapReader.tap("12AB34CD");
    s.advance(1500);
    EXPECT_EQ(s.queries().size(), 1u);
}

// The readers end a code with CR LF; its line end, or only the LF, may come in a read of its own
// after the code, here once the fee for the code has opened its payment. It ends that code: it is
// no card or code of its own.
TEST(CodeReaders, ALineEndInAReadOfItsOwnIsNoCodeOfItsOwn) {
    const std::vector<std::vector<std::string>> groupings = {
        {"12AB34CD\r\n"},
        {"12AB34CD\r", "\n"},
        {"12AB34CD", "\r\n"},
        {"12AB34CD", "\r", "\n"},
    };
    for (const auto& reads : groupings) {
        std::string story;
        for (const auto& r : reads) story += "[" + QuotedOutside(r) + "]";
        SCOPED_TRACE(story);
        for (const bool tap : {true, false}) {
            SCOPED_TRACE(tap ? "tap reader" : "code reader");
            KeySourcesStation s;
            s.st().mDebugMode = true;
            sim::DeviceLine& line = tap ? static_cast<sim::DeviceLine&>(s.mifareLine) : s.codeLine;
            line.send(reads[0]);
            s.advance(300);
            s.feeStart("12AB34CD", "100");
            for (size_t i = 1; i < reads.size(); ++i)
                line.send(reads[i], static_cast<int64_t>(i - 1) * 300);
            s.advance(3000);
            EXPECT_EQ(s.queries(), std::vector<std::string>{"PayMoney?12AB34CD?1?OK"});
            EXPECT_EQ(s.caption("Lab_InPut"), "12AB34CD");
            for (const std::string& item : s.ctl("List3").items())
                EXPECT_EQ(item.find("dropped"), std::string::npos) << item;
        }
    }
}

TEST(OnScreenKeypad, EachLabelIsItsKey) {
    const std::pair<const char*, std::string> presses[] = {
        {"Label52", "1"},          {"Label51", "12"},        {"Label50", "123"},
        {"Label49", "1234"},       {"Label48", "12345"},     {"Label47", "123456"},
        {"Label46", "1234567"},    {"Label45", "12345678"},  {"Label37", "123456789"},
        {"Label38", "1234567890"}, {"Label39", "123456789"}, {"Label44", ""},
    };
    CustomerStation s;
    for (const auto& [label, input] : presses) {
        SCOPED_TRACE(label);
        s->screen().click(label);
        EXPECT_EQ(s.caption("Lab_InPut"), input);
    }
    for (const auto& [label, code] : std::vector<std::pair<const char*, std::string>>{
             {"Label40", "106"}, {"Label41", "109"}, {"Label42", "107"}, {"Label43", "13"}}) {
        s->screen().click(label);
        EXPECT_EQ(s.caption("Label14").substr(0, code.size() + 4), code + " ~ 0");
    }
}

}  // namespace
}  // namespace ps::test
