// The heartbeat: link state and overlay, reconnects, the replay of stored payment messages and
// the return of an idle station to its idle screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "einvoice/einvoice.h"
#include "support/link_fixture.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

void WriteStored(
    const std::filesystem::path& file, const std::string& line,
    std::filesystem::file_time_type when = std::filesystem::file_time_type::clock::now()) {
    WriteBig5(file, line);
    std::filesystem::last_write_time(file, when);
}

TEST(Heartbeat, ServerDownShowsTheOverlayAndReconnectsWhenItComesBack) {
    LinkStation st;
    st.server.refuse();
    st.start();
    WriteStored(st.reSend("P1.txt"), "PayInfo2?A123?100?0?0?0?0?OK");
    std::vector<std::string> states;
    st->screen().onChange("Lab_ConnMode", Prop::Caption,
                          [&] { states.push_back(st.label("Lab_ConnMode").caption()); });
    st.loop().advance(5500);
    EXPECT_EQ(states, (std::vector<std::string>{"嘗試連線", "連線失敗"}));
    EXPECT_TRUE(st.label("Picture4").visible());
    EXPECT_EQ(st.label("Label53").caption(), "主機連線失敗");
    EXPECT_TRUE(std::filesystem::exists(st.reSend("P1.txt")));

    st.server.listen(3515);
    st.label("Label57").setCaption("12");  // the count is known: no keep-alive is due
    st.loop().advance(5000);
    EXPECT_EQ(st.label("Lab_ConnMode").caption(), "連線中");
    EXPECT_FALSE(st.label("Picture4").visible());
    // Reconnected inside the tick's own wait: no "Space?OK", but the stored message goes out.
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"PayInfo2?A123?100?0?0?0?0?OK"});
}

TEST(Heartbeat, PrinterFaultTakesTheStationOutOfServiceOnlyWhenSetTo) {
    LinkStation st("[Client]\nPrinterErr_StopDervice=1");
    st.start();
    st->eInvoice().mWPTFault = true;
    st.loop().advance(5100);
    EXPECT_TRUE(st.label("Picture4").visible());
    EXPECT_EQ(st.label("Label53").caption(), "電子發票錯誤");
    st->settings().gPrinterErr_StopDervice = false;
    st.loop().advance(5000);
    EXPECT_FALSE(st.label("Picture4").visible());
}

struct Replay : ::testing::Test {
    LinkStation st;
    void SetUp() override {
        st.start();
        st.label("Label57").setCaption("50");
        st.loop().advance(100);
        st.server.clearMessages();
    }
};

TEST_F(Replay, AStoredMessageIsDeletedOnlyAfterRePayInfo2) {
    WriteStored(st.reSend("A123.txt"), "PayInfo2?A123?100?0?0?0?0?OK");
    // An acknowledgement of a live report does not release a stored one.
    st.server.on("PayInfo2",
                 [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    st.loop().advance(5000);
    EXPECT_EQ(st.server.messages().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(st.reSend("A123.txt")));
    st.loop().advance(5000);
    EXPECT_EQ(st.server.messages().size(), 2u);  // sent again on the next tick
    st.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.loop().advance(5000);
    EXPECT_FALSE(std::filesystem::exists(st.reSend("A123.txt")));
    st.loop().advance(5000);
    EXPECT_EQ(st.server.messages().size(), 3u);
}

// A pass that finds ReSend empty does not list it again until something comes into it: a report
// filed from outside, or the folder made anew, still goes out at the next pass.
TEST_F(Replay, AReportFiledAfterAnEmptyPassGoesOutAtTheNextPass) {
    st.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.loop().advance(10000);
    ASSERT_TRUE(st.server.messages().empty());
    WriteStored(st.reSend("A.txt"), "PayInfo2?A?20?0?0?0?0?OK");
    st.loop().advance(5000);
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"PayInfo2?A?20?0?0?0?0?OK"});
    EXPECT_FALSE(std::filesystem::exists(st.reSend("A.txt")));

    const auto folder = st.dir.path() / "ReSend";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    st.loop().advance(10000);
    WriteStored(st.reSend("B.txt"), "PayInfo2?B?10?0?0?0?0?OK");
    st.loop().advance(5000);
    EXPECT_EQ(st.server.messages().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(st.reSend("B.txt")));
}

// A stored report the car park never answers is kept, but sent less and less often; the Taiwan
// Pay result, which the car park acknowledges with nothing, is sent once and is done.
TEST_F(Replay, AnUnansweredReportIsKeptButSentLessOftenAndTheTaiwanPayResultOnce) {
    WriteStored(st.reSend("P1.txt"), "PayInfoIPass2?P1?0?0?0?0?0?一卡通1?100?OK");
    WriteStored(st.reSend("P2.txt"), "TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x|2?OK\x03");
    st.loop().advance(5000 * 40);
    const auto stored = st.server.messagesStartingWith("PayInfoIPass2");
    EXPECT_GE(stored.size(), 4u);
    EXPECT_LE(stored.size(), 12u) << "40 passes";
    EXPECT_TRUE(std::filesystem::exists(st.reSend("P1.txt")));
    EXPECT_EQ(st.server.messagesStartingWith("TW_Pay_RS_Result").size(), 1u);
    EXPECT_EQ(st.server.messagesWithEtx(), st.server.messagesStartingWith("TW_Pay_RS_Result"));
    EXPECT_FALSE(std::filesystem::exists(st.reSend("P2.txt")));
    const auto log = st.errorLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("\"P1.txt\" sent 3 times without acknowledgement") !=
                                       std::string::npos;
                            }),
              1);
    // Answered at last: deleted at its next replay.
    st.server.on("PayInfoIPass2",
                 [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.loop().advance(5000 * 70);
    EXPECT_FALSE(std::filesystem::exists(st.reSend("P1.txt")));
}

TEST_F(Replay, OldestFirstAndNonMessagesAreMovedAsideNotDeleted) {
    const auto now = std::filesystem::file_time_type::clock::now();
    WriteStored(st.reSend("B.txt"), "PayInfo2?B?10?0?0?0?0?OK", now - std::chrono::hours(2));
    WriteStored(st.reSend("A.TXT"), "PayInfo2?A?20?0?0?0?0?OK", now - std::chrono::hours(1));
    WriteStored(st.reSend(".txt"), "PayInfo2?C?30?0?0?0?0?OK", now);
    WriteStored(st.reSend("P2.log"), "junk", now);
    st.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.loop().advance(10000);
    EXPECT_EQ(st.server.messages(),
              (std::vector<std::string>{"PayInfo2?B?10?0?0?0?0?OK", "PayInfo2?A?20?0?0?0?0?OK"}));
    EXPECT_TRUE(std::filesystem::is_empty(st.dir.path() / "ReSend"));
    const auto aside = st.link().reSendQuarantine();
    EXPECT_EQ(aside.parent_path(), st.dir.path());
    EXPECT_TRUE(std::filesystem::exists(aside / ".txt"));
    EXPECT_TRUE(std::filesystem::exists(aside / "P2.log"));
    EXPECT_EQ(st.errorLog().size(), 2u);
}

// Two sessions of one pay code filed a minute apart, the wall clock set back an hour between
// them: the newer file has the older file time. The stamps in the names never go back, and the
// replay goes by them; files without a stamp (put there by hand) go first, by their file time.
TEST_F(Replay, StoredReportsGoInTheOrderOfTheStampsInTheirNames) {
    const auto now = std::filesystem::file_time_type::clock::now();
    WriteStored(st.reSend("20260101080000000_K1.txt"), "PayInfo2?K1?50?1?0?0?0?OK", now);
    WriteStored(st.reSend("20260101080100000_K1.txt"), "PayInfo2?K1?100?0?0?0?0?OK",
                now - std::chrono::minutes(59));
    WriteStored(st.reSend("K0.txt"), "PayInfo2?K0?20?0?0?0?0?OK", now - std::chrono::minutes(1));
    st.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.loop().advance(20000);
    EXPECT_EQ(st.server.messages(),
              (std::vector<std::string>{"PayInfo2?K0?20?0?0?0?0?OK", "PayInfo2?K1?50?1?0?0?0?OK",
                                        "PayInfo2?K1?100?0?0?0?0?OK"}));
}

// A pass that a tick cut short goes on where it stopped, in the order it listed the files: the
// stamps in the names, the unstamped file first, also when the file times say otherwise (the
// wall clock set back between the reports). Unanswered, each file goes once a pass.
TEST_F(Replay, APassCutShortGoesOnInTheOrderOfItsListing) {
    const auto now = std::filesystem::file_time_type::clock::now();
    std::vector<std::string> lines = {"PayInfo2?K0?20?0?0?0?0?OK"};
    WriteStored(st.reSend("K0.txt"), lines.back(), now);
    for (int i = 1; i <= 5; ++i) {
        const std::string code = "K" + std::to_string(i);
        lines.push_back("PayInfo2?" + code + "?" + std::to_string(10 * i) + "?0?0?0?0?OK");
        WriteStored(st.reSend("2026010108000" + std::to_string(i) + "000_" + code + ".txt"),
                    lines.back(), now - std::chrono::minutes(i));
    }
    // A few files a tick, each with its 2-s wait: a pass takes several ticks.
    auto sent = [&](size_t n) {
        for (int t = 0; st.server.messagesStartingWith("PayInfo2").size() < n && t < 600; ++t)
            st.loop().advance(100);
        const auto all = st.server.messagesStartingWith("PayInfo2");
        return std::vector<std::string>(all.begin(), all.begin() + std::min(n, all.size()));
    };
    EXPECT_EQ(sent(lines.size()), lines);
    std::vector<std::string> twice = lines;
    twice.insert(twice.end(), lines.begin(), lines.end());
    EXPECT_EQ(sent(twice.size()), twice);
}

// Only a plain file of the folder whose first line is one whole stored message is replayed; a
// file cut short, empty, junk, a symbolic link (never followed), a second name of a file elsewhere
// or anything but a file is moved
// to ReSendQuarantine once, with one line in the error log, and never sent.
TEST_F(Replay, OnlyWholeStoredMessagesInPlainFilesAreReplayed) {
    namespace fs = std::filesystem;
    struct Row {
        const char* name;
        std::string bytes;
    };
    const std::vector<Row> noMessages = {
        {"cut.txt", "PayInfo2?CUT?20?0?0?0?0"},
        {"cut2.txt", "PayInfo2?CUT2?20?0?0?0?0?O\r\n"},
        {"empty.txt", ""},
        {"emptyline.txt", "\r\nPayInfo2?E?20?0?0?0?0?OK\r\n"},
        {"junk.txt", "hello, car park\r\n"},
        {"live.txt", "PayInfo?L?20?0?0?1?0?OK\r\n"},
        {"control.txt", std::string("PayInfo2?C\x01?20?0?0?0?0?OK\r\n")},
    };
    for (const auto& r : noMessages) std::ofstream(st.reSend(r.name), std::ios::binary) << r.bytes;
    // A link to a whole message outside the program folder, and a folder named like a report.
    const fs::path outside =
        st.dir.path().parent_path() / (st.dir.path().filename().string() + "-outside.txt");
    std::ofstream(outside, std::ios::binary) << "PayInfo2?OUT?20?0?0?0?0?OK\r\n";
    fs::create_symlink(outside, st.reSend("link.txt"));
    // A second name of a whole message outside: that file is no report of this folder either.
    const fs::path outside2 =
        st.dir.path().parent_path() / (st.dir.path().filename().string() + "-outside2.txt");
    std::ofstream(outside2, std::ios::binary) << "PayInfo2?HARD?20?0?0?0?0?OK\r\n";
    fs::create_hard_link(outside2, st.reSend("hard.txt"));
    fs::create_directory(st.reSend("folder.txt"));
    std::ofstream(st.reSend("good.txt"), std::ios::binary) << "PayInfo2?G?20?0?0?0?0?OK\r\n";
    st.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.loop().advance(30000);

    EXPECT_EQ(st.server.messages(), (std::vector<std::string>{"PayInfo2?G?20?0?0?0?0?OK"}));
    EXPECT_TRUE(fs::is_empty(st.dir.path() / "ReSend"));
    const auto aside = st.link().reSendQuarantine();
    for (const auto& r : noMessages) EXPECT_TRUE(fs::exists(aside / r.name)) << r.name;
    EXPECT_TRUE(fs::is_symlink(aside / "link.txt"));
    EXPECT_TRUE(fs::is_directory(aside / "folder.txt"));
    EXPECT_TRUE(fs::exists(outside)) << "the link's target is left alone";
    EXPECT_TRUE(fs::exists(aside / "hard.txt"));
    EXPECT_EQ(ReadFileBytes(outside2), "PayInfo2?HARD?20?0?0?0?0?OK\r\n");
    const auto log = st.errorLog();
    EXPECT_EQ(log.size(), noMessages.size() + 3) << "one line for each, once";
    fs::remove(outside);
    fs::remove(outside2);
}

TEST_F(Replay, ALongReplayIsNotInterruptedByTheNextTick) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        WriteStored(st.reSend(name), std::string("PayInfo2?") + name + "?OK");
    // Unacknowledged: the tick spends 2 s on each and outlasts the 5-s interval.
    st.loop().advance(4900 + 6500);
    EXPECT_EQ(st.server.messages().size(), 3u);
    EXPECT_EQ(st.server.messagesStartingWith("PayInfo2?1.txt").size(), 1u);
}

// A folder of many stored reports is replayed a few files a tick, each with its 2-s wait: the
// heartbeat keeps its period (a free-space query at every tick while the count is unknown), and
// every report still goes out once, oldest first, until the folder is empty.
TEST_F(Replay, AFullFolderIsReplayedOverManyTicksAndTheHeartbeatKeepsItsPeriod) {
    const auto now = std::filesystem::file_time_type::clock::now();
    constexpr int kFiles = 40;
    std::vector<std::string> lines;
    for (int i = 0; i < kFiles; ++i) {
        lines.push_back("PayInfo2?P" + std::to_string(i) + "?10?0?0?0?0?OK");
        WriteStored(st.reSend("P" + std::to_string(i) + ".txt"), lines.back(),
                    now - std::chrono::minutes(kFiles - i));
    }
    st.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.label("Label57").setCaption("");
    st.loop().advance(60000);
    EXPECT_GE(st.server.messagesStartingWith("Space?OK").size(), 11u) << "a minute of ticks";
    const size_t early = st.server.messagesStartingWith("PayInfo2").size();
    EXPECT_GE(early, 10u);
    EXPECT_LT(early, static_cast<size_t>(kFiles));

    st.loop().advance(kFiles * 5000);
    EXPECT_EQ(st.server.messagesStartingWith("PayInfo2"), lines);
    EXPECT_TRUE(std::filesystem::is_empty(st.dir.path() / "ReSend"));
}

TEST_F(Replay, NothingIsSentWhileTheLinkIsDown) {
    WriteStored(st.reSend("A.txt"), "PayInfo2?A?20?0?0?0?0?OK");
    st.platform.net().setUnreachable("127.0.0.1", true);
    st.server.dropConnections();
    st.loop().advance(20000);
    EXPECT_TRUE(st.server.messages().empty());
    EXPECT_TRUE(std::filesystem::exists(st.reSend("A.txt")));
}

TEST(IdleReset, AnIdleStationReturnsToItsIdleScreenEverySecondTick) {
    LinkStation st("[Client]\nParkName=北門\nFlash=0");
    st.start();
    st.label("Lab_NeedPay").setCaption("30");
    st.label("Lab_ID").setTag("A123");
    st->state().Lock = true;
    st.label("Lab_Message").setCaption("請投幣");
    st.loop().advance(5100);
    EXPECT_EQ(st.label("Lab_NeedPay").caption(), "30");
    st.loop().advance(5000);
    EXPECT_EQ(st.label("Lab_NeedPay").caption(), "");
    EXPECT_EQ(st.label("Lab_ID").tag(), "");
    EXPECT_FALSE(st->state().Lock);
    EXPECT_EQ(st.label("Lab_Message").caption(), "歡迎光臨北門\r\n請輸入您要繳費的代碼");
    EXPECT_EQ(st.link().mIdleCount, 0);
    // The console hears of the return once; a station that stays at idle says nothing more.
    auto idleLines = [&] {
        return std::count_if(st.platform.console().begin(), st.platform.console().end(),
                             [](const std::string& l) { return l.starts_with("back at idle:"); });
    };
    EXPECT_EQ(idleLines(), 1);
    EXPECT_EQ(st.platform.console().back(), "back at idle: 歡迎光臨北門 / 請輸入您要繳費的代碼");
    st.loop().advance(10000);
    EXPECT_EQ(idleLines(), 1);

    // A payment in progress holds the count where it stands.
    st.loop().advance(5000);
    EXPECT_EQ(st.link().mIdleCount, 1);
    st->state().gIsPaying = true;
    st.label("Lab_NeedPay").setCaption("30");
    st.loop().advance(30000);
    EXPECT_EQ(st.link().mIdleCount, 1);
    EXPECT_EQ(st.label("Lab_NeedPay").caption(), "30");
    st->state().gIsPaying = false;
    st.loop().advance(5000);
    EXPECT_EQ(st.label("Lab_NeedPay").caption(), "");
}

TEST(Heartbeat, PurgesPaymentVideosOnceADayAtTwoOrFour) {
    LinkStation st("[Client]\nEnPayRecord=1");
    st.loop().setNow(DateTime{2026, 3, 5, 3, 10, 0, 0});
    st.start();
    st.loop().advance(40 * 60 * 1000);
    EXPECT_EQ(st->state().gPayVideoCleanDate.year, 2015);
    st.loop().advance(20 * 60 * 1000);  // past 04:00
    const DateTime first = st->state().gPayVideoCleanDate;
    EXPECT_EQ(first.day, 5);
    EXPECT_EQ(first.hour, 4);
    st.loop().advance(30 * 60 * 1000);
    EXPECT_EQ(st->state().gPayVideoCleanDate, first);
}

}  // namespace
}  // namespace ps::test
