// The text reports of coin acceptors and counting hoppers: the count in the third character,
// characters counted in the station's code page, and the reads of a coin acceptor's line.
#include "cash/text_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/case_name.h"

namespace ps {
namespace {

struct DigitCase {
    std::string report;
    int digit;
};

void PrintTo(const DigitCase& c, std::ostream* os) {
    *os << "digit " << c.digit << " of " << c.report.size() << " bytes";
}

class ReportDigitOf : public ::testing::TestWithParam<DigitCase> {};

TEST_P(ReportDigitOf, ReadsTheThirdCharacter) {
    EXPECT_EQ(ReportDigit(GetParam().report), GetParam().digit);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportDigitOf,
                         ::testing::Values(DigitCase{"CA1\r", 1}, DigitCase{"CA9", 9},
                                           DigitCase{"CA0\r", 0}, DigitCase{"CA", -1},
                                           DigitCase{"", -1}, DigitCase{"CAx", -1},
                                           // A Big5 character counts once: A, 中, 5.
                                           DigitCase{"A\xA4\xA4"
                                                     "5",
                                                     5},
                                           // A lead byte with nothing after it stands alone.
                                           DigitCase{"A\xA4", -1},
                                           DigitCase{"\xA4\xA4\xA4\xA4"
                                                     "7",
                                                     7}),
                         [](const auto& info) {
                             // Its bytes: letters and digits as they are, any other in hex.
                             std::string name = "report_";
                             for (const unsigned char ch : info.param.report) {
                                 constexpr const char* kHex = "0123456789ABCDEF";
                                 if (std::isalnum(ch)) {
                                     name += static_cast<char>(ch);
                                 } else {
                                     name += std::string("_") + kHex[ch >> 4] + kHex[ch & 15];
                                 }
                             }
                             return name;
                         });

// One acceptor line's reads, each after the last by its gap: the reports credited, and whether a
// line error was logged.
struct ReadsCase {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> reads;  // bytes, ms after the read before
    std::vector<std::string> reports;
    bool lineError;
};

void PrintTo(const ReadsCase& c, std::ostream* os) {
    *os << c.what;
}

// A line's reads as the reader hands them over: a read that came less than a quiet gap after the
// one before joins it; each is judged from the read before it.
struct LineReads {
    ReportLine line;
    std::optional<int64_t> lastMs;
    LineRead gathered;
    void read(std::string_view bytes, int64_t nowMs) {
        gathered.bytes += bytes;
        gathered.arrivals.push_back({gathered.bytes.size(), nowMs, lastMs});
        lastMs = nowMs;
    }
    ReportLine::Outcome handOver(int64_t nowMs) {
        return line.take(std::exchange(gathered, {}), nowMs);
    }
    ReportLine::Outcome take(std::string_view bytes, int64_t nowMs) {
        read(bytes, nowMs);
        return handOver(nowMs);
    }
};

class ReportLineReads : public ::testing::TestWithParam<ReadsCase> {};

TEST_P(ReportLineReads, CreditEveryReportAndNoNoise) {
    const auto& c = GetParam();
    LineReads line;
    std::vector<std::string> reports;
    bool lineError = false;
    auto handOver = [&](int64_t now) {
        if (line.gathered.bytes.empty()) return;
        const auto o = line.handOver(now);
        reports.insert(reports.end(), o.reports.begin(), o.reports.end());
        lineError = lineError || o.logJunk || o.faultFound || !o.refused.empty();
    };
    int64_t now = 0;
    for (const auto& [bytes, gap] : c.reads) {
        if (now + gap - line.lastMs.value_or(now) >= kReportQuietGapMs)
            handOver(line.lastMs.value_or(now) + kReportQuietGapMs);
        now += gap;
        line.read(bytes, now);
    }
    handOver(now + kReportQuietGapMs);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(lineError, c.lineError);
}

const std::string kBig5Coin = "\xA4\xA4";  // one character of the station's code page

INSTANTIATE_TEST_SUITE_P(
    Reads, ReportLineReads,
    ::testing::Values(
        ReadsCase{"one report", {{"CA1\r", 0}}, {"CA1"}, false},
        ReadsCase{"one report without its end", {{"CA2", 0}}, {"CA2"}, false},
        ReadsCase{"two joined", {{"CA1\rCA1\r", 0}}, {"CA1", "CA1"}, false},
        ReadsCase{"three joined", {{"CA1\rCA1\rCA3\r", 0}}, {"CA1", "CA1", "CA3"}, false},
        ReadsCase{"CR LF", {{"CA1\r\nCA2\r\n", 0}}, {"CA1", "CA2"}, false},
        ReadsCase{"LF alone", {{"CA1\nCA2\n", 0}}, {"CA1", "CA2"}, false},
        ReadsCase{"other lead characters", {{"#@5\rx 2\r", 0}}, {"#@5", "x 2"}, false},
        ReadsCase{"a Big5 character before the digit",
                  {{"A" + kBig5Coin + "5\r", 0}},
                  {"A" + kBig5Coin + "5"},
                  false},
        ReadsCase{"two Big5 characters before the digit",
                  {{kBig5Coin + kBig5Coin + "7\r", 0}},
                  {kBig5Coin + kBig5Coin + "7"},
                  false},
        ReadsCase{"no digit is a report of nothing", {{"CAx\r", 0}}, {"CAx"}, false},
        ReadsCase{"a longer report", {{"CA12\r", 0}}, {"CA12"}, false},
        ReadsCase{"cut across two reads", {{"CA", 0}, {"1\r", 60}}, {"CA1"}, false},
        ReadsCase{"cut after a whole one", {{"CA1\rC", 0}, {"A2\r", 60}}, {"CA1", "CA2"}, false},
        ReadsCase{"cut inside a Big5 character",
                  {{"A\xA4", 0},
                   {"\xA4"
                    "3\r",
                    60}},
                  {"A" + kBig5Coin + "3"},
                  false},
        // Written down as what it may be (ReportLineStale), never the front of the next read.
        ReadsCase{
            "a start that waited too long stands alone", {{"CA", 0}, {"1\r", 5000}}, {"1"}, false},
        ReadsCase{"a line end after the report", {{"CA1", 0}, {"\r", 60}}, {"CA1"}, false},
        ReadsCase{"control bytes are noise", {{"\x01\x7F\x33\xFF", 0}}, {}, true},
        ReadsCase{"a NUL in a piece",
                  {{std::string("C\0"
                                "5\r",
                                4),
                    0}},
                  {},
                  true},
        ReadsCase{"too long for a report", {{"Q#7" + std::string(20, 'x') + "\r", 0}}, {}, true},
        ReadsCase{"a report beside noise is still money", {{"CA1\r\x05\x13\r", 0}}, {"CA1"}, true},
        // One report always fits the time a read had; the long piece beside it is noise.
        ReadsCase{"a report beside a long piece of noise",
                  {{"CA1\r" + std::string(60, 'A'), 0}},
                  {"CA1"},
                  true},
        ReadsCase{"reports closer than a coin acceptor can send them",
                  {{"CA1\r", 0}, {"CA1\r", 20}, {"CA1\r", 20}},
                  {},
                  true},
        ReadsCase{"a faulty line credits no report among its noise",
                  {{"\x01\r", 0}, {"\x02\r", 100}, {"\x03\r", 100}, {"CA1\r\x04", 100}},
                  {},
                  true},
        ReadsCase{"reports alone hard on the heels of the noise are not trusted",
                  {{"\x01\r", 0}, {"\x02\r", 100}, {"\x03\r", 100}, {"CA1\r", 100}},
                  {},
                  true},
        // Printable text is no line error: three of them never make the line faulty.
        ReadsCase{"printable noise in front of reports",
                  {{"#=~CA1\r", 0}, {"#=~CA1\r", 100}, {"#=~CA1\r", 100}, {"CA1\r", 100}},
                  {"CA1"},
                  false},
        ReadsCase{"a read of reports alone after a quiet spell ends the fault",
                  {{"\x01\r", 0}, {"\x02\r", 100}, {"\x03\r", 100}, {"CA1\r", 400}},
                  {"CA1"},
                  true}),
    [](const auto& info) { return test::CaseName(info.param.what); });

// Random bytes at line speed: the reader cuts them into reads of kReportMaxBytes, with now and
// then a shorter read where the line paused. In a minute of them nothing is a report to credit.
TEST(ReportLineNoise, AMinuteOfRandomBytesCreditsNothing) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        LineReads line;
        int64_t now = 0;
        int credited = 0;
        int switchOffs = 0;
        for (int sent = 0; sent < 960 * 60;) {
            const size_t size =
                rng() % 8 == 0 ? 1 + rng() % (kReportMaxBytes - 1) : kReportMaxBytes;
            std::string read(size, '\0');
            for (char& c : read) c = static_cast<char>(rng() & 0xFF);
            now += static_cast<int64_t>(size) * 1000 / 960 + (size < kReportMaxBytes ? 50 : 0);
            sent += static_cast<int>(size);
            const auto o = line.take(read, now);
            for (const auto& r : o.reports) credited += ReportDigit(r) > 0 ? 1 : 0;
            switchOffs += o.switchOff ? 1 : 0;
        }
        EXPECT_EQ(credited, 0) << "seed " << seed;
        EXPECT_EQ(switchOffs, 1) << "seed " << seed;
    }
}

// A line in fault is switched off once, and again only after something switched it on.
TEST(ReportLineFault, SwitchedOffOncePerFaultAndOncePerSwitchOn) {
    LineReads line;
    int offs = 0;
    for (int i = 0; i < 10; ++i) offs += line.take("\x01\r", i * 100).switchOff ? 1 : 0;
    EXPECT_EQ(offs, 1);
    line.line.switchedOn();
    for (int i = 10; i < 20; ++i) offs += line.take("\x01\r", i * 100).switchOff ? 1 : 0;
    EXPECT_EQ(offs, 2);
}

// The quiet spell that ends a fault is the line's own: a station busy for a while hands the last
// noisy read over late, and a coin that came well after the noise is credited all the same.
TEST(ReportLineFault, TheQuietSpellIsTheLinesNotTheStations) {
    LineReads line;
    line.take("\x01\r", 0);
    line.take("\x02\r", 100);
    line.read("\x03\r", 200);
    ASSERT_TRUE(line.handOver(600).faultFound) << "handed over after a 350 ms busy spell";
    const auto o = line.take("CA1\r", 610);
    EXPECT_EQ(o.reports, std::vector<std::string>{"CA1"}) << "drained 410 ms after the noise";
    EXPECT_TRUE(o.goodAgain);
}

// What a piece of text is written down as: the report at its end, glued behind printable noise,
// is money that may have come; a number of several digits at its end is a device's message.
TEST(ReportLineNoise, PrintableTextIsWrittenDownOnlyWhereItCouldBeMoney) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"#=~CA1\r", {"CA1"}},
        {"ERR12\r", {}},
        {"\xFF"
         "ERR12\r",
         {}},
        {"$%&*+-=@^~?ZQ!#CA3\r", {"CA3"}},
    };
    for (const auto& [text, written] : cases) {
        LineReads line;
        const auto o = line.take(text, 1000);
        EXPECT_EQ(o.noisyReports, written) << text;
        EXPECT_TRUE(o.reports.empty() || ReportDigit(o.reports.front()) < 0) << text;
    }
}

// The start of a report that waited longer than a report's pieces can is written down as what it
// may be, with the rest the next read brings, and is never the front of that read: the tail of an
// idle line's noise kept as a report's start made the next driver's coin a line error.
TEST(ReportLineStale, AStartThatWaitedTooLongJoinsNothing) {
    struct Case {
        std::string noise;  // a line error then the start, read as one
        std::string next;   // read after the join window
        std::vector<std::string> reports, staleReports;
    };
    const Case cases[] = {
        {"\x01\r\xFFU\xAA~", "CA1\r", {"CA1"}, {}},
        {"\x01\r\xFF"
         "CA",
         "1\r",
         {"1"},
         {"CA1"}},
        {"\x01\r"
         "CA",
         "1\rCA2\r",
         {"1", "CA2"},
         {"CA1"}},
    };
    for (const Case& c : cases) {
        for (const int64_t laterMs : {6000, 60000}) {
            LineReads line;
            line.take(c.noise, 0);
            const auto o = line.take(c.next, laterMs);
            EXPECT_EQ(o.reports, c.reports) << c.next;
            EXPECT_EQ(o.staleReports, c.staleReports) << c.next;
            EXPECT_TRUE(o.junk.empty() && !o.logJunk) << c.next;
            EXPECT_FALSE(o.staleStart.empty()) << c.next;
        }
    }
}

// A line found faulty while the station stood idle: the fee that opens the next payment ends the
// fault, so the driver's coins are read as on a good line, beside noise too.
TEST(ReportLineFault, APaymentStartsCleanOfTheIdleLinesFault) {
    LineReads line;
    for (int i = 0; i < 5; ++i) line.take("\x01\r", i * 100);
    ASSERT_TRUE(line.line.fault());
    EXPECT_EQ(line.line.paymentOpens(), 5);
    EXPECT_FALSE(line.line.fault());
    EXPECT_EQ(line.line.paymentOpens(), 0) << "said once";
    const auto o = line.take("CA1\r\x01\r", 520);
    EXPECT_EQ(o.reports, std::vector<std::string>{"CA1"});
    EXPECT_FALSE(o.switchOff);
}

TEST(NthCharacter, CountsDoubleByteCharactersOnce) {
    EXPECT_EQ(NthCharacter("AB\xA4\xA4"
                           "C",
                           3),
              "\xA4\xA4");
    EXPECT_EQ(NthCharacter("AB\xA4\xA4"
                           "C",
                           4),
              "C");
    EXPECT_EQ(NthCharacter("AB", 3), "");
}

}  // namespace
}  // namespace ps
