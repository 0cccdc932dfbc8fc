// The server's commands reach the station whole, in order and once, however TCP cuts them; the
// link's own branches answer; a bad message costs one error-log line and nothing else.
#include <gtest/gtest.h>

#include "core/conversions.h"
#include "platform/text_codec.h"
#include "support/link_fixture.h"
#include "support/whole_file.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

struct Dispatch : ::testing::Test {
    LinkStation st{"[Client]\nMachineID=2"};
    void SetUp() override {
        st.start();
        st.loop().advance(100);
        st.server.clearMessages();
    }
    size_t count(const std::string& prefix) {
        return st.server.messagesStartingWith(prefix).size();
    }
};

TEST_F(Dispatch, CheckLiveIsAnsweredAlsoTwiceInOneArrival) {
    st.server.send("CheckLive");
    st.loop().advance(400);  // a bare name waits for the quiet time
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"IsLive?OK"});
    st.server.send("CheckLive?OKCheckLive?OK");
    st.loop().advance(50);
    EXPECT_EQ(count("IsLive?OK"), 3u);
}

TEST_F(Dispatch, CheckLiveCarriesTheChangerTubes) {
    st->settings().gEnCF7000 = 1;
    st->settings().gCF7000Com = 3;
    st->state().gCoinTube = {12, 30, 5, 9};
    st.server.send("CheckLive?OK");
    st.loop().advance(50);
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"IsLive?12?30?5?2?OK"});
}

TEST_F(Dispatch, ACommandSplitAnywhereRunsOnceAndWhole) {
    const std::string command = CarParkServer::command("SpaceData", {"100", "30", "20"});
    for (size_t at : {3u, 9u, 10u, 13u, 19u, 21u}) {
        st.label("Label57").setCaption("");
        st.label("Label59").setCaption("");
        st.server.sendSplit(command, at, 50);
        st.loop().advance(20);
        // Nothing runs on half a message; from byte 20 on every field it reads is there.
        if (at < 20) {
            EXPECT_EQ(st.label("Label57").caption(), "") << at;
        }
        st.loop().advance(400);
        EXPECT_EQ(st.label("Label57").caption(), "50") << at;
        EXPECT_EQ(st.label("Label59").caption(), "30") << at;
    }
    // Split inside the name of the second of two joined commands, and anywhere in one.
    st.server.sendSplit("CheckLive?OKCheckLive?OK", 15, 50);
    st.loop().advance(500);
    EXPECT_EQ(count("IsLive?OK"), 2u);
    for (size_t at = 1; at < 12; ++at) {
        st.server.sendSplit("CheckLive?OK", at, 50);
        st.loop().advance(500);
        EXPECT_EQ(count("IsLive?OK"), 2u + at) << at;
    }
    EXPECT_TRUE(st.errorLog().empty());
}

TEST_F(Dispatch, JoinedCommandsRunInTheirOrder) {
    st.server.sendJoined({CarParkServer::command("SpaceData", {"10", "1", "1"}),
                          CarParkServer::command("CoinCount"),
                          CarParkServer::command("SpaceData", {"10", "2", "2"})});
    st.label("Label60").setCaption("5");
    st.label("Label61").setCaption("");
    st.label("Label62").setCaption("");
    st.loop().advance(50);
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"ReSponeCoinCount?5????OK"});
    EXPECT_EQ(st.label("Label57").caption(), "6");
}

TEST_F(Dispatch, CoinCountAndSpaceData) {
    st.label("Label60").setCaption("5");
    st.label("Label61").setCaption("0");
    st.label("Label62").setCaption("7");
    st.server.send("CoinCount");  // a bare name, then the next command in the next arrival
    st.server.send("SpaceData?10?8?5?OK");
    st.loop().advance(500);
    EXPECT_EQ(st.server.messagesStartingWith("ReSponeCoinCount"),
              std::vector<std::string>{"ReSponeCoinCount?5?0?7??OK"});
    EXPECT_EQ(st.label("Label57").caption(), "-3");
    EXPECT_EQ(st.label("Label58").caption(), "5");
}

TEST_F(Dispatch, ABadMessageIsLoggedOnceAndTheNextOneRuns) {
    st.server.send("SpaceData?100?30");  // field 3 missing
    st.loop().advance(400);
    EXPECT_EQ(st.label("Label59").caption(), "30");  // what ran before the failure stays
    auto log = st.errorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" 9,Winsock1_DataArrival SpaceData: field 3 missing"), std::string::npos)
        << log[0];
    // Every message stops the reply timer, also one that does nothing or names no command.
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a message whose text is OK", "ShowMessage?OK"},
        {"an unknown name", "Nonsense?1?2?OK"},
        {"bytes of no text", "\xFF\xFE\x80?OK"},
        {"a payment info of nothing", "ShowPayInfo?1?2?OK"},
        {"a command for another station", "R_PrintEInvoice?3?x?OK"},
        {"a known command", "CheckLive?OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        st->ui().Timer4().setEnabled(true);
        st.server.sendBytes(c.bytes);
        st.loop().advance(100);
        EXPECT_FALSE(st->ui().Timer4().enabled());
    }
    st.loop().advance(400);
    EXPECT_EQ(st.errorLog().size(), 1u);  // unknown names log nothing
    EXPECT_EQ(count("IsLive?OK"), 1u);
    EXPECT_TRUE(st.loop().uncaught().empty());
}

TEST_F(Dispatch, ShowMessageMarksAPaymentInProgressAndHoldsOffTheIdleReset) {
    st->state().mDebugMode = true;
    st.label("Lab_NeedPay").setCaption("30");
    st.server.send(CarParkServer::command("ShowMessage", {"費用已繳清"}));
    st.loop().advance(50);
    EXPECT_TRUE(st->state().gIsPaying);
    EXPECT_TRUE(st->state().Lock);
    EXPECT_TRUE(st->state().mFeeReceived);
    // No gate port: the held ticket is handed back, with the trace line.
    const auto& trace = st.label("List3").items();
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.back().find(" -22 MSComm_M1_OnComm EjectCardFront"), std::string::npos);
    // The message's own return to idle is the customer interface's; with it stopped (as the fee
    // start stops it), the heartbeat alone must leave the payment on screen.
    st->ui().Timer_ReSetOff();
    st.loop().advance(20000);
    EXPECT_EQ(st.label("Lab_NeedPay").caption(), "30");
}

TEST_F(Dispatch, ShowMessageEjectsAHeldTicketWhenTheCardDataIsRefused) {
    st->state().mDebugMode = true;
    st->state().gM1Busy = true;
    st.server.send(CarParkServer::command("ShowMessage", {"查無卡片資料"}));
    st.loop().advance(50);
    EXPECT_FALSE(st->state().gM1Busy);
    EXPECT_TRUE(st->state().mFeeReceived);
    EXPECT_NE(st.label("List3").items().back().find(" -21 MSComm_M1_OnComm EjectCardFront"),
              std::string::npos);
}

TEST_F(Dispatch, ArrivalsInsideABranchWaitAreHandledInOrder) {
    auto& gate = st.platform.serial().plug(6);
    st.link().MSComm6().setCommPort(6);
    ASSERT_TRUE(st.link().MSComm6().open());
    st.link().MSComm6().setRts(true);
    int64_t spaceShownAt = -1;
    st->screen().onChange("Label57", Prop::Caption,
                          [&] { spaceShownAt = st.loop().monotonicMs(); });
    st.server.send("OpenDoor?OK");
    st.server.sendLater(CarParkServer::command("SpaceData", {"100", "30", "20"}), 400);
    st.loop().advance(1500);
    const auto& pulse = gate.rtsHistory();
    ASSERT_EQ(pulse.size(), 3u);  // on at set-up, off, on
    EXPECT_FALSE(pulse[1].second);
    EXPECT_TRUE(pulse[2].second);
    EXPECT_GE(pulse[2].first - pulse[1].first, 1000);
    // The SpaceData that came during the pulse ran inside its wait.
    EXPECT_EQ(st.label("Label57").caption(), "50");
    EXPECT_GT(spaceShownAt, pulse[1].first);
    EXPECT_LT(spaceShownAt, pulse[2].first);
}

TEST_F(Dispatch, DecodesByEncodeModeAndRepliesInBig5) {
    struct Case {
        const char* what;
        int mode;  // EncodeMode 0: UTF-8 on the wire; 1: Big5
        std::string command;
        const char* label;  // the caption the command writes, or none
        const char* shown;
        const char* reply;  // the first field of what the station answers, or none
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"UTF-8", 0, "SpaceData?100?三十?20?OK", "Label59", "三十", nullptr, {}},
        {"Big5", 1, "SpaceData?100?四十?20?OK", "Label59", "四十", nullptr, {}},
        {"the next invoice number, spelt with ci",
         1,
         "ShowInvocieSN?AB00000001?OK",
         "Label_Invoice",
         "AB00000001",
         nullptr,
         {}},
        {"the next invoice number",
         0,
         "ShowInvoiceSN?AB00000002?OK",
         "Label_Invoice",
         "AB00000002",
         nullptr,
         {}},
        // The nine fields go back unchanged, a second later, in Big5; a tenth is not sent.
        {"the e-invoice retry echo",
         0,
         "ReTryEInvoice?重試?2?3?4?5?6?7?8?9?10?OK",
         nullptr,
         nullptr,
         "重試",
         {"重試?2?3?4?5?6?7?8?9?OK"}},
        {"a retry short of its nine fields",
         1,
         "ReTryEInvoice?短少?2?3?OK",
         nullptr,
         nullptr,
         "短少",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        st->settings().gEncodeMode = static_cast<uint8_t>(c.mode);
        if (c.mode == 0) {
            st.server.sendBytes(c.command);
        } else {
            st.server.send(c.command);
        }
        st.loop().advance(c.reply ? 500 : 50);
        if (c.label) {
            EXPECT_EQ(st.label(c.label).caption(), c.shown);
        }
        if (!c.reply) continue;
        EXPECT_TRUE(st.server.messagesStartingWith(c.reply).empty());  // not before the second
        st.loop().advance(600);
        EXPECT_EQ(st.server.messagesStartingWith(c.reply), c.replies);
    }
}

TEST_F(Dispatch, PVoicePlaysOnlyABareFileName) {
    for (const char* bad : {"..\\Client.ini", "a/b.mp3", "x\".mp3", "C:evil.mp3"}) {
        st.server.send(CarParkServer::command("PVoice", {bad}));
    }
    st.server.send("PVoice?OK");  // plays "OK": a bare name
    st.server.send("PVoice");     // no field
    st.loop().advance(500);
    const auto log = st.errorLog();
    ASSERT_EQ(log.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(log[i].find("52,Winsock1_DataArrival PVoice: voice file name refused"),
                  std::string::npos);
    EXPECT_NE(log[4].find("field 1 missing"), std::string::npos);
}

TEST_F(Dispatch, GetPhotoWebFetchesABoundedPictureFromTheServerHost) {
    const std::string url = "HTTP://127.0.0.1:6688/PhotoIN/2021/12/A1.jpg";
    st.platform.http().serve(url, "JPEGDATA");
    st.server.send("GetPhotoWeb?2021\\12\\A1.jpg?OK");
    st.loop().advance(100);
    ASSERT_EQ(st.platform.http().requests().size(), 1u);
    EXPECT_EQ(st.platform.http().requests()[0].url, url);
    EXPECT_GT(st.platform.http().requests()[0].limits.maxBytes, 0u);
    EXPECT_GT(st.platform.http().requests()[0].limits.timeoutMs, 0);
    EXPECT_TRUE(st.label("Image3").visible());
    EXPECT_EQ(st.label("Image3").picture(), (st.dir.path() / "EntryPhoto.jpg").string());
    EXPECT_EQ(ReadBig5File(st.dir.path() / "EntryPhoto.jpg").value_or(""), "JPEGDATA");

    st.server.send("GetPhotoWeb?..\\..\\Client.ini?OK");
    st.loop().advance(100);
    EXPECT_EQ(st.platform.http().requests().size(), 1u);
    EXPECT_EQ(st.errorLog().size(), 1u);

    st.platform.http().serve("HTTP://127.0.0.1:6688/PhotoIN/slow.jpg", "X", 60000);
    st.server.send("GetPhotoWeb?slow.jpg?OK");
    st.loop().advance(10000);
    EXPECT_EQ(st.label("Image3").picture(), "");
    EXPECT_EQ(st.errorLog().size(), 2u);

    st->settings().gDisPhoto = 1;
    st.label("Image3").setVisible(false);
    st.server.send("GetPhotoWeb?2021\\12\\A1.jpg?OK");
    st.loop().advance(100);
    EXPECT_FALSE(st.label("Image3").visible());
}

TEST(SecondHost, RepliesGoBackOnItsOwnLink) {
    LinkStation st("[Server]\nIP=central\n[Client]\nEInvoiceIP=second");
    st.platform.net().setUnreachable("central", true);
    st.start();
    st.loop().advance(100);
    EXPECT_EQ(st->server().Winsock1().state() == kSockConnected, false);
    ASSERT_EQ(st.server.connectionCount(), 1);  // only Winsock4 reached the server
    st.server.send("CheckLive?OK");
    st.loop().advance(50);
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"IsLive?OK"});
    // A reply the link cannot carry is logged against the second host's handler.
    st.server.dropConnections();
    st.loop().advance(10);
    st->server().Winsock4_DataArrival("CoinCount?OK");
    const auto log = st.errorLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Winsock4_DataArrival CoinCount: reply not sent"), std::string::npos);
}

}  // namespace
}  // namespace ps::test
