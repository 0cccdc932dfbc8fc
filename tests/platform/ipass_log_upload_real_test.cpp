// The car park collects the iPass log from the real station over loopback: each row goes out
// only after the car park confirmed the one before, and the confirmation, which arrives while
// the upload waits inside its own handler, is handled inside that wait. Every row after the
// asked date-time reaches the car park, in time order, once.
//
// Named DISABLED_: it takes the car park's port, so ctest runs it in a network namespace of its
// own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <gtest/gtest.h>

#include "ipass/stored_value_logs.h"
#include "platform/database.h"
#include "platform/real_station.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

// Rows as the card flow stores them, written in another order than their times.
void StoreRows(const std::filesystem::path& db,
               const std::vector<std::pair<DateTime, std::string>>& rows) {
    std::string why;
    auto d = OpenSqliteDatabase(db, why);
    ASSERT_TRUE(d) << why;
    ASSERT_TRUE(d->execute(kIPassLogTable)) << d->lastError();
    for (const auto& [when, id] : rows) {
        ASSERT_TRUE(d->execute(
            "INSERT INTO IPassLog (LogTime,UserID,LoginDate,InitBalance,TranAmount,TranBalance,"
            "CradInfo,RequestComm,ResponeComm,CheckDone) VALUES (?,?,?,?,?,?,?,?,?,0)",
            {LogTimeText(when), id, "2024/03/05 08:00:00", int64_t{500}, int64_t{40}, int64_t{460},
             "C", "R", "A"}))
            << d->lastError();
    }
}

TEST(RealIPassLogUpload, DISABLED_EveryConfirmedRowIsUploadedInOrder) {
    RealStation rs;
    rs.write("", "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\n");
    StoreRows(rs.dir.path() / "IPass.db", {{{2024, 3, 5, 12, 0, 0}, "CCCCCCCC-P"},
                                           {{2024, 3, 5, 9, 0, 0}, "EARLIER0-P"},
                                           {{2024, 3, 5, 10, 0, 0}, "AAAAAAAA-P"},
                                           {{2024, 3, 5, 13, 0, 0}, "DDDDDDDD-P"},
                                           {{2024, 3, 5, 11, 0, 0}, "BBBBBBBB-P"}});
    rs.start(true);
    EventLoop& loop = rs.platform->loop();
    CarParkServer& server = *rs.server;
    // The car park confirms a row only once the one before it was confirmed, and answers at
    // once, so the confirmation lands while the station waits after sending the row.
    std::vector<std::string> confirmed;
    server.on("AddIPassLogComm", [&](const std::vector<std::string>& f) {
        confirmed.push_back(f.at(1));
        return std::vector<std::string>{CarParkServer::command("RevIPassSuccess", {f.at(1)})};
    });
    server.clearMessages();
    server.send(CarParkServer::command("GetIPassLog", {"2024/03/05 09:30:00"}));

    const std::vector<std::string> keys = {"2024/03/05 10:00:00", "2024/03/05 11:00:00",
                                           "2024/03/05 12:00:00", "2024/03/05 13:00:00"};
    // Each row waits a second before it looks at its confirmation; one left unconfirmed would
    // stop the upload for good after six.
    ASSERT_TRUE(WaitFor(
        loop, [&] { return confirmed.size() >= keys.size(); }, 30000))
        << confirmed.size() << " row(s) uploaded";
    RunFor(loop, 1500);
    EXPECT_EQ(confirmed, keys) << "every row after the date-time, once, in time order";
    const auto uploads = server.messagesStartingWith("AddIPassLogComm");
    ASSERT_EQ(uploads.size(), keys.size());
    EXPECT_EQ(
        uploads[0],
        "AddIPassLogComm?2024/03/05 10:00:00?AAAAAAAA-P?2024/03/05 08:00:00?500?40?460?C?R?A?OK");
    EXPECT_EQ(uploads[3].substr(0, 46), "AddIPassLogComm?2024/03/05 13:00:00?DDDDDDDD-P");
}

}  // namespace
}  // namespace ps::test
