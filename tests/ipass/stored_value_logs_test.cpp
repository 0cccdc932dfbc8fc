// The stored-value transaction logs: database rows, detail files, the reader trace and the
// files that keep what the database did not take.
#include "ipass/stored_value_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/error_log.h"
#include "core/file_sync.h"
#include "ipass/ipass.h"
#include "platform/database.h"
#include "support/station_fixture.h"

namespace ps::test {
namespace {

// Each test gets its own simulated station and directory, and the clock is pinned at 14:07:09.
// This keeps row times, folder dates and fallback file names predictable. The station ID goes into
// detail file names, and the device ID into EasyCard rows.
struct Logs : ::testing::Test {
    SimStation st;
    const DateTime at{2024, 3, 5, 14, 7, 9};
    void SetUp() override {
        st.loop().setNow(at);
        st->settings().gStationID = "S01";
        st->settings().gEMDeviceID = "54321";
    }
    IPass& ipass() { return st->ipass(); }
    // Opens the database file anew for every query. A failed open or query is recorded as a test
    // failure, with its reason, and returns no rows.
    std::vector<DbRow> rows(const char* file, const char* sql) {
        std::string why;
        auto db = OpenSqliteDatabase(st.dir.path() / file, why);
        EXPECT_TRUE(db) << why;
        auto r = db ? db->query(sql) : std::nullopt;
        EXPECT_TRUE(r) << (db ? db->lastError() : why);
        return r.value_or(std::vector<DbRow>{});
    }
    // The error_code form lets a missing folder yield an empty list. Sorting fixes the order of
    // files written in the same second.
    std::vector<std::filesystem::path> files(const char* folder) {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(st.dir.path() / folder, ec))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Overwrites the database file with plain text, so opening it as SQLite fails and the code
    // must use its fallback files.
    void breakDatabase(const char* file) {
        std::ofstream(st.dir.path() / file) << "this is no database, but a file in its place\n";
    }
};

// The sign-on data and tail are appended to the response column: "RESP" + "11223344" + "5566". The
// date column keeps the text as given, while the detail line writes it zero-padded. The last
// column is 0.
TEST_F(Logs, AnIPassRowCarriesTheCardIdRuleAndTheSignOnFields) {
    ipass().mIPassStep1Data = "11223344";
    ipass().mIPassStep1Tail = "5566";
    std::filesystem::create_directory(st.dir.path() / "E_Money_Detail");
    // The detail line is written only because the folder was created above.
    ipass().AddIPassLog("0A1B2C3D", "2024/3/5 13:00:00", 500, 30, 470, "CARD", "REQ", "RESP");
    ipass().AddIPassLog("0A1B2C3D-B", "2024/03/05 13:00:00", 0, 0, 0, "", "", "");

    const auto r = rows("IPass.db", "SELECT * FROM IPassLog ORDER BY rowid");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (DbRow{std::string("2024/03/05 14:07:09"), std::string("0A1B2C3D-P"),
                           std::string("2024/3/5 13:00:00"), int64_t{500}, int64_t{30},
                           int64_t{470}, std::string("CARD"), std::string("REQ"),
                           std::string("RESP112233445566"), int64_t{0}}));
    // The first row's eight-character id became "0A1B2C3D-P", while this longer id stays
    // unchanged.
    EXPECT_EQ(DbText(r[1][1]), "0A1B2C3D-B");  // only an id of eight characters gains "-P"

    // The detail file is E_Money_Detail/yyyymmdd/<station>_IPass_yyyymmdd.LOG. It is read as Big5,
    // with fields joined by '_' and lines ending in CRLF. Empty fields leave consecutive
    // underscores.
    const auto detail =
        ReadBig5(st.dir.path() / "E_Money_Detail" / "20240305" / "S01_IPass_20240305.LOG");
    EXPECT_EQ(detail,
              "2024/03/05 14:07:09_0A1B2C3D-P_2024/03/05 13:00:00_500_30_470_CARD_REQ_"
              "RESP112233445566\r\n"
              "2024/03/05 14:07:09_0A1B2C3D-B_2024/03/05 13:00:00_0_0_0___112233445566\r\n");
}

// The detail folder is never created by the logging code. A kind that matches neither scheme still
// reports success.
TEST_F(Logs, WithoutTheDetailFolderOnlyTheDatabaseRowIsWritten) {
    ipass().AddIPassLog("ID", "x", 1, 2, 3, "", "", "");
    EXPECT_EQ(rows("IPass.db", "SELECT UserID FROM IPassLog").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(st.dir.path() / "E_Money_Detail"));
    // A kind that is neither scheme writes nothing, wherever.
    std::filesystem::create_directory(st.dir.path() / "E_Money_Detail");
    EXPECT_TRUE(ipass().WrEMoneyDetail(2, "line"));
    EXPECT_TRUE(files("E_Money_Detail").empty());
}

// When the database refuses the row, it goes to IPassErr in a file named after the current time.
// The file holds the same fields comma-separated, ending with the 0 column.
TEST_F(Logs, AnIPassRowTheDatabaseRefusesIsKeptInIPassErr) {
    breakDatabase("IPass.db");
    ipass().AddIPassLog("0A1B2C3D", "2024/3/5 13:00:00", 500, 30, 470, "CARD", "REQ", "RESP");
    const auto kept = files("IPassErr");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename(), "20240305_140709.txt");
    EXPECT_EQ(ReadBig5(kept[0]),
              "2024/03/05 14:07:09,0A1B2C3D-P,2024/3/5 13:00:00,500,30,470,CARD,REQ,RESP,0\r\n");
}

// Two rows lost in the same second must not overwrite each other. Only the first file's name is
// fixed here, and the sorted order puts CARD1 first.
TEST_F(Logs, TwoEasyCardRowsLostInOneSecondLeaveTwoFiles) {
    breakDatabase("EM.db");
    ipass().AddEMLog("CARD1", "d", 1, 2, 3, "", "", "");
    ipass().AddEMLog("CARD2", "d", 1, 2, 3, "", "", "");
    const auto kept = files("EMErr");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].filename(), "20240305_140709.txt");
    EXPECT_NE(ReadBig5(kept[0]).find("CARD1"), std::string::npos);
    EXPECT_NE(ReadBig5(kept[1]).find("CARD2"), std::string::npos);
}

// A row that neither the database nor its file takes is written down with its text as the file
// would have held it: the outside text in it escaped there, and not a second time.
TEST_F(Logs, ARowLostOnAFullDiskIsWrittenDownEscapedOnce) {
    struct Case {
        const char* db;
        const char* folder;
        const char* line;  // the write-down up to the file's name
        bool easyCard;
    };
    const Case cases[] = {
        {"IPass.db", "IPassErr", ",AddIPassLog row lost, cannot write ", false},
        {"EM.db", "EMErr", ",WrEM row lost, cannot write ", true},
    };
    // The error log needs its folder to exist, so the write-down of the lost row can land there.
    std::filesystem::create_directory(st.dir.path() / "Log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        breakDatabase(c.db);
        // Refuses writes into the fallback folder, making both the database and the file fail. It
        // is reset right after, so the next case and later tests can write again.
        SetWriteRefusal(
            [&](const std::filesystem::path& f) { return f.parent_path().filename() == c.folder; });
        if (c.easyCard) {
            ipass().AddEMLog("A\\B", "x\ty", 500, 30, 470, "CARD", "REQ", "RESP");
        } else {
            ipass().AddIPassLog("A\\B", "x\ty", 500, 30, 470, "CARD", "REQ", "RESP");
        }
        SetWriteRefusal({});
        const std::string log = ReadBig5(ErrorLogPath(st.dir.path(), at));
        const size_t from = log.find(c.line);
        ASSERT_NE(from, std::string::npos) << log;
        const std::string line = log.substr(from, log.find('\n', from) - from);
        // The backslash appears doubled and the tab as "\t" exactly once. The text the fallback
        // file would have held is written down as it is, not escaped again.
        EXPECT_TRUE(
            line.ends_with("(No space left on device): 2024/03/05 14:07:09,A\\\\B,x\\ty,"
                           "500,30,470,CARD,REQ,RESP,0\r"))
            << line;
        // The refused write leaves no partial file behind.
        EXPECT_TRUE(files(c.folder).empty());
    }
}

// The DeviceID column and the detail line's last field come from gEMDeviceID. "2024-3-5 9:05" is
// normalised to "2024/03/05 09:05:00" in the detail line. A row the database takes leaves no EMErr
// folder.
TEST_F(Logs, AnEasyCardRowHasItsDeviceIdInTheTableAndTheDetailLine) {
    std::filesystem::create_directory(st.dir.path() / "E_Money_Detail");
    ipass().AddEMLog("12345678", "2024-3-5 9:05", 100, 20, 80, "C", "R", "A");
    const auto r = rows("EM.db", "SELECT UserID, ResponeComm, CheckDone, DeviceID FROM EMLog");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0],
              (DbRow{std::string("12345678"), std::string("A"), int64_t{0}, std::string("54321")}));
    EXPECT_EQ(ReadBig5(st.dir.path() / "E_Money_Detail" / "20240305" / "S01_EM_20240305.LOG"),
              "2024/03/05 14:07:09_12345678_2024/03/05 09:05:00_100_20_80_C_R_A_54321\r\n");
    EXPECT_FALSE(std::filesystem::exists(st.dir.path() / "EMErr"));
}

// The trace file is EMLog/yyyymmdd.txt. Each entry is the time, two spaces and the text, then CRLF
// and an empty CRLF line.
TEST_F(Logs, EveryReaderTraceEntryIsFollowedByAnEmptyLine) {
    ipass().WrEMLog("SEND 0102");
    ipass().WrEMLog("RECV 9000");
    EXPECT_EQ(ReadBig5(st.dir.path() / "EMLog" / "20240305.txt"),
              "2024/03/05 14:07:09  SEND 0102\r\n\r\n2024/03/05 14:07:09  RECV 9000\r\n\r\n");
}

// The inner block closes the first connection before AddIPassLog opens the file. The pre-made
// table and its row must survive, so the new row is appended and two rows follow.
TEST_F(Logs, AnExistingTableIsUsedAsItIs) {
    {
        std::string why;
        auto db = OpenSqliteDatabase(st.dir.path() / "IPass.db", why);
        ASSERT_TRUE(db->execute(std::string(kIPassLogTable)));
        ASSERT_TRUE(db->execute("INSERT INTO IPassLog (UserID) VALUES ('old')"));
    }
    ipass().AddIPassLog("new", "", 0, 0, 0, "", "", "");
    EXPECT_EQ(rows("IPass.db", "SELECT UserID FROM IPassLog ORDER BY rowid").size(), 2u);
}

// The whole text must be one date, optionally followed by a time. It needs a four-digit year, a
// real calendar day (2023/2/29 fails) and hours 0-23, and anything trailing is rejected. In the
// 12-hour forms, 上午 or 下午 must be followed by a space and an hour from 1 to 12. 上午 12 maps to 0,
// 下午 12 stays 12, and 下午 01 becomes 13.
TEST(LogDateTime, OnlyAWholeDateTimeIsTaken) {
    struct Case {
        const char* text;
        std::optional<DateTime> want;
    };
    const std::vector<Case> cases = {
        {"2024/3/5", DateTime{2024, 3, 5}},
        {"2024-03-05 7:08:09", DateTime{2024, 3, 5, 7, 8, 9}},
        {"2024/12/31 23:59", DateTime{2024, 12, 31, 23, 59, 0}},
        {"2024/2/29", DateTime{2024, 2, 29}},
        {"2023/2/29", std::nullopt},
        {"2024/13/1", std::nullopt},
        {"2024/1/1 24:00:00", std::nullopt},
        {"2024/1/1' OR '1'='1", std::nullopt},
        {"2024/1/1 1:2:3; DROP TABLE IPassLog", std::nullopt},
        {"24/1/1", std::nullopt},
        // The 12-hour forms of a Taiwanese Windows.
        {"2024/3/5 上午 09:30:00", DateTime{2024, 3, 5, 9, 30, 0}},
        {"2024/3/5 下午 01:05:07", DateTime{2024, 3, 5, 13, 5, 7}},
        {"2024/3/5 上午 12:10:00", DateTime{2024, 3, 5, 0, 10, 0}},
        {"2024/3/5 下午 12:10", DateTime{2024, 3, 5, 12, 10, 0}},
        {"2024/3/5 下午 13:00:00", std::nullopt},
        {"2024/3/5 上午 00:30:00", std::nullopt},
        {"2024/3/5 上午09:30:00", std::nullopt},
        {"2024/3/5 上午", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseLogDateTime(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace ps::test
