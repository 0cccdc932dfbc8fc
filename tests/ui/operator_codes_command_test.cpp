// The day's date codes for the service staff: the built program prints them for the site's key
// and a day without touching the program folder, and a station with that key on that day takes
// each of them on its keypad; without a key the program says so and fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "cash/cash.h"
#include "core/ini_file.h"
#include "support/customer_station.h"

namespace ps::test {
namespace {

constexpr int16_t kPlus = 107;

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built station program with the arguments, its output kept apart from the folder.
ProgramRun RunPaystation(const std::vector<std::string>& args) {
    TempDir scratch;
    std::string cmd = std::string("'") + PAYSTATION_BIN + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (scratch.path() / "out").string() + "' 2>'" + (scratch.path() / "err").string() +
           "'";
    const int rc = std::system(cmd.c_str());
    ProgramRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = Slurp(scratch.path() / "out");
    r.err = Slurp(scratch.path() / "err");
    return r;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        files[e.path().string()] = e.is_regular_file() ? Slurp(e.path()) : "(folder)";
    return files;
}

// The three printed codes, in order of their numbers.
std::vector<std::string> PrintedCodes(const std::string& out) {
    std::vector<std::string> codes;
    const std::regex line(R"(^  ([123]) [a-z ]+ (\d{4})$)");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line) && m[1] == std::to_string(codes.size() + 1))
            codes.push_back(m[2]);
    }
    return codes;
}

TEST(OperatorCodesCommand, PrintedCodesAreTakenOnTheKeypadOfThatDay) {
    // The site's key may hold any text of Client.ini, Chinese and inner blanks too.
    const std::string key = "澄朔岳 site 7";
    const DateTime day{2027, 2, 28, 23, 58, 0, 0};
    CustomerStation s;
    ASSERT_TRUE(IniFile(s.dir.path() / "Client.ini").WriteIni("Client", "DateCodeKey", key));
    const auto before = Snapshot(s.dir.path());

    const ProgramRun run =
        RunPaystation({"--operator-codes", "--home", s.dir.path().string(), "--date=2027-02-28"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2027-02-28"), std::string::npos) << run.out;
    const auto codes = PrintedCodes(run.out);
    ASSERT_EQ(codes.size(), 3u) << run.out;
    // It read the folder and left it as it was: no defaults written, no logs, no lock.
    EXPECT_EQ(Snapshot(s.dir.path()), before);

    // The station with that key, on that day, takes each code.
    s->LoadSettings();
    ASSERT_EQ(s.settings().gDateCodeKey, key);
    s.loop().setNow(day);
    s.ctl("frmMain").setCaption("停車場");
    s.ctl("Lab_Title").setCaption("停車場");
    auto typed = [&](const std::string& code) {
        s.typeTop(code);
        s.key(kPlus);
        s.advance(1500);
    };
    typed(codes[0]);
    ASSERT_EQ(s.server.messages().size(), 1u);
    EXPECT_EQ(s.server.messages()[0].rfind("AddInvoice_Pro?1?0?2027/02/28 23:58:", 0), 0u)
        << s.server.messages()[0];
    typed(codes[1]);
    EXPECT_EQ(s.caption("Lab_Title"), "車位調整模式");
    s.key(kPlus);
    typed(codes[2]);
    EXPECT_EQ(s.caption("Lab_Title").rfind("硬體測試模式 ", 0), 0u) << s.caption("Lab_Title");
    EXPECT_TRUE(s->cash().Timer_CheckCoinHD().enabled());

    // The running station never writes a code down: not in its debug list, not in its logs.
    for (const auto& line : s->screen()["List3"].items())
        for (const auto& code : codes) EXPECT_EQ(line.find(code), std::string::npos) << line;
    for (const auto& e : std::filesystem::recursive_directory_iterator(s.dir.path())) {
        // The settings file holds the key and numbers of its own, no code.
        if (!e.is_regular_file() || e.path().filename() == "Client.ini") continue;
        const std::string text = ReadBig5(e.path());
        for (const auto& code : codes)
            EXPECT_EQ(text.find(code), std::string::npos) << e.path() << ": " << code;
    }
}

TEST(OperatorCodesCommand, WithoutAKeyOrWithAWrongLineItSaysSoAndFails) {
    TempDir empty;
    TempDir blank;
    WriteBig5(blank.path() / "Client.ini", "[Client]\nDateCodeKey=\n");
    TempDir keyed;
    WriteBig5(keyed.path() / "Client.ini", "[Client]\nDateCodeKey=k\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string said;  // on the error output
    };
    const Case cases[] = {
        {"no Client.ini",
         {"--operator-codes", "--home", empty.path().string()},
         1,
         "there is no Client.ini in " + empty.path().string()},
        {"a folder that does not exist",
         {"--operator-codes", "--home", (empty.path() / "nowhere").string()},
         1,
         "there is no Client.ini in " + (empty.path() / "nowhere").string()},
        {"an empty key", {"--operator-codes", "--home=" + blank.path().string()}, 1, "DateCodeKey"},
        {"a day that does not exist",
         {"--operator-codes", "--home", keyed.path().string(), "--date", "2027-02-29"},
         2,
         "2027-02-29"},
        {"an option of the station",
         {"--operator-codes", "--home", keyed.path().string(), "--screenshot", "x.png"},
         2,
         "--screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = RunPaystation(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // Nothing was written into the folders.
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

}  // namespace
}  // namespace ps::test
