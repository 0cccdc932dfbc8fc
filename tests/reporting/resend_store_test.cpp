// The ReSend store: one Big5 line per file, written whole or not at all, never replacing an
// earlier report, named safely whatever the pay code holds, listed oldest first.
#include "reporting/resend_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/error_log.h"
#include "core/file_sync.h"
#include "core/journal_record.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct ReSendStoreTest : ::testing::Test {
    test::SimStation s;
    Reporting& r() { return s->reporting(); }
    fs::path resend() { return s->path("ReSend"); }
    ReSendStoreTest() {
        s->CreateWorkingFolders();
        s->state().mDebugMode = true;
    }
};

TEST_F(ReSendStoreTest, WritesOneBig5LineWithCrLfAndNothingElse) {
    const std::string text = "PayInfoIPass2?A1234567?0?0?0?0?0?一卡通1?150?OK";
    ASSERT_TRUE(r().WrReSend("A123", text));
    const auto files = r().StoredReports();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path(), resend());
    EXPECT_TRUE(files[0].filename().string().ends_with("_A123.txt")) << files[0];
    EXPECT_EQ(Bytes(files[0]), Utf8ToBig5(text).bytes + "\r\n");
    // Nothing half-written is left anywhere: not in ReSend, not beside it.
    EXPECT_EQ(Names(resend()).size(), 1u);
    for (const auto& name : Names(s->home())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(ReSendStoreTest, ASecondReportForTheSamePayCodeKeepsTheFirst) {
    ASSERT_TRUE(r().WrReSend("A123", "PayInfo2?A123?100?0?0?0?0?OK"));
    ASSERT_TRUE(r().WrReSend("A123", "PayInfo2?A123?50?0?0?0?0?OK"));
    EXPECT_EQ(test::ReadBig5(r().StoredReports().at(0)), "PayInfo2?A123?100?0?0?0?0?OK\r\n");
    EXPECT_EQ(test::ReadBig5(r().StoredReports().at(1)), "PayInfo2?A123?50?0?0?0?0?OK\r\n");
}

TEST_F(ReSendStoreTest, FilesSortOldestFirstEvenWhenTheClockGoesBack) {
    ASSERT_TRUE(r().WrReSend("B", "first"));
    s.loop().setNow(DateTime{2025, 6, 1, 8, 0, 0, 0});  // a year back
    ASSERT_TRUE(r().WrReSend("A", "second"));
    s.loop().advance(5);
    ASSERT_TRUE(r().WrReSend("C", "third"));
    std::vector<std::string> lines;
    for (const auto& f : r().StoredReports()) lines.push_back(test::ReadBig5(f));
    EXPECT_EQ(lines, (std::vector<std::string>{"first\r\n", "second\r\n", "third\r\n"}));

    // A station started afresh learns the newest name on disk.
    Station other(s.platform, s->home());
    ASSERT_TRUE(other.reporting().WrReSend("0", "fourth"));
    EXPECT_EQ(test::ReadBig5(other.reporting().StoredReports().back()), "fourth\r\n");
}

TEST_F(ReSendStoreTest, PayCodesFromOutsideNeverLeaveTheFolder) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"A-1", "A-1"},      {"a_b", "a_5Fb"},       {"../../escaped", "_2E_2E_2F_2E_2E_2Fescaped"},
        {"中", "_E4_B8_AD"}, {"a b?c", "a_20b_3Fc"}, {"..", "_2E_2E"},
    };
    for (const auto& [code, part] : rows) {
        EXPECT_EQ(ReSendStore::FileNamePart(code), part) << code;
        ASSERT_TRUE(r().WrReSend(code, "PayInfo2?x?OK")) << code;
    }
    for (const auto& f : r().StoredReports()) EXPECT_EQ(f.parent_path(), resend()) << f;
    EXPECT_EQ(Names(resend()).size(), rows.size());
    EXPECT_FALSE(fs::exists(s->home().parent_path() / "escaped"));

    // A very long code still gives a name the file system takes.
    ASSERT_TRUE(r().WrReSend(std::string(400, '/'), "PayInfo2?long?OK"));
}

TEST_F(ReSendStoreTest, AFailedWriteIsLoggedWithTheReport) {
    EXPECT_FALSE(r().WrReSend("", "PayInfo2?A123?100?0?0?0?0?OK"));
    fs::remove_all(resend());
    { std::ofstream(resend()) << "not a folder"; }
    EXPECT_FALSE(r().WrReSend("A123", "PayInfo2?A123?100?0?0?0?0?OK"));

    // The report in full, then once what cannot be written.
    const auto& debug = s->screen()["List3"].items();
    ASSERT_EQ(debug.size(), 3u);
    EXPECT_NE(debug[0].find("WrReSend"), std::string::npos);
    EXPECT_NE(debug[1].find("PayInfo2?A123?100?0?0?0?0?OK"), std::string::npos);
    EXPECT_NE(debug[2].find("ReSend cannot be written"), std::string::npos);
    const std::string errors = test::ReadBig5(ErrorLogPath(s->home(), s.loop().now()));
    EXPECT_NE(errors.find("WrReSend"), std::string::npos);
    EXPECT_NE(errors.find("PayInfo2?A123?100?0?0?0?0?OK"), std::string::npos);
}

TEST_F(ReSendStoreTest, AMissingFolderIsMadeAgain) {
    fs::remove_all(resend());
    ASSERT_TRUE(r().WrReSend("A123", "PayInfo2?A123?100?0?0?0?0?OK"));
    EXPECT_EQ(r().StoredReports().size(), 1u);
}

// In the replay's order: a file without a stamp (an earlier station's) before the stamped ones.
TEST_F(ReSendStoreTest, TheReplayListsOnlyReportFilesOldestFirst) {
    test::WriteBig5(resend() / "zz.TXT", "legacy");
    test::WriteBig5(resend() / ".txt", "empty name");
    test::WriteBig5(resend() / "P2.log", "not a report");
    ASSERT_TRUE(r().WrReSend("A", "new"));
    std::vector<std::string> names;
    for (const auto& f : r().StoredReports()) names.push_back(f.filename().string());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "zz.TXT");
    EXPECT_TRUE(names[1].ends_with("_A.txt"));
}

// What may stand in the place of ReSendWaitDone, the file that names the waiting copies done
// with: whatever it is, the start neither hangs nor reads through it, says it by what it is
// (never by what it holds), files the report its folder will not let go once, and ends with a
// file of its own naming that copy.
struct DoneFileCase {
    const char* story;
    void (*plant)(const fs::path& file, const fs::path& outside, const std::string& record);
    bool writable;  // a file can be made in its place
};

TEST_F(ReSendStoreTest, WhatStandsInPlaceOfTheCopiesDoneWithIsNeverReadThrough) {
    constexpr std::string_view kName = "20260101000000000_W1.txt";
    const std::string bytes = "PayInfo2?W1?50?0?0?0?0?OK\r\n";
    // A record that would have the start take the copy for filed, were it read.
    const std::string record =
        JournalRecordOf("copy", std::string(kName) + "?" + std::to_string(bytes.size()) + "?" +
                                    CrcHex(Crc32(bytes)));
    const DoneFileCase cases[] = {
        {"a fifo",
         [](const fs::path& f, const fs::path&, const std::string&) {
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         true},
        {"a symbolic link to records elsewhere",
         [](const fs::path& f, const fs::path& outside, const std::string& r) {
             test::WriteFileBytes(outside, "secret " + r);
             fs::create_symlink(outside, f);
         },
         true},
        {"a hard link to records elsewhere",
         [](const fs::path& f, const fs::path& outside, const std::string& r) {
             test::WriteFileBytes(outside, r);
             fs::create_hard_link(outside, f);
         },
         true},
        {"junk",
         [](const fs::path& f, const fs::path&, const std::string& r) {
             test::WriteFileBytes(f, "secret junk\r\n" + r.substr(0, r.size() - 5));
         },
         true},
        {"a file too big",
         [](const fs::path& f, const fs::path&, const std::string& r) {
             std::string big;
             while (big.size() <= WaitingCopiesDone::kMaxBytes) big += r;
             test::WriteFileBytes(f, big);
         },
         true},
        {"a folder",
         [](const fs::path& f, const fs::path&, const std::string&) {
             fs::create_directories(f / "secret");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        test::SimStation st;
        st->CreateWorkingFolders();
        const test::TempDir outsideDir;
        const fs::path outside = outsideDir.path() / "records";
        const fs::path done = st->path("ReSendWaitDone");
        fs::create_directories(st->path("ReSendWait"));
        test::WriteFileBytes(st->path("ReSendWait") / kName, bytes);
        c.plant(done, outside, record);
        const std::string outsideBefore = fs::exists(outside) ? Bytes(outside) : "";
        SetRemoveRefusal(
            [](const fs::path& f) { return f.parent_path().filename() == "ReSendWait"; });
        st->reporting().RecoverPendingReports();
        // Filed once, and not again by a second pass.
        st->reporting().RecoverPendingReports();
        SetRemoveRefusal({});
        const std::string errors = test::ReadBig5(ErrorLogPath(st->home(), st.loop().now()));
        EXPECT_EQ(st->reporting().StoredReports().size(), 1u) << errors;
        EXPECT_TRUE(fs::exists(st->path("ReSendWait") / kName));
        EXPECT_EQ(errors.find("secret"), std::string::npos) << errors;
        EXPECT_NE(errors.find("ReSendWaitDone"), std::string::npos) << errors;
        if (fs::exists(outside)) {
            EXPECT_EQ(Bytes(outside), outsideBefore);
        }
        if (c.writable) {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(done)));
            EXPECT_NE(Bytes(done).find(kName), std::string::npos);
            EXPECT_EQ(fs::hard_link_count(done), 1u);
        }
    }
}

// A change message kept for the replay names the payment whose report it follows; a remote
// payout's names none. Each is a stored message the replay reads back as such.
TEST(ReSendChangeMessage, NamesThePaymentItFollows) {
    struct Row {
        const char* line;
        const char* payment;
    };
    const Row rows[] = {
        {"AddCoinLog?20?A123?0?繳費1?OK", "A123"},
        {"AddCoinLog3?90?M-7?5?繳費2?OK", "M-7"},
        {"AddCoinLog7000?50?30?5?0?85?C9?繳費1?OK", "C9"},
        {"AddCoinLog70002?0?0?0?0?0?C9?繳費1?OK", "C9"},
        {"AddCoinLogRemote?0?90?5?0?95?R1?R2?OK", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_TRUE(ReSendStore::IsChangeMessage(r.line));
        EXPECT_EQ(ReSendStore::ChangeMessagePayment(r.line), r.payment);
        EXPECT_EQ(ReSendStore::WhyNoStoredMessage(Utf8ToBig5(r.line).bytes), "");
    }
    EXPECT_FALSE(ReSendStore::IsChangeMessage("AddInsertCoinLog?A123?50?錢盒?繳費1?OK"));
    EXPECT_NE(ReSendStore::WhyNoStoredMessage("AddCoinLog?20?A123?0"), "");
    EXPECT_TRUE(ReSendStore::NamedFor("ReSend/20260101060000000_A123.txt", "A123"));
    EXPECT_FALSE(ReSendStore::NamedFor("ReSend/20260101060000000_A1234.txt", "A123"));
    EXPECT_FALSE(ReSendStore::NamedFor("ReSend/A123.txt", "A123"));
}

}  // namespace
}  // namespace ps
