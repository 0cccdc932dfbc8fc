/*
 * Checks how ScannerLineEnd turns raw serial reads into scanned codes, each call to code() taking
 * one read and its time in ms and giving a code or none. The first test feeds reads with no
 * refusal and shows how CR, LF and CR LF end a code, including a line end that arrives in a read
 * of its own. The second calls refuse() right after a code that holds a control byte, and shows
 * that the bytes up to that scan's line end, or up to a quiet gap on the line, are swallowed.
 */
#include "core/scanner_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ps {
namespace {

// One run of reads on a fresh ScannerLineEnd; the reads and the codes they give must pair one to
// one.
struct Case {
    const char* what;
    std::vector<std::string> reads;
    // What each read gives: a code, or "-" for none.
    std::vector<std::string> codes;
};

TEST(ScannerLineEnd, ALineEndInAReadOfItsOwnEndsTheCodeBeforeIt) {
    // "-" means code() gave no value at all, while "" is an empty code: a line end that follows a
    // finished CR or CR LF counts as a scan with nothing in it.
    const Case cases[] = {
        {"CR", {"AB1\r"}, {"AB1"}},
        {"LF", {"AB1\n"}, {"AB1"}},
        {"CR LF", {"AB1\r\n"}, {"AB1"}},
        {"no line end", {"AB1"}, {"AB1"}},
        {"LF after CR", {"AB1\r", "\n"}, {"AB1", "-"}},
        {"CR LF after the code", {"AB1", "\r\n"}, {"AB1", "-"}},
        {"CR, then LF, after the code", {"AB1", "\r", "\n"}, {"AB1", "-", "-"}},
        {"LF after the code", {"AB1", "\n"}, {"AB1", "-"}},
        {"the next code behind the LF", {"AB1\r", "\nCD2\r"}, {"AB1", "CD2"}},
        {"the next code behind CR LF", {"AB1", "\r\nCD2\r\n"}, {"AB1", "CD2"}},
        {"two codes, LF read alone", {"AB1\r", "\n", "CD2\r", "\n"}, {"AB1", "-", "CD2", "-"}},
        {"a second CR is a scan of its own", {"AB1\r", "\r"}, {"AB1", ""}},
        {"a CR LF after a whole CR LF is a scan of its own", {"AB1\r\n", "\r\n"}, {"AB1", ""}},
        {"an LF after a whole CR LF is a scan of its own", {"AB1\r\n", "\n"}, {"AB1", ""}},
        {"a scan of only CR, then its LF", {"\r", "\n"}, {"", "-"}},
        {"nothing read", {""}, {"-"}},
        {"an empty read keeps the pending LF", {"AB1\r", "", "\n"}, {"AB1", "-", "-"}},
        {"line breaks inside the read are kept", {"A\rB\r\n"}, {"A\rB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerLineEnd line;
        std::vector<std::string> got;
        int64_t at = 0;
        for (const auto& r : c.reads) {
            // The first read is at 300 ms and each later one 300 ms after it. Nothing is refused
            // in this test, so the times only need to rise.
            const std::optional<std::string> code = line.code(r, at += 300);
            got.push_back(code ? *code : "-");
        }
        EXPECT_EQ(got, c.codes);
    }
}

// A scan the station refuses (here: each code holding a control byte) is refused whole: what
// follows it up to its line end, in however many reads, is the rest of it, never a code of its own.
// A device that sends no line end ends a scan by going quiet.
TEST(ScannerLineEnd, TheRestOfARefusedScanIsRefusedWithIt) {
    struct Read {
        std::string bytes;
        int64_t atMs;
    };
    struct TimedCase {
        const char* what;
        std::vector<Read> reads;
        std::vector<std::string> codes;  // what each read gives: a code, or "-" for none
    };
    // zq is 42 bytes holding 0x01 and no line end, so the scan it starts runs on into the
    // following reads; q is 30 more bytes of that scan.
    const std::string zq = "Z\x01" + std::string(40, 'Q');
    const std::string q(30, 'Q');
    // In the quiet case, the 1100 ms between the reads at 100 and 1200 ends the refused scan,
    // while 100 ms gaps do not. An empty read at 900 does not restart the wait, so "ABC123" at
    // 1500 is a new code.
    const TimedCase cases[] = {
        {"the rest in reads, then its CR, then a good scan",
         {{zq, 0}, {q, 100}, {q, 200}, {"QQ\r", 300}, {"ABC123\r", 3000}},
         {zq, "-", "-", "-", "ABC123"}},
        {"the next scan behind the rest's CR LF",
         {{zq, 0}, {q, 100}, {"QQ\r\nABC123\r\n", 200}},
         {zq, "-", "ABC123"}},
        {"the rest's CR and LF in reads of their own",
         {{zq, 0}, {q, 100}, {"\r", 200}, {"\n", 300}, {"ABC123\r\n", 3000}},
         {zq, "-", "-", "-", "ABC123"}},
        {"the rest's LF alone", {{zq, 0}, {"QQ\n", 100}, {"ABC123\n", 3000}}, {zq, "-", "ABC123"}},
        {"a refused scan with its line end leaves no rest",
         {{"Z\x01Q\r", 0}, {"ABC123\r", 100}},
         {"Z\x01Q", "ABC123"}},
        {"a refused scan and its CR, its LF behind",
         {{"Z\x01Q\r", 0}, {"\nABC123\r", 100}},
         {"Z\x01Q", "ABC123"}},
        {"no line end: the scan ends when the line goes quiet",
         {{zq, 0}, {q, 100}, {"ABC123", 1200}, {"DEF456", 3000}},
         {zq, "-", "ABC123", "DEF456"}},
        {"the rest's line end after a quiet line ends it still",
         {{zq, 0}, {"\r\n", 1500}, {"ABC123\r\n", 3000}},
         {zq, "-", "ABC123"}},
        {"an empty read is no sign of the line sending",
         {{zq, 0}, {"", 900}, {"ABC123", 1500}},
         {zq, "-", "ABC123"}},
        {"a refused scan behind a good one, in one read",
         {{"ABC123\rZ\x01Q", 0}, {"QQ\r", 100}, {"DEF456\r", 3000}},
         {"ABC123\rZ\x01Q", "-", "DEF456"}},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerLineEnd line;
        std::vector<std::string> got;
        for (const Read& r : c.reads) {
            const std::optional<std::string> code = line.code(r.bytes, r.atMs);
            got.push_back(code ? *code : "-");
            // The test, not the class, decides what to refuse: a code with any byte from 1 to 31.
            // Zero and bytes that are negative as char are left alone. refuse() is called after
            // the code is given, so it applies to what follows that scan.
            if (code && std::ranges::any_of(*code, [](char ch) { return ch > 0 && ch < ' '; }))
                line.refuse();
        }
        EXPECT_EQ(got, c.codes);
    }
}

}  // namespace
}  // namespace ps
