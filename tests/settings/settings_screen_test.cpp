// The settings screen on the simulated platform: what it shows of Client.ini when it opens, the
// rules between its controls, the save into the file and the running station, and its closing.
#include "settings/settings_screen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/settings_table.h"
#include "core/text_file.h"
#include "platform/text_codec.h"
#include "settings/settings_layout.h"
#include "station/command_tables.h"
#include "station/kiosk_window.h"
#include "support/cash_site.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

// Serial port numbers as the ini texts below name them (PrinterCom=5, CF7000Com=6,
// C110V_RealyCom=8); a bench given one in its plugged list has a line there whose writes the test
// reads.
constexpr int kPrinterPort = 5;
constexpr int kChangerPort = 6;
constexpr int kRelayPort = 8;

// A whole Client.ini: the given [Client] lines, every other key at its default, so that the
// start-up finds every key and writes none.
std::string FullIni(const std::string& clientIni) {
    // A [Client] key gets its default line only when clientIni does not already start a line with
    // "key=". Prefixing both sides with "\n" lets the first line match too, and the "=" keeps a
    // longer key from matching a shorter one that begins it. For example, "MachineID=3\n"
    // suppresses the default MachineID line. The match is case-sensitive.
    std::string text = clientIni;
    for (const auto& row : SettingsTable()) {
        if (row.section != kClient) continue;
        const std::string line = std::string(row.key) + "=";
        if (("\n" + clientIni).find("\n" + line) == std::string::npos)
            text += line + std::string(row.defaultValue) + "\n";
    }
    // Keys of other sections are not filled from the table; only these two [Printer] lines follow
    // the [Client] keys.
    return text + "[Printer]\nNormalPrinterName=\nUseNormalPrinter=0\n";
}

struct SettingsBench : PortBench {
    explicit SettingsBench(const std::string& clientIni, std::initializer_list<int> plugged = {})
        : PortBench(FullIni(clientIni), plugged) {
        // The kiosk keyboard hook is installed at construction, as on a running station, so each
        // test starts from a hooked station.
        st->kiosk().InstallKeyboardHook();
    }
    SettingsScreen& screen() { return st->settingsScreen(); }
    Control& ctl(std::string_view name) { return screen().ctl(name); }
    // The keypad's way in, as far as the screen sees it.
    void open() {
        // The flag is set before Show, as on the keypad's path; the closing tests expect every way
        // out to clear it again.
        st->state().gInSettings = true;
        screen().Show();
    }
    void click(std::string_view button) { st->screen().click("frmIni." + std::string(button)); }
    std::filesystem::path iniPath() { return st.dir.path() / "Client.ini"; }
    // Reads the file decoded from Big5, while stored reads one key through the station's own ini
    // reader. Tests that compare raw bytes use ReadFileBytes instead.
    std::string file() { return ReadBig5(iniPath()); }
    std::string stored(std::string_view key, std::string_view section = "Client") {
        return st->ini().ReadIni(section, key);
    }
    // All bytes written to that port's line, as hex text such as "1B56520D", so a test compares
    // whole commands.
    std::string hex(int port) { return BytesToHex(line(port).written()); }
};

// ---- The fill ----

struct FillCase {
    const char* name;
    std::string ini;
    // value() is 0 or 1 for a check box, 1 for the chosen option and the position for a slider. A
    // greyed check reads 2, as the Flash=2 case shows.
    std::vector<std::pair<const char*, int>> values = {};  // check, option or slider states
    // An index of -1 means no entry of the list is chosen.
    std::vector<std::pair<const char*, int>> listIndexes = {};
    std::vector<std::pair<const char*, bool>> visible = {};
    std::vector<std::pair<const char*, const char*>> texts = {};
};

TEST(SettingsFill, ShowsEachKeyAndKeepsThePairsRules) {
    // Of two keys that exclude each other, the later one set stays ticked. MachineID 3 selects
    // index 2 and 11 selects none (-1). A discount of 0.7 selects index 5, shown as 0.75, while
    // 0.93 has no entry. A switch stored as 5 is cleared, and a MovieVol of 150 leaves the slider
    // at 0.
    const FillCase cases[] = {
        {"both printer dialects: the later one wins",
         "UseRP420U=1\nUseWP530=1\n",
         {{"Check13", 0}, {"Check20", 1}}},
        {"both note validators", "OpenPaperCoin=1\nEnNV200=1\n", {{"Check19", 1}, {"Check8", 0}}},
        {"both coin machines", "EnCF7000=1\nEnNRI=1\n", {{"Check33", 1}, {"Check27", 0}}},
        {"integrated acceptor clears the 10-dollar hopper",
         "UseNewCoin=1\nOpenPayCoin=1\n",
         {{"Option4", 1}, {"Option3", 0}, {"Check7", 0}}},
        {"ICT protocol hides the note channels",
         "IsICTPaper=1\nCUN_Param3=1\n",
         {{"Option5", 1}, {"Check26(3)", 1}},
         {},
         {{"Check26(3)", false}}},
        {"framed protocol shows them",
         "IsICTPaper=0\nCUN_Param3=1\n",
         {{"Option6", 1}, {"Check26(3)", 1}},
         {},
         {{"Check26(3)", true}}},
        {"station number 3", "MachineID=3\n", {}, {{"Combo8", 2}}, {}, {{"Combo8", "3"}}},
        {"station number 11 chooses none", "MachineID=11\n", {}, {{"Combo8", -1}}},
        {"discount 0.7 shows as 0.75",
         "IPassDisCount=0.7\n",
         {},
         {{"Combo7", 5}},
         {},
         {{"Combo7", "0.75"}}},
        {"discount 0.93 chooses none", "IPassDisCount=0.93\n", {}, {{"Combo7", -1}}},
        {"receipt header 2 and 3", "BillMode=2\n", {{"Option2(2)", 1}, {"Option2(0)", 0}}},
        {"receipt header 4 keeps the first", "BillMode=4\n", {{"Option2(0)", 1}}},
        {"a switch of 2 is greyed, of 5 cleared",
         "Flash=2\nEnPic=5\n",
         {{"Check2", 2}, {"Check3", 0}}},
        {"volume out of range leaves the slider", "MovieVol=150\n", {{"HScroll1", 0}}},
        {"volume", "MovieVol=35\n", {{"HScroll1", 35}}},
        {"receipt printer port shows its test button",
         "PrinterCom=2\n",
         {},
         {},
         {{"Command12", true}},
         {{"Text1(9)", "2"}}},
        {"no receipt printer", "PrinterCom=0\n", {{"SSTab1", 0}}, {}, {{"Command12", false}}},
        {"texts and numbers",
         "ParkName=北門停車場\nshowtime=15\nChannelMoney1_2=50\n",
         {},
         {},
         {},
         {{"Text1(1)", "北門停車場"}, {"Text1(3)", "15"}, {"Combo5", "50"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBench b(c.ini);
        // Raised before opening and expected false afterwards, so opening the screen clears the
        // door alarm; the screen also always opens on tab 0.
        b.st->state().gDoorAlarm = true;
        b.open();
        for (auto [name, v] : c.values) EXPECT_EQ(b.ctl(name).value(), v) << name;
        for (auto [name, i] : c.listIndexes) EXPECT_EQ(b.ctl(name).listIndex(), i) << name;
        for (auto [name, v] : c.visible) EXPECT_EQ(b.ctl(name).visible(), v) << name;
        for (auto [name, t] : c.texts) EXPECT_EQ(b.ctl(name).caption(), t) << name;
        EXPECT_FALSE(b.st->state().gDoorAlarm);
        EXPECT_TRUE(b.screen().Visible());
        EXPECT_EQ(b.ctl("SSTab1").value(), 0);
    }
}

// Ticking Check20 while Check13 is ticked clears Check13, the same rule the fill applies when both
// keys are set. Clearing one box changes no other.
TEST(SettingsFill, TheOperatorsClicksFollowTheSameRules) {
    SettingsBench b("UseNewCoin=1\nIsICTPaper=1\n");
    b.open();
    b.screen().SetCheck("Check13", 1);
    b.screen().SetCheck("Check20", 1);
    EXPECT_EQ(b.ctl("Check13").value(), 0);
    b.screen().SetCheck("Check20", 0);  // clearing one clears nothing else
    EXPECT_EQ(b.ctl("Check13").value(), 0);
    // The hopper can be ticked again; choosing the integrated acceptor anew clears it.
    b.screen().SetCheck("Check7", 1);
    // Option3 leaves a ticked hopper alone, while Option4 clears it; Option6 shows the
    // note-channel boxes and Option5 hides them, matching the fill cases for IsICTPaper.
    b.screen().ChooseOption("Option3");
    EXPECT_EQ(b.ctl("Check7").value(), 1);
    b.screen().ChooseOption("Option4");
    EXPECT_EQ(b.ctl("Check7").value(), 0);
    b.screen().ChooseOption("Option6");
    EXPECT_TRUE(b.ctl("Check26(0)").visible());
    b.screen().ChooseOption("Option5");
    EXPECT_FALSE(b.ctl("Check26(0)").visible());
}

TEST(SettingsFill, TheCoinTubesComeFromTheChangerWithinTheWait) {
    SettingsBench b("EnCF7000=1\nCF7000Com=6\n", {kChangerPort});
    // The fake changer answers only a write of the single byte 0x0D, the byte Command16 also
    // sends, with a 20-byte status.
    b.line(kChangerPort).onWrite([&](const std::string& w) {
        if (w != "\x0D") return;
        // Counts are held one above what the changer reports; the first two tubes full.
        std::string status(20, '\0');
        status[0] = 0x13;
        status[2] = 0x03;
        // Bytes 3 to 6 each report 2, and the screen shows Label6(1) as 3, one above the report.
        for (int t = 3; t <= 6; ++t) status[t] = 2;
        b.line(kChangerPort).send(status, 100);
    });
    // No loop time is advanced, so the opening itself must wait for the changer's answer before it
    // returns.
    b.open();
    EXPECT_EQ(b.ctl("Label6(1)").caption(), "3");
    EXPECT_EQ(b.ctl("Label5(4)").caption(), "已滿");
    EXPECT_EQ(b.ctl("Label5(6)").caption(), "正常");
    // 195 = 3 × 65, so with three coins in each counted row the three rows are worth 65 a coin
    // together.
    EXPECT_EQ(b.ctl("Label6(5)").caption(), "195");  // 3 of each; the fourth row is not counted
    EXPECT_FALSE(b.ctl("Label6(4)").visible());
}

// ---- The save ----

struct SaveCase {
    const char* name;
    std::string ini;
    // May be null for a save with nothing changed; the loop below then skips it.
    std::function<void(SettingsScreen&)> edit;
    std::vector<std::pair<const char*, const char*>> stored = {};
    std::function<void(Station&)> check = {};
    // The file as the site left it before the screen opens, and what the save made of it.
    std::function<void(const std::filesystem::path&)> before = {};
    std::function<void(const std::filesystem::path&, const std::string& bytesBefore)> after = {};
    // The refusal's first line; none for a save that is made.
    const char* refused = nullptr;
};

// Replaces the first place of a text in a file's bytes.
std::string Replaced(std::string bytes, std::string_view what, std::string_view with) {
    const auto at = bytes.find(what);
    // A missing text marks the test failed, but the bytes are still returned unchanged so that the
    // case runs its remaining checks.
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) bytes.replace(at, what.size(), with);
    return bytes;
}

TEST(SettingsSave, WritesEveryKeyAndTheStationTakesIt) {
    // Choosing entry 6 of Combo7 stores 0.7 in the file while the running station takes 0.75.
    const SaveCase cases[] = {
        {"discount 0.7 stays in the file, 0.75 in the station",
         "",
         [](SettingsScreen& s) { s.ChooseEntry("Combo7", 6); },
         {{"IPassDisCount", "0.7"}},
         [](Station& st) { EXPECT_FLOAT_EQ(st.settings().gIPassDisCount, 0.75f); }},
        {"five-dollar coins on the changer",
         "",
         [](SettingsScreen& s) { s.SetCheck("Check30", 1); },
         {{"EnOneDollar", "1"}},
         [](Station& st) {
             EXPECT_EQ(BytesToHex(Bytes(st.tables().gCF7000AcceptFrame)), "0C000F000F1E");
         }},
        {"no five-dollar coins, changer not fitted",
         "EnOneDollar=1\n",
         [](SettingsScreen& s) { s.SetCheck("Check30", 0); },
         {{"EnOneDollar", "0"}, {"EnCF7000", "0"}},
         [](Station& st) {
             EXPECT_EQ(BytesToHex(Bytes(st.tables().gCF7000AcceptFrame)), "0C000E000F1D");
         }},
        {"note channels 100, 500 and 2000",
         "CUN_Param1=0\n",
         [](SettingsScreen& s) {
             // Boxes 1, 3 and 5 set bits 0, 2 and 4 of the mask, 1 + 4 + 16 = 21; CUN_Param1 turns
             // to 1 and CUN_Param2 stays 0.
             for (auto box : {"Check26(1)", "Check26(3)", "Check26(5)"}) s.SetCheck(box, 1);
         },
         {{"CUN_Param1", "1"}, {"CUN_Param2", "0"}},
         [](Station& st) { EXPECT_EQ(st.cash().billChannelMask(), 21); }},
        {"the iPass parameter string",
         "",
         [](SettingsScreen& s) {
             // Text1(40) to Text1(45) join without separators into 2+2+2+4+4+4 = 18 characters,
             // followed by eight zeros to make the 26 the station holds.
             const char* texts[] = {"24", "41", "06", "0006", "0102", "0003"};
             for (int i = 0; i < 6; ++i)
                 s.SetText("Text1(" + std::to_string(40 + i) + ")", texts[i]);
         },
         {{"IPassPara3", "0006"}},
         [](Station& st) {
             EXPECT_EQ(st.settings().gIPassParaStr, "24410600060102000300000000");
             EXPECT_EQ(st.settings().gIPassParaStr.size(), 26u);
         }},
        {"message time under ShowTime",
         "showtime=10\n",
         [](SettingsScreen& s) { s.SetText("Text1(3)", "25"); },
         {{"showtime", "25"}},
         [](Station& st) { EXPECT_EQ(st.settings().gShowTime, 25); }},
        {"values the screen cannot show are kept as stored",
         "IPassDisCount=0.93\nMachineID=11\nEnPic=5\nBillMode=4\n",
         nullptr,
         {{"IPassDisCount", "0.93"}, {"MachineID", "11"}, {"EnPic", "5"}, {"BillMode", "4"}},
         [](Station& st) {
             // With no entry for 0.93 or 11, the screen chooses none, and the save leaves the
             // stored text and the station's value as they were.
             EXPECT_FLOAT_EQ(st.settings().gIPassDisCount, 0.93f);
             EXPECT_EQ(st.settings().gMachineID, 11);
         }},
        {"unless the operator chooses",
         "IPassDisCount=0.93\nMachineID=11\n",
         [](SettingsScreen& s) {
             // Entry 0 writes 1, and entry 3 writes MachineID 4, one above the index, as in the
             // fill where MachineID 3 sits at index 2.
             s.ChooseEntry("Combo7", 0);
             s.ChooseEntry("Combo8", 3);
         },
         {{"IPassDisCount", "1"}, {"MachineID", "4"}},
         [](Station& st) { EXPECT_EQ(st.settings().gMachineID, 4); }},
        {"coin values and message count as numbers",
         "",
         [](SettingsScreen& s) {
             // The number fields store 10 and 12 from "10元" and "12ab", while Text1(10) is the
             // text key Btxt and keeps "12ab" whole.
             s.SetText("Combo3", "10元");
             s.SetText("Text1(46)", "12ab");
             s.SetText("Text1(10)", "12ab");
         },
         {{"ChannelMoney1_0", "10"}, {"ShowIPassMsgCountInit", "12"}, {"Btxt", "12ab"}}},
        {"the receipt options",
         "PrintMode=0\n",
         [](SettingsScreen& s) { s.ChooseOption("Option1(0)"); },
         {{"PrintMode", "1"}, {"UseNewCoin", "0"}, {"IsICTPaper", "1"}, {"EncodeMode", "1"}}},
        {"coin stock labels shown",
         "ShowCoinInfo=0\n",
         [](SettingsScreen& s) { s.SetCheck("Check28", 1); },
         {{"ShowCoinInfo", "1"}},
         [](Station& st) { EXPECT_TRUE(st.screen()["Label71(2)"].visible()); }},
        {"coin stock labels hidden",
         "ShowCoinInfo=1\n",
         [](SettingsScreen& s) { s.SetCheck("Check28", 0); },
         {{"ShowCoinInfo", "0"}},
         [](Station& st) {
             // The save shows or hides the main screen's coin stock labels at once, on the running
             // station.
             EXPECT_FALSE(st.screen()["Label71(0)"].visible());
             EXPECT_FALSE(st.screen()["Label71(3)"].visible());
         }},
        // Only the changed key's line is written: bytes that are no Big5 character, in a comment,
        // in a value the screen shows and leaves alone, and in a section it does not know, stay.
        {"bytes that are no Big5 stay on the lines the save leaves alone",
         "; site note\nBtxt=服務電話\nshowtime=10\n",
         [](SettingsScreen& s) { s.SetText("Text1(3)", "25"); },
         {{"showtime", "25"}},
         [](Station& st) { EXPECT_EQ(st.settings().gShowTime, 25); },
         [](const std::filesystem::path& ini) {
             std::string bytes = ReadFileBytes(ini).value();
             // Puts bytes that form no Big5 character into the comment, into the Btxt value, and
             // into an [Extra] section the table does not know. The station then reloads the file.
             bytes = Replaced(bytes, "; site note", "; site \xFF\x80 note");
             bytes =
                 Replaced(bytes, "Btxt=" + Utf8ToBig5("服務電話").bytes,
                          "Btxt=" + Utf8ToBig5("服務").bytes + "\x80" + Utf8ToBig5("電話").bytes);
             WriteFileBytes(ini, bytes + "[Extra]\r\nNote=\x81\x20x\xFF\r\n");
         },
         [](const std::filesystem::path& ini, const std::string& before) {
             // Byte for byte, the only difference is the showtime line, now written with the
             // table's spelling ShowTime and CR LF around it.
             EXPECT_EQ(ReadFileBytes(ini).value(),
                       Replaced(before, "\r\nshowtime=10\r\n", "\r\nShowTime=25\r\n"));
         }},
        {"a read-only file is refused and keeps its mode",
         "PrinterCom=0\n",
         [](SettingsScreen& s) { s.SetText("Text1(9)", "3"); },
         {{"PrinterCom", "0"}},
         [](Station& st) { EXPECT_EQ(st.settings().gPrinterCom, 0); },
         [](const std::filesystem::path& ini) {
             // Mode 0444 makes the file read-only; the save is refused, and the file's bytes, its
             // mode and the station's PrinterCom 0 all stay.
             std::filesystem::permissions(ini, std::filesystem::perms(0444));
         },
         [](const std::filesystem::path& ini, const std::string& before) {
             EXPECT_EQ(ReadFileBytes(ini).value(), before);
             EXPECT_EQ(std::filesystem::status(ini).permissions(), std::filesystem::perms(0444));
         },
         "設定檔無法寫入"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBench b(c.ini);
        if (c.before) {
            c.before(b.iniPath());
            b.st->LoadSettings();  // the station as it starts on that file
        }
        // Taken after the before hook and the reload, so after compares against the file the
        // screen actually opened on.
        const std::string before = ReadFileBytes(b.iniPath()).value();
        b.open();
        if (c.edit) c.edit(b.screen());
        // Command1 is the save button: it answers with 儲存成功 or 儲存失敗.
        b.click("Command1");
        if (c.refused) {
            EXPECT_EQ(b.screen().lastMessage().title, "儲存失敗");
            // Only the start is compared, so the refusal may go on after its first line.
            EXPECT_TRUE(b.screen().lastMessage().text.starts_with(c.refused))
                << b.screen().lastMessage().text;
        } else {
            EXPECT_EQ(b.screen().lastMessage().title, "儲存成功");
            EXPECT_EQ(b.screen().lastMessage().text, "相關參數已儲存成功");
        }
        for (auto [key, value] : c.stored) EXPECT_EQ(b.stored(key), value) << key;
        if (c.check) c.check(*b.st);
        if (c.after) c.after(b.iniPath(), before);
        EXPECT_TRUE(b.screen().Visible());  // the screen stays open
    }
}

TEST(SettingsSave, KeepsWhatTheScreenDoesNotOwnAndWritesTheFileOnce) {
    // QRCode_Com is a key the screen neither shows nor saves, and it must survive the save
    // together with the comment line and PassWord.
    SettingsBench b("QRCode_Com=7\n; the site's own note\nPassWord=1234\n");
    const std::string extra = "[Extra]\r\nFoo=bar\r\n";
    {
        std::string text = b.file() + "[Extra]\nFoo=bar\n";
        // The [Extra] section is written with LF endings and is expected back with CR LF after the
        // save.
        WriteBig5(b.iniPath(), text);
    }
    b.open();
    b.click("Command1");
    b.click("Command1");  // twice: the same file
    const std::string once = b.file();
    EXPECT_NE(once.find("QRCode_Com=7\r\n"), std::string::npos);
    EXPECT_NE(once.find("; the site's own note\r\n"), std::string::npos);
    EXPECT_NE(once.find(extra), std::string::npos);
    EXPECT_NE(once.find("[Printer]\r\nNormalPrinterName=\r\nUseNormalPrinter=0\r\n"),
              std::string::npos);
    EXPECT_EQ(b.stored("PassWord"), "1234");
    EXPECT_EQ(b.stored("IP", "Server"), "127.0.0.1");
    // Each of the two saves shows its own message.
    EXPECT_EQ(b.screen().messageCount(), 2);
    // No temporary file is left beside it.
    int files = 0;
    // Counts every entry whose name begins with Client.ini, so a leftover copy or temporary beside
    // the file would raise the count to 2.
    for (const auto& e : std::filesystem::directory_iterator(b.st.dir.path()))
        files += e.path().filename().string().starts_with("Client.ini") ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST(SettingsSave, AFileWithoutAKeyHasItAfterTheSave) {
    SettingsBench b("ConnTime=6\n");
    // Written after the station has started, so the file the screen saves into lacks every key but
    // StrMin.
    WriteBig5(b.iniPath(), "[Client]\nStrMin=4\n");
    b.open();
    b.click("Command1");
    EXPECT_EQ(b.stored("ConnTime"), "6");
    EXPECT_EQ(b.stored("StrMin"), "4");
    EXPECT_EQ(b.stored("IP", "Server"), "127.0.0.1");
    // The lines the file already held stay first, now ending in CR LF.
    EXPECT_TRUE(b.file().starts_with("[Client]\r\nStrMin=4\r\n"));
    EXPECT_EQ(b.st->settings().gConnTime, 6);
}

// A value the screen cannot show is kept while its control is left alone; once a save wrote the
// control, the control is written as it shows at every later save, also when set back to how it
// looked at the opening.
struct SetBackCase {
    const char* name;
    std::string ini;
    std::string_view key;
    std::function<void(SettingsScreen&)> change;
    std::function<void(SettingsScreen&)> setBack;
    const char* changed;
    const char* setBackText;
    std::function<int(const Settings&)> variable;
};

// Each control opens on a value it cannot show (EnPic 5, BillMode 4, MovieVol 150, MachineID 11).
// Once the first save has written it, setting the control back to its opening look writes what it
// shows: 0, or 0 for entry -1 of Combo8, not the old stored value.
TEST(SettingsSave, AControlSetBackAfterASaveIsWrittenAsItShows) {
    const SetBackCase cases[] = {
        {"check box", "EnPic=5\n", "EnPic", [](SettingsScreen& s) { s.SetCheck("Check3", 1); },
         [](SettingsScreen& s) { s.SetCheck("Check3", 0); }, "1", "0",
         [](const Settings& s) { return int(s.gEnPic); }},
        {"option group", "BillMode=4\n", "BillMode",
         [](SettingsScreen& s) { s.ChooseOption("Option2(1)"); },
         [](SettingsScreen& s) { s.ChooseOption("Option2(0)"); }, "1", "0",
         [](const Settings& s) { return int(s.gBillMode); }},
        {"slider", "MovieVol=150\n", "MovieVol",
         [](SettingsScreen& s) { s.SetSlider("HScroll1", 40); },
         [](SettingsScreen& s) { s.SetSlider("HScroll1", 0); }, "40", "0",
         [](const Settings& s) { return int(s.gMovieVol); }},
        {"fixed list", "MachineID=11\n", "MachineID",
         [](SettingsScreen& s) { s.ChooseEntry("Combo8", 3); },
         [](SettingsScreen& s) { s.ChooseEntry("Combo8", -1); }, "4", "0",
         [](const Settings& s) { return int(s.gMachineID); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBench b(c.ini);
        b.open();
        c.change(b.screen());
        b.click("Command1");
        EXPECT_EQ(b.stored(c.key), c.changed);
        // std::stoi turns the expected text, such as "4", into the int the running station must
        // hold.
        EXPECT_EQ(c.variable(b.st->settings()), std::stoi(c.changed));
        c.setBack(b.screen());
        b.click("Command1");
        EXPECT_EQ(b.screen().lastMessage().title, "儲存成功");
        EXPECT_EQ(b.stored(c.key), c.setBackText);
        EXPECT_EQ(c.variable(b.st->settings()), std::stoi(c.setBackText));
        // A third save with nothing changed leaves the file as it is.
        const std::string once = b.file();
        b.click("Command1");
        EXPECT_EQ(b.file(), once);
        // Three saves, three messages, even though the third wrote nothing new.
        EXPECT_EQ(b.screen().messageCount(), 3);
    }
}

struct RefusedCase {
    const char* name;
    const char* control;
    // The text typed into control, and key is the name the refusal must mention.
    const char* typed;
    const char* key;
};

TEST(SettingsSave, AValueThatCannotBeStoredChangesNothingAndNamesTheKey) {
    // Each case carries one value that cannot be stored: letters or nothing for a number, 300 for
    // 680bCom, CR LF inside a text, or a character outside Big5.
    const RefusedCase cases[] = {
        {"letters for a number", "Text1(5)", "abc", "StrMin"},
        {"an empty number", "Text1(7)", "", "CoinTime"},
        {"out of range", "Text1(48)", "300", "680bCom"},
        {"a line break in a text", "Text1(1)", "北門\r\nIP=1.2.3.4", "ParkName"},
        {"a character Big5 cannot hold", "Text1(10)", "服務電話 😀", "Btxt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBench b("StrMin=4\nCoinTime=30\nParkName=南門\n");
        b.open();
        const std::string before = b.file();
        b.screen().SetText("Text1(9)", "3");  // a good change alongside is not saved either
        b.screen().SetText(c.control, c.typed);
        b.click("Command1");
        // The whole file is compared, so not even the valid PrinterCom change reaches it.
        EXPECT_EQ(b.file(), before);
        EXPECT_EQ(b.screen().lastMessage().title, "儲存失敗");
        EXPECT_NE(b.screen().lastMessage().text.find(c.key), std::string::npos);
        EXPECT_EQ(b.st->settings().gPrinterCom, 0);
        // The station keeps both its PrinterCom 0 and its park name 南門: a refused save changes
        // nothing in the running station.
        EXPECT_EQ(b.st->settings().gParkName, "南門");
    }
}

TEST(SettingsSave, AFileThatCannotBeWrittenChangesNoSetting) {
    SettingsBench b("PrinterCom=0\n");
    b.open();
    // The program folder's settings file is a folder now: nothing can be read or written.
    std::filesystem::remove(b.iniPath());
    std::filesystem::create_directory(b.iniPath());
    // The change reaches the station only through a successful write, so gPrinterCom stays 0.
    b.screen().SetText("Text1(9)", "3");
    b.click("Command1");
    EXPECT_EQ(b.screen().lastMessage().title, "儲存失敗");
    EXPECT_EQ(b.st->settings().gPrinterCom, 0);
}

// ---- Closing ----

TEST(SettingsClose, EveryPathGivesTheStationBackItsHookAndHidesThePointer) {
    struct Path {
        const char* name;
        std::function<void(SettingsBench&)> close;
        // Whether the path also sets gQuitProgram.
        bool quits;
    };
    const Path paths[] = {
        {"Esc in a text box", [](SettingsBench& b) { b.screen().Text1_KeyUp("Text1(3)", 27); },
         false},
        {"leave", [](SettingsBench& b) { b.click("Command2"); }, false},
        {"end the program", [](SettingsBench& b) { b.click("Command3"); }, true},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        SettingsBench b("");
        // The hook is removed and the pointer hidden before opening. This way the checks after
        // closing show that every path installs exactly one hook and hides the pointer again,
        // while the opening itself shows it.
        b.st->kiosk().RemoveKeyboardHook();
        b.st.platform.kiosk().showCursor(false);  // the kiosk hides the pointer
        b.open();
        EXPECT_TRUE(b.st.platform.kiosk().cursorShown());
        b.screen().SetText("Text1(3)", "99");
        // Esc elsewhere does nothing.
        b.screen().Text1_KeyUp("Check5", 27);
        EXPECT_TRUE(b.screen().Visible());
        p.close(b);
        EXPECT_FALSE(b.screen().Visible());
        EXPECT_FALSE(b.st->state().gInSettings);
        EXPECT_EQ(b.st.platform.kiosk().keyboardHookCount(), 1u);
        EXPECT_FALSE(b.st.platform.kiosk().cursorShown());
        EXPECT_EQ(b.st->state().gQuitProgram, p.quits);
        // Nothing was saved; the next opening fills the screen again.
        EXPECT_EQ(b.stored("showtime"), "10");
        b.open();
        // The 99 typed before closing is gone, and the opening fills the stored 10 again.
        EXPECT_EQ(b.ctl("Text1(3)").caption(), "10");
    }
}

// With the refill shown as open, closing sends the stop frame 0C0000000F0F: Command2 writes it
// twice and Esc once. With the refill closed, leaving writes nothing.
TEST(SettingsClose, LeavingDuringARefillStopsTheChangerTwiceEscOnce) {
    for (const bool viaLeave : {true, false}) {
        SettingsBench b("EnCF7000=1\nCF7000Com=6\n", {kChangerPort});
        b.open();
        b.ctl("Label17").setCaption("已開啟");
        b.line(kChangerPort).clearWrites();
        if (viaLeave) {
            b.click("Command2");
        } else {
            b.screen().Text1_KeyUp("Text1(0)", 27);
        }
        EXPECT_EQ(b.line(kChangerPort).writes().size(), viaLeave ? 2u : 1u);
        // The hex joins all writes, so only the first twelve characters, the first frame, are
        // compared.
        EXPECT_EQ(b.hex(kChangerPort).substr(0, 12), "0C0000000F0F");
    }
    // With the refill closed nothing is written.
    SettingsBench b("EnCF7000=1\nCF7000Com=6\n", {kChangerPort});
    b.open();
    b.line(kChangerPort).clearWrites();
    b.click("Command2");
    EXPECT_TRUE(b.line(kChangerPort).writes().empty());
}

// ---- Maintenance ----

TEST(SettingsMaintenance, ReceiptPrinterPositioning) {
    // The whole hex is compared after clearWrites, so each button must write exactly its four
    // bytes and nothing more.
    const std::pair<const char*, const char*> cases[] = {
        {"Command11", "1B56520D"}, {"Command13", "1B564A0D"}, {"Command14", "1B56420D"}};
    for (auto [button, bytes] : cases) {
        SettingsBench b("PrinterCom=5\n", {kPrinterPort});
        b.open();
        b.line(kPrinterPort).clearWrites();
        b.click(button);
        EXPECT_EQ(b.hex(kPrinterPort), bytes) << button;
    }
}

TEST(SettingsMaintenance, RefillAndTubeCountsOnTheChanger) {
    SettingsBench b("EnCF7000=1\nCF7000Com=6\nEnOneDollar=1\n", {kChangerPort});
    // The accept frame is rebuilt from EnOneDollar=1, so Command15 first sends the five-dollar
    // frame from the save case. Once Label17 reads 已開啟, the same button sends the stop frame
    // instead.
    b.st->tables().BuildCF7000AcceptFrame();
    b.open();
    b.line(kChangerPort).clearWrites();
    b.click("Command15");
    EXPECT_EQ(b.hex(kChangerPort), "0C000F000F1E");
    b.line(kChangerPort).clearWrites();
    b.ctl("Label17").setCaption("已開啟");  // the changer said it accepts
    b.click("Command15");
    EXPECT_EQ(b.hex(kChangerPort), "0C0000000F0F");
    b.line(kChangerPort).clearWrites();
    b.click("Command16");
    // Command16 asks for the tube counts with the single byte 0D, the byte the fill test's changer
    // answers.
    EXPECT_EQ(BytesToHex(b.line(kChangerPort).writes().at(0)), "0D");
}

TEST(SettingsMaintenance, TheTubeTotalCountsThreeRows) {
    SettingsBench b("");
    b.open();
    for (auto row : {"Label6(1)", "Label6(2)", "Label6(3)", "Label6(4)"})
        b.ctl(row).setCaption("3");
    EXPECT_EQ(b.ctl("Label6(5)").caption(), "195");
    b.ctl("Label6(2)").setCaption("x");
    EXPECT_EQ(b.ctl("Label6(5)").caption(), "165");
}

TEST(SettingsMaintenance, NriRefillAndZeroing) {
    SettingsBench b("EnNRI=1\n");
    auto& lib = b.st.platform.coinMachine();
    // Tube 5 set to 4 shows as Label6(1) = 4 once the refill is closed and the counts are read
    // back.
    lib.openpaymentmanagerex(1);
    lib.setTube(5, 4);
    b.open();
    b.click("Command15");
    // Command15 toggles accepting on the library, and its own caption and Label17 follow each
    // state.
    EXPECT_TRUE(lib.accepting());
    EXPECT_EQ(b.ctl("Label17").caption(), "補幣中");
    EXPECT_EQ(b.ctl("Command15").caption(), "關閉補幣");
    b.click("Command15");
    EXPECT_FALSE(lib.accepting());
    EXPECT_EQ(b.ctl("Label6(1)").caption(), "4");
    EXPECT_EQ(b.ctl("Label17").caption(), "關閉中");

    struct Zeroing {
        const char* button;
        std::vector<int> tubes;
        const char* done;
    };
    // Command17 empties all six tubes, Command18 tube 5, Command19 tubes 3 and 6, and Command20
    // tube 1; every tube not listed must keep its 9.
    const Zeroing cases[] = {{"Command17", {1, 2, 3, 4, 5, 6}, "已成功初始化錢管!!"},
                             {"Command18", {5}, "已成功初始化5元錢管!!"},
                             {"Command19", {3, 6}, "已成功初始化10元錢管!!"},
                             {"Command20", {1}, "已成功初始化50元錢管!!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        for (int t = 1; t <= 6; ++t) lib.setTube(t, 9);
        b.click(c.button);
        b.screen().AnswerQuestion(false);  // No calls nothing
        for (int t = 1; t <= 6; ++t) EXPECT_EQ(lib.tube(t), 9);
        b.click(c.button);
        // The button first asks a question, whose text holds a question mark; only a Yes zeroes
        // the tubes.
        EXPECT_NE(b.screen().lastMessage().text.find("?"), std::string::npos);
        b.screen().AnswerQuestion(true);
        for (int t = 1; t <= 6; ++t) {
            const bool zeroed = std::find(c.tubes.begin(), c.tubes.end(), t) != c.tubes.end();
            EXPECT_EQ(lib.tube(t), zeroed ? 0 : 9) << t;
        }
        EXPECT_EQ(b.screen().lastMessage().title, "成功");
        // Only the message's start is compared, so the text may go on after it.
        EXPECT_EQ(b.screen().lastMessage().text.substr(0, std::string(c.done).size()), c.done);
    }
    // Without the library the operator hears so, not of a success.
    lib.setFitted(false);
    b.click("Command18");
    b.screen().AnswerQuestion(true);
    EXPECT_NE(b.screen().lastMessage().text.find("未安裝"), std::string::npos);
}

TEST(SettingsMaintenance, LabelPrinterCommandsSayWhenTheLibraryIsMissing) {
    SettingsBench b("PrinterCom=5\n");
    b.st.platform.labelPrinter().setFitted(false);
    b.open();
    // With the label printer library absent, Command5 reports 未安裝 instead of 清除成功; once fitted,
    // the same click succeeds.
    b.click("Command5");
    EXPECT_NE(b.screen().lastMessage().title, "清除成功");
    EXPECT_NE(b.screen().lastMessage().text.find("未安裝"), std::string::npos);
    b.st.platform.labelPrinter().setFitted(true);
    b.click("Command5");
    EXPECT_EQ(b.screen().lastMessage().title, "清除成功");
}

TEST(SettingsMaintenance, TestInvoiceWithoutAPrinterShowsItsState) {
    SettingsBench b("EInvoiceCom=0\n");
    b.open();
    b.click("Command21");
    // With EInvoiceCom 0 there is no invoice printer, and the label shows the state -1.
    EXPECT_EQ(b.ctl("Label39").caption(), "vSta = -1");
}

TEST(SettingsMaintenance, TheMainsCutLastsFiveSecondsOrEndsWithTheScreen) {
    SettingsBench b("C110V_RealyCom=8\n", {kRelayPort});
    b.open();
    b.click("Command22");
    // A high RTS on the relay line is the cut. It holds at 4999 ms and drops at the 5000th, which
    // also restores the caption and re-enables the button.
    EXPECT_TRUE(b.line(kRelayPort).rts());
    EXPECT_EQ(b.ctl("Label5(14)").caption(), "已斷電");
    EXPECT_FALSE(b.ctl("Command22").enabled());
    b.st.loop().advance(4999);
    EXPECT_TRUE(b.line(kRelayPort).rts());
    b.st.loop().advance(1);
    EXPECT_FALSE(b.line(kRelayPort).rts());
    EXPECT_EQ(b.ctl("Label5(14)").caption(), "正常供電");
    EXPECT_TRUE(b.ctl("Command22").enabled());

    // Leaving during a cut gives the supply back at once.
    b.click("Command22");
    b.st.loop().advance(1000);
    // Leaving 1000 ms into a cut drops RTS at once and stops Timer_110V, so the timer cannot fire
    // after the screen is gone.
    b.click("Command2");
    EXPECT_FALSE(b.line(kRelayPort).rts());
    EXPECT_FALSE(b.screen().Timer_110V().enabled());

    // No relay port: nothing happens.
    SettingsBench none("C110V_RealyCom=0\n");
    none.open();
    none.click("Command22");
    // With relay port 0 the click does nothing, and the button stays enabled.
    EXPECT_TRUE(none.ctl("Command22").enabled());
}

}  // namespace
}  // namespace ps::test
