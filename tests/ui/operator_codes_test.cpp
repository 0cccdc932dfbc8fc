// Operator and service codes on the customer keypad: the settings screen, the server's service
// messages, the door-contact toggle, the day's date codes, and codes that must never match.
#include <gtest/gtest.h>

#include <algorithm>

#include "cash/cash.h"
#include "server/server_link.h"
#include "station/kiosk_window.h"
#include "support/customer_station.h"

namespace ps::test {
namespace {

// Key code for the plus key.
constexpr int16_t kPlus = 107;
// Key code for the minus key.
constexpr int16_t kMinus = 109;
// Fixed day and time on the station clock, from which the date codes are worked out.
const DateTime kToday{2026, 12, 12, 10, 30, 0, 0};
// The site key the date codes are derived from.
constexpr const char* kSiteKey = "site-key-7";

// Sets the clock to kToday, sets the site key, and gives both captions the site name. The tests
// can then see a mode change Lab_Title and see it put back.
struct OperatorStation : CustomerStation {
    OperatorStation() {
        loop().setNow(kToday);
        settings().gDateCodeKey = kSiteKey;
        ctl("frmMain").setCaption("澄朔岳停車場");
        ctl("Lab_Title").setCaption("澄朔岳停車場");
    }
    // which is 1-based, from 1 to 3, and picks one of the three DateCodes for the given day; any
    // other value indexes out of range.
    std::string dateCode(int which, const DateTime& day = kToday) {
        return DateCodes(kSiteKey, day)[static_cast<size_t>(which - 1)];
    }
    // Types the code on the top keypad and presses the key. The 10 ms advance lets any server send
    // complete.
    void code(const std::string& typed, int16_t key) {
        typeTop(typed);
        this->key(key);
        advance(10);
    }
};

// Walks 400 days from noon on 2026-01-01. Each of the three codes must be four digits and must
// differ from the same code of the day before.
TEST(OperatorCodes, DateCodesAreFourDigitsAndChangeEveryDay) {
    DateTime day{2026, 1, 1, 12, 0, 0, 0};
    auto yesterday = DateCodes(kSiteKey, day.plusSeconds(-86400));
    for (int i = 0; i < 400; ++i, day = day.plusSeconds(86400)) {
        const auto codes = DateCodes(kSiteKey, day);
        for (size_t n = 0; n < 3; ++n) {
            ASSERT_EQ(codes[n].size(), 4u);
            ASSERT_TRUE(std::all_of(codes[n].begin(), codes[n].end(), ::isdigit));
            ASSERT_NE(codes[n], yesterday[n]) << day.format("yyyy/MM/dd") << " code " << n + 1;
        }
        yesterday = codes;
    }
    // Another site's key gives other codes; no key gives none.
    EXPECT_NE(DateCodes("other", kToday), DateCodes(kSiteKey, kToday));
    // An empty key yields three empty strings rather than codes.
    EXPECT_EQ(DateCodes("", kToday), (std::array<std::string, 3>{}));
}

// The keyboard hook is installed first, so the test can see that opening the settings removes it
// (mKeyHook 0). Label34 on frmIni shows the quota 1500. Timer27 is armed and has switched off
// within 500 ms.
TEST(OperatorCodes, PasswordAndPlusOpenTheSettingsScreen) {
    OperatorStation s;
    s->kiosk().InstallKeyboardHook();
    s.st().gEMAutoLoadQuota = 1500;
    s.code("8497", kPlus);
    EXPECT_EQ(s.caption("frmIni.Label34"), "剩餘加值額度：1500");
    EXPECT_TRUE(s.st().gInSettings);
    EXPECT_EQ(s->kiosk().mKeyHook, 0);
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_EQ(s.caption("Label14"), "");
    EXPECT_TRUE(s.ui().Timer27().enabled());
    s.advance(500);
    EXPECT_FALSE(s.ui().Timer27().enabled());
}

TEST(OperatorCodes, PasswordAndMinusAskTheServerToScanItsProgram) {
    OperatorStation s;
    s.code("8497", kMinus);
    EXPECT_EQ(s.server.messages(), std::vector<std::string>{"ChProgramScan?OK"});
    EXPECT_EQ(s.caption("Lab_InPut"), "");

    OperatorStation down;
    down.platform.net().setUnreachable("127.0.0.1", true);
    down.st().gPayCode = "X";
    down.code("8497", kMinus);
    EXPECT_EQ(down.caption("Lab_Message"), "主機連線有錯誤\r\n請您稍待一會兒再試一次");
    EXPECT_TRUE(down.ui().Timer4().enabled());
    // The failed send also empties the pay code left over from before.
    EXPECT_EQ(down.st().gPayCode, "");
}

// Each case builds a fresh station, applies its setup and types its code with its key. After 1500
// ms, the server messages must match exactly and gInSettings must match the case.
TEST(OperatorCodes, WhatEachCodeDoesAndWhatNeverMatches) {
    struct Case {
        const char* what;
        std::function<void(OperatorStation&)> setup;
        std::function<std::string(OperatorStation&)> typed;
        int16_t key;
        std::vector<std::string> sent;  // to the central server
        bool settingsOpened;
    };
    // typed yields a lambda that ignores the station; the date-code cases instead compute the code
    // from the station's own dateCode.
    const auto typed = [](std::string t) { return [t](OperatorStation&) { return t; }; };
    const auto none = [](OperatorStation&) {};
    // The service codes come from settings, so once gServiceCodeA is changed the default 2935
    // stops matching. An empty password never matches empty input. A password equal to service
    // code A opens the settings instead of sending StartCF.
    const Case cases[] = {
        {"service code A", none, typed("2935"), kPlus, {"StartCF?OK"}, false},
        {"service code A is plus only", none, typed("2935"), kMinus, {}, false},
        {"service code B is minus only", none, typed("3851"), kPlus, {}, false},
        {"the service codes come from the settings",
         [](OperatorStation& s) { s.settings().gServiceCodeA = "7777"; },
         typed("2935"),
         kPlus,
         {},
         false},
        {"a changed service code A",
         [](OperatorStation& s) { s.settings().gServiceCodeA = "7777"; },
         typed("7777"),
         kPlus,
         {"StartCF?OK"},
         false},
        {"an empty password: a bare plus opens nothing",
         [](OperatorStation& s) { s.settings().gPassWord = ""; },
         typed(""),
         kPlus,
         {},
         false},
        {"an empty password: a bare minus sends nothing",
         [](OperatorStation& s) { s.settings().gPassWord = ""; },
         typed(""),
         kMinus,
         {},
         false},
        {"the password equal to service code A opens the settings",
         [](OperatorStation& s) { s.settings().gPassWord = "2935"; },
         typed("2935"),
         kPlus,
         {},
         true},
        {"date code 1 prints a zero receipt through the server",
         none,
         [](OperatorStation& s) { return s.dateCode(1); },
         kPlus,
         {"AddInvoice_Pro?1?0?2026/12/12 10:30:01?OK"},
         false},
        {"yesterday's date code 1 does nothing",
         none,
         [](OperatorStation& s) { return s.dateCode(1, kToday.plusSeconds(-86400)); },
         kPlus,
         {},
         false},
        {"no date code without a site key",
         [](OperatorStation& s) { s.settings().gDateCodeKey = ""; },
         [](OperatorStation& s) { return s.dateCode(1); },
         kPlus,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OperatorStation s;
        c.setup(s);
        s.code(c.typed(s), c.key);
        s.advance(1500);
        EXPECT_EQ(s.server.messages(), c.sent);
        EXPECT_EQ(s.st().gInSettings, c.settingsOpened);
    }
}

// Date code 2 switches the title to the space-adjust mode and clears the input. The next plus
// alone puts the site title back.
TEST(OperatorCodes, DateCodeTwoEntersTheSpaceAdjustModeAndAnyPlusEndsIt) {
    OperatorStation s;
    s.code(s.dateCode(2), kPlus);
    EXPECT_EQ(s.caption("Lab_Title"), "車位調整模式");
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    s.key(kPlus);
    EXPECT_EQ(s.caption("Lab_Title"), "澄朔岳停車場");
    // Yesterday's code starts nothing.
    s.code(s.dateCode(2, kToday.plusSeconds(-86400)), kPlus);
    EXPECT_EQ(s.caption("Lab_Title"), "澄朔岳停車場");
}

// An acceptor is opened on COM1 first. Code 3 then writes the hardware-test title, sends its
// framed command to the acceptor, starts Timer_CheckCoinHD and leaves mCoinStop false.
TEST(OperatorCodes, DateCodeThreeStartsTheHardwareTest) {
    OperatorStation s;
    auto& acceptor = s.platform.serial().plug(1);
    s.settings().gCoinCom = 1;
    s->cash().MSComm1().setCommPort(1);
    ASSERT_TRUE(s->cash().MSComm1().open());
    s.code(s.dateCode(3), kPlus);
    EXPECT_EQ(s.caption("Lab_Title"), "硬體測試模式 20");
    EXPECT_EQ(acceptor.written(),
              "\x02"
              "91\x03");
    EXPECT_TRUE(s->cash().Timer_CheckCoinHD().enabled());
    EXPECT_FALSE(s->cash().mCoinStop);
}

// The door contact sits on gWarningPort 9 and is opened through the server's MSComm3. The first
// 3851 with minus opens the port, the second closes it, and each shows its own message.
TEST(OperatorCodes, ServiceCodeBTogglesTheDoorContact) {
    OperatorStation s;
    s.platform.serial().plug(9);
    s.settings().gWarningPort = 9;
    SerialPort& door = s->server().MSComm3();
    s.code("3851", kMinus);
    EXPECT_TRUE(door.isOpen());
    EXPECT_EQ(s.caption("Lab_Message"), "磁簧開關偵測機制已啟動");
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    s.code("3851", kMinus);
    EXPECT_FALSE(door.isOpen());
    EXPECT_EQ(s.caption("Lab_Message"), "磁簧開關偵測機制已關閉");
}

// On a touch station the code's echo goes, and what the code's branch said stays on the touch
// screen as on the main screen: the link error, the door contact switched on or off.
TEST(OperatorCodes, TheTouchScreenKeepsWhatTheCodeSaid) {
    struct Case {
        const char* what;
        std::vector<std::string> codes;  // typed in turn, each with its key
        int16_t key;
        bool linkDown;
        const char* said;
    };
    const char* linkError = "主機連線有錯誤\r\n請您稍待一會兒再試一次";
    const Case cases[] = {
        {"password and minus, the car park away", {"8497"}, kMinus, true, linkError},
        {"service code A, the car park away", {"2935"}, kPlus, true, linkError},
        {"service code B switches the door contact on",
         {"3851"},
         kMinus,
         false,
         "磁簧開關偵測機制已啟動"},
        {"service code B switches it off again",
         {"3851", "3851"},
         kMinus,
         false,
         "磁簧開關偵測機制已關閉"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OperatorStation s;
        s.platform.serial().plug(9);
        s.settings().gWarningPort = 9;
        if (c.linkDown) s.platform.net().setUnreachable("127.0.0.1", true);
        // The touch form is shown so that the message line is copied onto it.
        s.ctl("frm_Touch").setVisible(true);
        for (const std::string& code : c.codes) s.code(code, c.key);
        // Both screens must show what the code's branch said, while the typed code and its echo on
        // Label14 are gone.
        EXPECT_EQ(s.caption("Lab_Message"), c.said);
        EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), c.said);
        EXPECT_EQ(s.caption("Lab_InPut"), "");
        EXPECT_EQ(s.caption("Label14"), "");
    }
}

}  // namespace
}  // namespace ps::test
