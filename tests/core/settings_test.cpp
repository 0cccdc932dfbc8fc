#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/file_sync.h"
#include "core/ini_file.h"
#include "core/settings_loader.h"
#include "core/settings_table.h"
#include "core/text_file.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

namespace ps {
namespace {

using test::ReadBig5;
using test::TempDir;
using test::WriteBig5;

class IniTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return dir.path() / "Client.ini"; }
    TempDir dir;
};

TEST_F(IniTest, ReadsWhateverTheCaseOfSectionAndKey) {
    WriteBig5(file(), "[client]\nSHOWTIME = 15 \n[Server]\nIP=10.1.2.3\n");
    IniFile ini(file());
    EXPECT_EQ(ini.ReadIni("Client", "showtime"), "15");
    EXPECT_EQ(ini.ReadIni("SERVER", "ip"), "10.1.2.3");
    EXPECT_EQ(ini.ReadIni("Client", "missing"), "ERROR");
    EXPECT_EQ(ini.ReadIni("Nowhere", "IP"), "ERROR");
    EXPECT_EQ(IniFile(dir.path() / "none.ini").ReadIni("Server", "IP"), "ERROR");
}

TEST_F(IniTest, WriteReplacesOrAddsAtTheEndOfItsSection) {
    WriteBig5(file(), "[Server]\nIP=1.1.1.1\n\n[Client]\nA=1\n");
    IniFile ini(file());
    EXPECT_TRUE(ini.WriteIni("server", "ip", "2.2.2.2"));
    EXPECT_TRUE(ini.WriteIni("Server", "Extra", "x"));
    EXPECT_TRUE(ini.WriteIni("Printer", "UseNormalPrinter", "0"));
    EXPECT_EQ(ReadBig5(file()),
              "[Server]\r\nip=2.2.2.2\r\nExtra=x\r\n\r\n[Client]\r\nA=1\r\n"
              "[Printer]\r\nUseNormalPrinter=0\r\n");
}

TEST_F(IniTest, GetIniValueWritesTheDefaultOnlyForAMissingKey) {
    WriteBig5(file(), "[Client]\nCoinTime=\nMachineID=ERROR\n");
    IniFile ini(file());
    EXPECT_EQ(ini.GetIniValue("Client", "CoinTime", "30"), "");   // present but empty: kept
    EXPECT_EQ(ini.GetIniValue("Client", "MachineID", "1"), "1");  // "ERROR" counts as missing
    EXPECT_EQ(ini.ReadIni("Client", "MachineID"), "1");
    EXPECT_EQ(ini.GetIniValue("Client", "ParkName", "澄朔岳停車場"), "澄朔岳停車場");
    EXPECT_EQ(ini.ReadIni("Client", "ParkName"), "澄朔岳停車場");
}

TEST_F(IniTest, LongValuesComeBackCutToTheBuffer) {
    WriteBig5(file(),
              "[Client]\nA=" + std::string(1500, 'x') + "\nB=" + std::string(600, 'x') + "費費\n");
    IniFile ini(file());
    EXPECT_EQ(ini.ReadIni("Client", "A"), std::string(1023, 'x'));
    // 600 + 2x2 bytes fits; a cut never splits a double-byte character.
    EXPECT_EQ(ini.ReadIni("Client", "B"), std::string(600, 'x') + "費費");
    std::string wide = "x";
    for (int i = 0; i < 600; ++i) wide += "費";
    WriteBig5(file(), "[Client]\nC=" + wide + "\n");
    const std::string c = ini.ReadIni("Client", "C");
    EXPECT_EQ(c.size(), 1 + 511 * 3u);  // "x" and 511 two-byte characters: 1023 bytes in Big5
}

TEST_F(IniTest, UnwritableFileStillGivesTheDefault) {
    IniFile ini(dir.path() / "no-such-folder" / "Client.ini");
    EXPECT_EQ(ini.GetIniValue("Client", "showtime", "10"), "10");
    EXPECT_FALSE(ini.WriteIni("Client", "showtime", "10"));
}

// Missing keys go after the last key of their section's first block, or after its header when it
// has none; sections the file lacks follow at its end, in the order their first key came.
TEST(IniText, AddMissingPutsEachKeyWhereWriteIniWould) {
    IniText ini({"[A]", "a=1", "; note", "[b]", "[A]", "x=2", "[C]", "c=3"});
    ini.AddMissing({{"B", "k", "1"},
                    {"new", "n", "2"},
                    {"a", "m", "3"},
                    {"B", "l", "4"},
                    {"Other", "o", "5"},
                    {"NEW", "p", "6"}});
    EXPECT_EQ(ini.lines(), (std::vector<std::string>{"[A]", "a=1", "m=3", "; note", "[b]", "k=1",
                                                     "l=4", "[A]", "x=2", "[C]", "c=3", "[new]",
                                                     "n=2", "p=6", "[Other]", "o=5"}));
    // One at a time with WriteIni gives the same lines.
    IniText one({"[A]", "a=1", "; note", "[b]", "[A]", "x=2", "[C]", "c=3"});
    for (const auto& [section, key, value] : std::vector<IniText::Entry>{{"B", "k", "1"},
                                                                         {"B", "l", "4"},
                                                                         {"new", "n", "2"},
                                                                         {"NEW", "p", "6"},
                                                                         {"a", "m", "3"},
                                                                         {"Other", "o", "5"}})
        one.WriteIni(section, key, value);
    EXPECT_EQ(one.lines(), ini.lines());
}

TEST(SettingsConversion, FollowsTheTypeOfTheVariable) {
    struct Row {
        std::string text;
        bool ok;
        int16_t want;
    };
    const std::vector<Row> integers = {
        {"15", true, 15},     {" 15 ", true, 15}, {"2.5", true, 2},       {"3.5", true, 4},
        {"-2.5", true, -2},   {"1e2", true, 100}, {"32767", true, 32767}, {"32768", false, 7},
        {"-32769", false, 7}, {"", false, 7},     {"abc", false, 7},      {"12abc", false, 7},
    };
    for (const auto& r : integers) {
        int16_t v = 7;
        EXPECT_EQ(ConvertSetting(r.text, SettingField{&v}), r.ok) << r.text;
        EXPECT_EQ(v, r.want) << r.text;
    }
    uint8_t byte = 9;
    EXPECT_FALSE(ConvertSetting("256", SettingField{&byte}));
    EXPECT_FALSE(ConvertSetting("-1", SettingField{&byte}));
    EXPECT_EQ(byte, 9);

    const std::vector<std::pair<std::string, bool>> booleans = {
        {"True", true}, {"true", true},   {"-1", true},    {"1", true},
        {"0", false},   {"False", false}, {"FALSE", false}};
    for (const auto& [text, want] : booleans) {
        bool b = !want;
        EXPECT_TRUE(ConvertSetting(text, SettingField{&b})) << text;
        EXPECT_EQ(b, want) << text;
    }
    bool b = true;
    EXPECT_FALSE(ConvertSetting("yes", SettingField{&b}));
    EXPECT_TRUE(b);

    std::string s;
    EXPECT_TRUE(ConvertSetting("35x20", SettingField{&s}));
    EXPECT_EQ(s, "35x20");
}

// A site's own file: comments, keys the station does not know, other sections, a second block of
// a section, line ends of either kind, a last line without one and bytes that are not Big5. The
// load reads every key from it as GetPrivateProfileString would (first matching section and key,
// any case, blanks trimmed), and the defaults it lacks go in without a byte of the rest changing.
TEST(SettingsLoad, ReadsTheSiteFileOnceAndKeepsItByteForByte) {
    TempDir dir;
    const auto file = dir.path() / "Client.ini";
    const std::string site =
        "; 站台設定\r\n"
        "[Server]\r\n"
        "IP = 10.0.0.9 \r\n"
        "Unknown=keep me\n"
        "[other]\r\n"
        "showtime=77\r\n"
        "[client]\n"
        "  ShowTime =  15\t\r\n"
        "; a comment between the keys\r\n"
        "ParkName=\xA5\x5F\xA6\xB3\r\n"
        "Odd=\xFF\xFE\r\n"
        "[Client]\r\n"
        "showtime=99\r\n"
        "CoinTime=45\r\n"
        "[Printer]\r\n"
        "Tail=no line end";
    { std::ofstream(file, std::ios::binary) << site; }
    Settings s;
    IniFile ini(file);
    const uint64_t syncs = FileSyncCount();
    LoadSettings(ini, s);
    EXPECT_EQ(FileSyncCount() - syncs, 2u) << "one replacement: the file and its folder";
    EXPECT_EQ(s.gServerIP, "10.0.0.9");
    EXPECT_EQ(s.gShowTime, 15);      // the first [Client] block, not [other] nor the second block
    EXPECT_EQ(s.gCoinTime, 45);      // a key only the second block has
    EXPECT_EQ(s.gParkName, "北有");  // decoded from Big5
    EXPECT_EQ(s.gBtxt, "服務電話");  // missing: its default

    // Taking out the lines the load added gives the site's file back, byte for byte (its last
    // line gained the line end that the lines after it need).
    auto linesOf = [](const std::string& text) {
        std::vector<std::string> out;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            out.push_back(text.substr(at, end - at));
            at = end;
        }
        return out;
    };
    const std::string after = ReadFileBytes(file).value();
    const auto siteLines = linesOf(site + "\r\n");
    size_t matched = 0, added = 0;
    for (const auto& line : linesOf(after)) {
        if (matched < siteLines.size() && line == siteLines[matched]) {
            ++matched;
        } else {
            ++added;
            EXPECT_NE(FindSetting(line.substr(0, line.find('='))), nullptr) << line;
        }
    }
    EXPECT_EQ(matched, siteLines.size());
    EXPECT_EQ(added, SettingsTable().size() - 4);  // all but IP, ShowTime, ParkName, CoinTime
    // Every default went in once; a second load finds them all and writes nothing.
    const std::string once = after;
    Settings again;
    const uint64_t before = FileSyncCount();
    LoadSettings(ini, again);
    EXPECT_EQ(FileSyncCount(), before);
    EXPECT_EQ(ReadFileBytes(file).value(), once);
    EXPECT_EQ(again.gBtxt, "服務電話");
    EXPECT_EQ(ini.ReadIni("Client", "Btxt"), "服務電話");
}

// A site's file that cannot be read, may not be written or holds lines that are no INI lines is
// never rewritten: the load runs on what it read and the defaults of the rest, and says why in
// one line; a single write leaves the unreadable and the read-only file alone as well.
TEST(SettingsLoad, AFileItCannotReadOrWriteStaysAsItIs) {
    const std::string site = "[Server]\r\nIP=10.9.9.9\r\n[Client]\r\nMachineID=7\r\n";
    const std::string missing = std::to_string(SettingsTable().size() - 2) + " keys run";
    struct Case {
        const char* name;
        std::string bytes;  // empty: the file is a link to a file whose read fails
        unsigned mode;
        std::string said;
        const char* serverIp;
    };
    const Case cases[] = {
        {"unreadable", "", 0644, "Client.ini cannot be read (Input/output error)", "127.0.0.1"},
        {"read-only", site, 0444, "Client.ini cannot be written (Permission denied): " + missing,
         "10.9.9.9"},
        {"cut in mid-line", site + "[Pri", 0644, "Client.ini line 5 cannot be read", "10.9.9.9"},
        {"binary junk",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0\n",
                     11) +
             site,
         0644, "Client.ini line 1 cannot be read", "10.9.9.9"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto file = dir.path() / "Client.ini";
        if (c.bytes.empty()) {
            std::filesystem::create_symlink("/proc/self/mem", file);
        } else {
            test::WriteFileBytes(file, c.bytes);
            std::filesystem::permissions(file, std::filesystem::perms(c.mode));
        }
        IniFile ini(file);
        Settings s;
        const std::string said = LoadSettings(ini, s);
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(s.gServerIP, c.serverIp) << c.name;
        EXPECT_EQ(s.gCoinTime, 30) << c.name;
        // The settings screen's single write leaves what it cannot read or may not write.
        if (c.bytes.empty() || c.mode == 0444) {
            EXPECT_FALSE(ini.WriteIni("Client", "MachineID", "9")) << c.name;
        }
        if (c.bytes.empty()) {
            EXPECT_EQ(std::filesystem::read_symlink(file), "/proc/self/mem") << c.name;
        } else {
            EXPECT_EQ(ReadFileBytes(file).value(), c.bytes) << c.name;
            EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(file).permissions()), c.mode)
                << c.name;
        }
    }
}

// A first start on no file at all: every default, written in one replacement, reads back.
TEST(SettingsLoad, AFirstStartWritesEveryDefaultAtOnce) {
    TempDir dir;
    IniFile ini(dir.path() / "Client.ini");
    Settings s;
    const uint64_t syncs = FileSyncCount();
    LoadSettings(ini, s);
    EXPECT_EQ(FileSyncCount() - syncs, 2u);
    for (const auto& r : SettingsTable()) {
        EXPECT_EQ(ini.ReadIni(r.section, r.key), r.defaultValue) << r.key;
    }
    EXPECT_TRUE(ReadBig5(ini.path()).starts_with("[Server]\r\nIP=127.0.0.1\r\n[Client]\r\n"));
}

TEST(SettingsTable, HoldsEveryKeyOnceInReadOrder) {
    const auto rows = SettingsTable();
    ASSERT_EQ(rows.size(), 144u);
    EXPECT_EQ(rows.front().key, "IP");
    EXPECT_EQ(rows[73].key, "CUN_Param5");
    EXPECT_EQ(rows[95].key, "IPassPara5");
    EXPECT_EQ(rows[101].key, "PrintBillLoginTime");
    EXPECT_EQ(rows[135].key, "EnMemberPrintInvoice");
    EXPECT_EQ(rows[136].key, "MachineID");
    // The operator's service codes and the date-code key come after the station's own keys.
    EXPECT_EQ(rows[137].key, "ServiceCodeA");
    EXPECT_EQ(rows[138].key, "ServiceCodeB");
    EXPECT_EQ(rows[139].key, "DateCodeKey");
    // The Taiwan Pay host's address, then the EasyCard authorisation host's, come last.
    EXPECT_EQ(rows[140].key, "TWPayIP");
    EXPECT_EQ(rows[141].key, "TWPayPort");
    EXPECT_EQ(rows[142].key, "EMHostIP");
    EXPECT_EQ(rows.back().key, "EMHostPort");
    std::set<std::string> keys;
    for (const auto& r : rows) EXPECT_TRUE(keys.insert(std::string(r.key)).second) << r.key;
}

}  // namespace
}  // namespace ps
