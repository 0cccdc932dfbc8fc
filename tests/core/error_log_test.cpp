#include "core/error_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/station_fixture.h"

namespace ps {
namespace {

// A line read back from the log, its source and description run together: a look-up from any
// source finds the write-down only where a source of the station's stands before its words, never
// where the words close another line's description (an id from outside can end in them).
TEST(ErrorLog, AWriteDownFromAnySourceIsFoundOnlyBehindASource) {
    const std::string said = " change not paid: A12 asked 30 paid 0";
    struct Case {
        const char* what;
        std::string line;
        std::string source;
        bool found;
    };
    const Case cases[] = {
        {"its source", "10:00:00-9,Timer9_Timer" + said, "", true},
        {"a source with words after the procedure",
         "10:00:00-9,PayBackLateMoney coin after the close" + said, "", true},
        {"the source asked for", "10:00:00-9,Timer9_Timer" + said, "Timer9_Timer", true},
        {"another source than asked", "10:00:00-9,Timer9_Timer" + said, "PayChangeByCF7000", false},
        {"another number", "10:00:00-1,Timer9_Timer" + said, "", false},
        {"no source at all", "10:00:00-9," + said, "", false},
        {"the words at the end of another line's description",
         "10:00:00-9,Timer9_Timer change not paid: X asked 5 paid 0" + said, "", false},
        {"a source with the quoted references it was asked for",
         "10:00:00-9,PayChangeByCF7000Remote \"R1\" \"R \\\"2\"" + said, "", true},
        {"the words at the end of outside text", "10:00:00-9,MSComm8_OnComm note: \"x" + said, "",
         false},
        {"the words after a quote left open", "10:00:00-9,PayChangeByCF7000Remote \"R1" + said, "",
         false},
        {"a source ending in a blank", "10:00:00-9,Timer9_Timer " + said, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaysWriteDown(c.line, std::nullopt, -9, c.source, said), c.found) << c.what;
}

// A day's log read back never waits on a fifo or reads through a link in its place, and a log
// grown past its bound is read from the first whole line of its newest bytes, where the newest
// lines are.
TEST(ErrorLog, ReadBackNeverWaitsAndKeepsToItsNewestBytes) {
    test::TempDir dir;
    const std::filesystem::path log = dir.path() / "Err260101.LOG";
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    EXPECT_FALSE(ReadErrorLogLines(log));
    std::filesystem::remove(log);
    std::filesystem::create_symlink("/dev/zero", log);
    EXPECT_FALSE(ReadErrorLogLines(log));
    std::filesystem::remove(log);

    const std::string first = "08:00:00-1,First the oldest line";
    const std::string last = "09:00:00-1,Last the newest line";
    test::WriteFileBytes(log, first + "\r\n");
    std::filesystem::resize_file(log, kErrorLogLimit + 4096);
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string tail = "\r\n" + last + "\r\n";
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
    const auto lines = ReadErrorLogLines(log);
    ASSERT_TRUE(lines);
    ASSERT_FALSE(lines->empty());
    EXPECT_EQ(lines->back(), last);
    EXPECT_NE(lines->front(), first);
}

}  // namespace
}  // namespace ps
