// The server's iPass commands: the blacklist answer, and the collection of the iPass log, one
// row at a time, each waiting for its confirmation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/text_file.h"
#include "ipass/ipass.h"
#include "platform/database.h"
#include "support/link_fixture.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

// The fixture starts the station and advances 100 ms. It then clears the simulated server's
// messages, so uploaded() sees only what a test itself causes.
struct IPassCommands : ::testing::Test {
    LinkStation st{"[Client]\nMachineID=2"};
    void SetUp() override {
        st.start();
        st.loop().advance(100);
        st.server.clearMessages();
    }
    IPass& ipass() { return st->ipass(); }
    // One row per time, written as the card flow writes it.
    void rowAt(const DateTime& t, const std::string& id) {
        // The loop clock, not the date argument, gives the row its time. An upload carries the
        // clock time first and "2024/03/05 08:00:00" second, and the id gains "-P".
        st.loop().setNow(t);
        ipass().AddIPassLog(id, "2024/3/5 8:00:00", 100, 10, 90, "C", "R", "A");
    }
    void confirmEveryRow() {
        // Each upload is answered with RevIPassSuccess carrying field 1, the row's own time, so
        // the station goes on to the next row.
        st.server.on("AddIPassLogComm", [](const std::vector<std::string>& f) {
            return std::vector<std::string>{CarParkServer::command("RevIPassSuccess", {f.at(1)})};
        });
    }
    std::vector<std::string> uploaded() {
        return st.server.messagesStartingWith("AddIPassLogComm");
    }
};

TEST_F(IPassCommands, BlacklistAnswerFlags) {
    struct Case {
        const char* answer;
        bool blacklistedBefore, closeBefore;
        bool blacklisted, close;
    };
    // Each case presets both flags and checks them after the answer. "0" and the unknown "x" clear
    // both flags, even from true.
    const std::vector<Case> cases = {
        {"1", false, true, true, true},  // "1" leaves the close flag as it was
        {"2", true, false, true, true},  // "2" leaves the blacklist flag as it was
        {"0", true, true, false, false},
        {"x", true, true, false, false},
    };
    for (const auto& c : cases) {
        // It is reset before each answer, so a true value proves that this case's answer set it.
        ipass().mBLReplied = false;
        ipass().mBLBlacklisted = c.blacklistedBefore;
        ipass().mBLCloseAutoload = c.closeBefore;
        st.server.send(CarParkServer::command("IPassBLUserRespone", {c.answer}));
        st.loop().advance(50);
        EXPECT_TRUE(ipass().mBLReplied) << c.answer;
        EXPECT_EQ(ipass().mBLBlacklisted, c.blacklisted) << c.answer;
        EXPECT_EQ(ipass().mBLCloseAutoload, c.close) << c.answer;
    }
}

TEST_F(IPassCommands, RowsAfterTheDateGoInOrderEachAfterItsConfirmation) {
    // The rows are written out of time order to show that collection follows the row times, not
    // the write order.
    rowAt({2024, 3, 5, 10, 0, 0}, "AAAAAAAA");
    rowAt({2024, 3, 5, 12, 0, 0}, "CCCCCCCC");
    rowAt({2024, 3, 5, 11, 0, 0}, "BBBBBBBB");
    confirmEveryRow();
    // A row exactly at the given 10:00:00 is not sent. Only the 11:00 and 12:00 rows follow, in
    // time order.
    st.server.send(CarParkServer::command("GetIPassLog", {"2024-3-5 10:00:00"}));
    st.loop().advance(10000);
    EXPECT_EQ(uploaded(),
              (std::vector<std::string>{"AddIPassLogComm?2024/03/05 11:00:00?BBBBBBBB-P?2024/03/05 "
                                        "08:00:00?100?10?90?C?R?A?OK",
                                        "AddIPassLogComm?2024/03/05 12:00:00?CCCCCCCC-P?2024/03/05 "
                                        "08:00:00?100?10?90?C?R?A?OK"}));
    // Nothing is marked: the rows are all still there, unchecked.
    std::string why;
    // It reopens the log's database directly. The count of 3 includes the two confirmed rows, so a
    // confirmation alone never sets CheckDone.
    auto db = OpenSqliteDatabase(st.dir.path() / "IPass.db", why);
    const auto r = db->query("SELECT COUNT(*) FROM IPassLog WHERE CheckDone = 0");
    ASSERT_TRUE(r);
    EXPECT_EQ(DbNumber((*r)[0][0]), 3);
}

TEST_F(IPassCommands, TheTwelveHourDateOfATaiwaneseServerCollectsLikeTheTwentyFourHourOne) {
    rowAt({2024, 3, 5, 9, 0, 0}, "AAAAAAAA");
    rowAt({2024, 3, 5, 14, 0, 0}, "BBBBBBBB");
    confirmEveryRow();
    // 下午 01:30 is 13:30, so only the 14:00 row qualifies.
    st.server.send(CarParkServer::command("GetIPassLog", {"2024/3/5 下午 01:30:00"}));
    st.loop().advance(5000);
    ASSERT_EQ(uploaded().size(), 1u);
    EXPECT_TRUE(uploaded()[0].starts_with("AddIPassLogComm?2024/03/05 14:00:00?BBBBBBBB"));
    // 上午 08:30 admits both rows. The 1 earlier upload plus these 2 gives 3 in all.
    st.server.send(CarParkServer::command("GetIPassLog", {"2024/3/5 上午 08:30:00"}));
    st.loop().advance(5000);
    EXPECT_EQ(uploaded().size(), 3u);
    // No error line names GetIPassLog, so neither 12-hour form was refused.
    for (const auto& l : st.errorLog()) EXPECT_EQ(l.find("GetIPassLog"), std::string::npos) << l;
}

TEST_F(IPassCommands, WithoutAConfirmationTheUploadStopsAfterSixSeconds) {
    rowAt({2024, 3, 5, 10, 0, 0}, "AAAAAAAA");
    rowAt({2024, 3, 5, 11, 0, 0}, "BBBBBBBB");
    // No confirmation handler is set yet. The first row goes out and the station waits for its
    // answer.
    st.server.send(CarParkServer::command("GetIPassLog", {"2024/3/5"}));
    // After 5.5 s there is still one upload, and after another 10 s there is still one. The
    // collection stopped instead of sending the second row.
    st.loop().advance(5500);
    EXPECT_EQ(uploaded().size(), 1u);
    st.loop().advance(10000);
    EXPECT_EQ(uploaded().size(), 1u);
    // A late confirmation changes nothing; the next collection starts at the first row again.
    confirmEveryRow();
    st.server.send(CarParkServer::command("GetIPassLog", {"2024/3/5"}));
    st.loop().advance(5000);
    // The new collection sends both rows again: 1 + 2 = 3.
    EXPECT_EQ(uploaded().size(), 3u);
}

TEST_F(IPassCommands, ADateCarryingSqlSendsNothingAndChangesNothing) {
    rowAt({2024, 3, 5, 10, 0, 0}, "AAAAAAAA");
    confirmEveryRow();
    // Each of the three dates, "now" included, must be refused before any query runs. Each refusal
    // adds one error line, so the count is 3.
    for (const char* date : {"2024/1/1# OR 1=1 --", "2024/1/1'; DROP TABLE IPassLog; --", "now"}) {
        st.server.send(CarParkServer::command("GetIPassLog", {date}));
        st.loop().advance(2000);
    }
    EXPECT_TRUE(uploaded().empty());
    const auto log = st.errorLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("GetIPassLog date is not a date-time") !=
                                       std::string::npos;
                            }),
              3);
    std::string why;
    auto db = OpenSqliteDatabase(st.dir.path() / "IPass.db", why);
    const auto r = db->query("SELECT COUNT(*) FROM IPassLog");
    ASSERT_TRUE(r);
    // The single row written before still stands, so no table was dropped or changed.
    EXPECT_EQ(DbNumber((*r)[0][0]), 1);
}

// A link put in place of the card log's database while the station runs: the row goes to a
// database of the station's own, the file outside keeps its bytes, and the link is moved aside.
TEST_F(IPassCommands, ARowNeverGoesThroughALinkInPlaceOfTheDatabase) {
    namespace fs = std::filesystem;
    const std::string site = "the site's own file\r\n";
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        const fs::path db = st.dir.path() / "IPass.db";
        const fs::path outside = st.dir.path() / (symbolic ? "outside-s" : "outside-h");
        fs::create_directories(outside);
        WriteFileBytes(outside / "site.db", site);
        std::error_code ec;
        // Any database and .link left from the earlier pass are removed, so each pass starts from
        // a real link.
        fs::remove(db, ec);
        fs::remove(db.string() + ".link", ec);
        if (symbolic)
            fs::create_symlink(outside / "site.db", db);
        else
            fs::create_hard_link(outside / "site.db", db);

        rowAt({2024, 3, 5, 10, 0, 0}, "AAAAAAAA");

        EXPECT_EQ(ReadFileBytes(outside / "site.db"), site);
        struct stat in {};
        // lstat looks at the name itself, not at a symbolic link's target. A regular file with one
        // link means the station made its own file.
        ASSERT_EQ(::lstat(db.c_str(), &in), 0);
        EXPECT_TRUE(S_ISREG(in.st_mode));
        EXPECT_EQ(in.st_nlink, 1u);
        // The planted link must survive under the .link name.
        EXPECT_TRUE(fs::exists(fs::symlink_status(db.string() + ".link")));
        std::string why;
        auto rows = OpenSqliteDatabase(db, why);
        ASSERT_TRUE(rows) << why;
        const auto r = rows->query("SELECT COUNT(*) FROM IPassLog");
        ASSERT_TRUE(r);
        EXPECT_EQ(DbNumber((*r)[0][0]), 1);
    }
    // One more error-log line is written before the log is read. The count of 2 then expects one
    // OwnFile line for each pass, symbolic and hard.
    st->WrErrLog(-1, "Timer1_Timer", " a line of the day");
    const auto log = st.errorLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("OwnFile") != std::string::npos &&
                                       l.find("IPass.db") != std::string::npos;
                            }),
              2);
}

}  // namespace
}  // namespace ps::test
