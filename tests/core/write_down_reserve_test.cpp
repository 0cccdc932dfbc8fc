// The write-down reserve on a real folder: wherever a kill falls around a write-down (before its
// line, after it, while it waited behind other lines, in the middle of its own record), a start
// finds its line in its error log or writes it, once; what the reserve knows of the journal going
// down survives the kill; and a full reserve says it no longer knows every write-down. It is never
// written through a link or onto anything but a file of its own, and what damage it is found with
// is said and mended.
#include "core/write_down_reserve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/text_file.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* kDay = "211204";
const std::string kLine =
    "09:05:07-9,Timer9_Timer hoppers change not paid: A1 asked 90 paid 0 short 90";
constexpr size_t kSourceAt = 11;
constexpr size_t kSourceSize = 20;  // "Timer9_Timer hoppers"

struct Folder {
    TempDir dir;
    Folder() { fs::create_directory(dir.path() / "Log"); }
    fs::path log() const { return ErrorLogPathOfDay(dir.path(), kDay); }
    uint64_t logSize() const {
        std::error_code ec;
        const auto n = fs::file_size(log(), ec);
        return ec ? 0 : n;
    }
    void logLine(const std::string& line) {
        int error = 0;
        ASSERT_TRUE(AppendBig5Line(log().c_str(), line, error));
    }
};

// What the station did before the kill, and whether the start must find the line written.
struct KillCase {
    const char* story;
    std::function<void(WriteDownReserve&, Folder&)> before;
    bool written;
};

TEST(WriteDownReserve, AStartFindsTheLineWrittenOrNotWhereverAKillFell) {
    const KillCase cases[] = {
        {"kept with its place, killed before its line",
         [](WriteDownReserve& r, Folder& f) {
             ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, f.logSize()));
         },
         false},
        {"kept with its place and its line written",
         [](WriteDownReserve& r, Folder& f) {
             ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, f.logSize()));
             f.logLine(kLine);
         },
         true},
        {"kept while older lines waited, its place said and its line written after them",
         [](WriteDownReserve& r, Folder& f) {
             const auto seq = r.keep(kDay, kLine, kSourceAt, kSourceSize, std::nullopt);
             ASSERT_TRUE(seq);
             f.logLine("09:05:06-1,Timer1_Timer link down");
             ASSERT_TRUE(r.going(*seq, f.logSize()));
             f.logLine(kLine);
         },
         true},
        {"its place said, killed before its line, another line there since",
         [](WriteDownReserve& r, Folder& f) {
             const auto seq = r.keep(kDay, kLine, kSourceAt, kSourceSize, f.logSize());
             ASSERT_TRUE(seq);
             ASSERT_TRUE(r.going(*seq, f.logSize()));
             f.logLine("09:05:08-1,Timer1_Timer link down");
         },
         false},
        {"its line written and then lost with the log's tail",
         [](WriteDownReserve& r, Folder& f) {
             f.logLine("09:05:06-1,Timer1_Timer link down");
             const uint64_t at = f.logSize();
             ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, at));
             f.logLine(kLine);
             fs::resize_file(f.log(), at);
         },
         false},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.story);
        Folder f;
        {
            WriteDownReserve r(f.dir.path());
            int error = 0;
            ASSERT_TRUE(r.open(error)) << error;
            EXPECT_FALSE(r.complete()) << "made at this start: it knows nothing from before";
            c.before(r, f);
        }
        WriteDownReserve again(f.dir.path());
        int error = 0;
        ASSERT_TRUE(again.open(error));
        EXPECT_TRUE(again.complete());
        ASSERT_EQ(again.writeDowns().size(), 1u);
        const auto& w = again.writeDowns().front();
        EXPECT_EQ(w.written, c.written);
        EXPECT_EQ(w.line, kLine);
        EXPECT_EQ(w.source(), "Timer9_Timer hoppers");
        EXPECT_EQ(w.description(), " change not paid: A1 asked 90 paid 0 short 90");
    }
}

// A record a cut left half written never counts, and what follows it later reads whole.
TEST(WriteDownReserve, ARecordCutInItsWriteIsNoneAndTheNextOneReads) {
    Folder f;
    const fs::path file = f.dir.path() / "ErrReserve";
    {
        WriteDownReserve r(f.dir.path());
        int error = 0;
        ASSERT_TRUE(r.open(error));
        ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, 0));
    }
    // A second record torn after its first bytes, the rest of the file as the cut left it.
    std::string bytes = ReadFileBytes(file).value();
    const size_t end = bytes.find(std::string(1, '\0'));
    const std::string torn = "#kept?200?0123abcd?2?211204?0?11?20?09:05:09-9,Timer9_T";
    bytes.replace(end, torn.size(), torn);
    test::WriteFileBytes(file, bytes);
    {
        WriteDownReserve r(f.dir.path());
        int error = 0;
        ASSERT_TRUE(r.open(error));
        ASSERT_EQ(r.writeDowns().size(), 1u);
        ASSERT_TRUE(r.keep(kDay, "09:05:10-9,Timer9_Timer hoppers short", kSourceAt, kSourceSize,
                           std::nullopt));
    }
    WriteDownReserve r(f.dir.path());
    int error = 0;
    ASSERT_TRUE(r.open(error));
    ASSERT_EQ(r.writeDowns().size(), 2u);
    EXPECT_EQ(r.writeDowns().back().line, "09:05:10-9,Timer9_Timer hoppers short");
}

TEST(WriteDownReserve, WhatCameWhileTheJournalWasDownIsKnownAfterAKill) {
    Folder f;
    {
        WriteDownReserve r(f.dir.path());
        int error = 0;
        ASSERT_TRUE(r.open(error));
        r.keep(kDay, kLine + " 1", kSourceAt, kSourceSize, std::nullopt);
        r.journalDown();
        r.keep(kDay, kLine + " 2", kSourceAt, kSourceSize, std::nullopt);
        r.journalBack();
        r.keep(kDay, kLine + " 3", kSourceAt, kSourceSize, std::nullopt);
        EXPECT_TRUE(r.sinceJournalDown().empty());
        r.journalDown();
        r.keep(kDay, kLine + " 4", kSourceAt, kSourceSize, std::nullopt);
    }
    WriteDownReserve r(f.dir.path());
    int error = 0;
    ASSERT_TRUE(r.open(error));
    const auto since = r.sinceJournalDown();
    ASSERT_EQ(since.size(), 1u);
    EXPECT_EQ(since.front()->line, kLine + " 4");
}

// Once full, it is emptied only when every line it holds is in its log and none is still asked
// about; until then it says it does not know every write-down.
TEST(WriteDownReserve, AFullReserveIsEmptiedOnlyWhenNothingInItIsNeeded) {
    Folder f;
    WriteDownReserve r(f.dir.path());
    int error = 0;
    ASSERT_TRUE(r.open(error));
    bool asked = true;
    r.whileAsked([&](const WriteDownReserve::WriteDown& w) { return asked && w.line == kLine; });
    ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, f.logSize()));
    f.logLine(kLine);
    r.written(r.writeDowns().front().seq);
    int kept = 1;
    for (; kept < 10000; ++kept) {
        const std::string line = "09:05:07-9,Timer9_Timer hoppers " + std::to_string(kept);
        const auto seq = r.keep(kDay, line, kSourceAt, kSourceSize, f.logSize());
        if (!seq) break;
        f.logLine(line);
        r.written(*seq);
    }
    EXPECT_LT(kept, 10000);
    EXPECT_EQ(r.writeDowns().front().line, kLine) << "a line still asked about was dropped";
    {
        WriteDownReserve after(f.dir.path());
        ASSERT_TRUE(after.open(error));
        EXPECT_FALSE(after.complete()) << "a start after it ran full must not trust it alone";
    }
    asked = false;
    ASSERT_TRUE(r.keep(kDay, kLine + " again", kSourceAt, kSourceSize, f.logSize()));
    ASSERT_EQ(r.writeDowns().size(), 1u);
    WriteDownReserve after(f.dir.path());
    ASSERT_TRUE(after.open(error));
    EXPECT_TRUE(after.complete());
    EXPECT_EQ(after.writeDowns().size(), 1u);
}

// Every name in a folder, with its size and what it begins with.
std::string Holds(const fs::path& folder) {
    std::string all;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string bytes = ReadFileBytes(e.path()).value_or("?");
        all += e.path().filename().string() + "=" + std::to_string(bytes.size()) + ":" +
               bytes.substr(0, 20) + ";";
    }
    return all;
}

// Whatever stands in its place that is not a file of its own is refused, and what it points at is
// left as it was. Once that is gone it is made, late: it says it does not hold what came before,
// also to the next start.
TEST(WriteDownReserve, IsNeverOpenedThroughALinkOrOntoAnythingButAFile) {
    struct PlantedCase {
        const char* planted;
        std::function<void(const fs::path& reserve, const fs::path& outside)> plant;
        const char* why;
    };
    const PlantedCase cases[] = {
        {"a link to a file outside",
         [](const fs::path& r, const fs::path& o) {
             test::WriteFileBytes(o / "precious", "the site's own file");
             fs::create_symlink(o / "precious", r);
         },
         "a symbolic link"},
        {"a link to a file not there yet",
         [](const fs::path& r, const fs::path& o) { fs::create_symlink(o / "made", r); },
         "a symbolic link"},
        {"a link to a folder",
         [](const fs::path& r, const fs::path& o) { fs::create_directory_symlink(o, r); },
         "a symbolic link"},
        {"a second name of a file outside",
         [](const fs::path& r, const fs::path& o) {
             test::WriteFileBytes(o / "precious", "the site's own file");
             fs::create_hard_link(o / "precious", r);
         },
         "a hard link"},
        {"a fifo",
         [](const fs::path& r, const fs::path&) { ASSERT_EQ(::mkfifo(r.c_str(), 0644), 0); },
         "not a regular file"},
        {"a folder", [](const fs::path& r, const fs::path&) { fs::create_directory(r); },
         "Is a directory"},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.planted);
        Folder f;
        TempDir outside;
        const fs::path file = f.dir.path() / "ErrReserve";
        c.plant(file, outside.path());
        const std::string before = Holds(outside.path());
        {
            WriteDownReserve r(f.dir.path());
            int error = 0;
            EXPECT_FALSE(r.open(error));
            EXPECT_FALSE(r.usable());
            EXPECT_EQ(r.why(), c.why);
            EXPECT_FALSE(r.keep(kDay, kLine, kSourceAt, kSourceSize, std::nullopt));
            EXPECT_EQ(Holds(outside.path()), before) << "what the link points at was touched";

            // Taken away: the next try makes it, and it knows it came late.
            fs::remove(file);
            ASSERT_TRUE(r.open(error)) << error;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_EQ(fs::file_size(file), WriteDownReserve::kSize);
            EXPECT_FALSE(r.complete());
            ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, std::nullopt));
        }
        WriteDownReserve next(f.dir.path());
        int error = 0;
        ASSERT_TRUE(next.open(error));
        EXPECT_FALSE(next.complete()) << "made late, it does not hold what came before it";
        EXPECT_EQ(next.writeDowns().size(), 1u);
        EXPECT_EQ(next.damage(), "");
    }
}

// A reserve found cut short or holding bytes that are no record is said (once, by the start that
// finds it) and mended; it holds what it still can, and is not trusted alone again. What a cut left
// of one record is no damage.
TEST(WriteDownReserve, DamageItIsFoundWithIsSaidAndMended) {
    struct DamageCase {
        const char* damage;
        std::function<void(std::string& bytes)> make;
        size_t held;       // write-downs still read
        const char* said;  // the start of what is said, empty for none
    };
    const DamageCase cases[] = {
        {"cut short", [](std::string& b) { b.resize(4000); }, 2, "cut short (4000 of 65536 bytes)"},
        {"cut short inside its records", [](std::string& b) { b.resize(b.find(kLine) + 10); }, 0,
         "cut short ("},
        {"junk after its records", [](std::string& b) { b.replace(20000, 9, "junk here"); }, 2,
         "holding bytes that are no record (from byte "},
        {"junk over its first record", [](std::string& b) { b.replace(0, 4, "JUNK"); }, 0,
         "holding bytes that are no record (from byte 0)"},
        {"cut short and junk",
         [](std::string& b) {
             b.replace(3000, 4, "JUNK");
             b.resize(4000);
         },
         2, "cut short (4000 of 65536 bytes) and holding bytes that are no record (from byte "},
        {"a record cut in its write",
         [](std::string& b) {
             const std::string torn = "#kept?200?0123abcd?3?211204?0?11?20?09:05:09-9,Tim";
             b.replace(b.find(std::string(1, '\0')), torn.size(), torn);
         },
         2, ""},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.damage);
        Folder f;
        const fs::path file = f.dir.path() / "ErrReserve";
        {
            WriteDownReserve r(f.dir.path());
            int error = 0;
            ASSERT_TRUE(r.open(error));
            ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, std::nullopt));
            ASSERT_TRUE(r.keep(kDay, kLine + " 2", kSourceAt, kSourceSize, std::nullopt));
        }
        {
            // A start of its own: the reserve is whole and trusted.
            WriteDownReserve r(f.dir.path());
            int error = 0;
            ASSERT_TRUE(r.open(error));
            ASSERT_TRUE(r.complete());
        }
        std::string bytes = ReadFileBytes(file).value();
        c.make(bytes);
        test::WriteFileBytes(file, bytes);
        const bool damaged = *c.said != '\0';
        {
            WriteDownReserve r(f.dir.path());
            int error = 0;
            ASSERT_TRUE(r.open(error));
            EXPECT_TRUE(r.damage().starts_with(c.said)) << r.damage();
            EXPECT_EQ(r.damage().empty(), !damaged) << r.damage();
            EXPECT_EQ(r.writeDowns().size(), c.held);
            EXPECT_EQ(r.complete(), !damaged);
            EXPECT_EQ(fs::file_size(file), WriteDownReserve::kSize);
            ASSERT_TRUE(r.keep(kDay, kLine + " 3", kSourceAt, kSourceSize, std::nullopt));
        }
        WriteDownReserve again(f.dir.path());
        int error = 0;
        ASSERT_TRUE(again.open(error));
        EXPECT_EQ(again.damage(), "") << "mended, it is said once";
        EXPECT_EQ(again.complete(), !damaged) << "what it lost is not known from it alone";
        ASSERT_EQ(again.writeDowns().size(), c.held + 1);
        EXPECT_EQ(again.writeDowns().back().line, kLine + " 3");
    }
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// A reserve grown past any size the station makes it (a sparse 64 GB file in its place) is read
// to its bound, never whole: its write-downs are kept, it is cut back and said as damage, and it
// no longer counts as knowing every write-down.
TEST(WriteDownReserve, OneGrownPastItsSizeIsReadToItsBoundAndCutBack) {
    Folder f;
    const fs::path file = f.dir.path() / "ErrReserve";
    {
        WriteDownReserve r(f.dir.path());
        int error = 0;
        ASSERT_TRUE(r.open(error));
        ASSERT_TRUE(r.keep(kDay, kLine, kSourceAt, kSourceSize, std::nullopt));
        ASSERT_TRUE(r.keep(kDay, kLine + " 2", kSourceAt, kSourceSize, std::nullopt));
    }
    fs::resize_file(file, std::uintmax_t{64} << 30);
    WriteDownReserve r(f.dir.path());
    int error = 0;
    ASSERT_TRUE(r.open(error)) << r.why();
    EXPECT_EQ(r.writeDowns().size(), 2u);
    EXPECT_EQ(r.damage(), "larger than it is made (68719476736 bytes, cut to 1048576)");
    EXPECT_EQ(fs::file_size(file), WriteDownReserve::kReadLimit);
    EXPECT_FALSE(r.complete());
}

}  // namespace
}  // namespace ps
