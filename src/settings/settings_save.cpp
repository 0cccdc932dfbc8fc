// The save of the settings screen ("儲  存"): every key the screen shows whose value it changes
// goes into Client.ini in the screen's order, every key is read back into the running station's
// settings variables, then the values derived from them are rebuilt. The new file is made in memory
// and replaces the old one at once, so a save that cannot be written leaves the file and the
// station as they were.
#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/ini_file.h"
#include "core/settings_loader.h"
#include "core/settings_table.h"
#include "core/text_file.h"
#include "platform/text_codec.h"
#include "settings/settings_layout.h"
#include "settings/settings_screen.h"
#include "station/command_tables.h"
#include "station/station.h"

namespace ps {
namespace {

// What the read-back takes for a key still missing after the writes; "0" for any other key.
struct ReadBackDefault {
    std::string_view key;
    std::string_view value;
};
constexpr ReadBackDefault kReadBackDefaults[] = {
    {"IP", "192.168.1.1"},   {"ParkName", "澄朔岳停車場"},
    {"showtime", "10"},      {"ConnTime", "5"},
    {"StrMin", "4"},         {"StrMax", "20"},
    {"CoinTime", "30"},      {"CoinCom", "1"},
    {"PassWord", "3108426"}, {"PrinterCom", "2"},
    {"Btxt", "服務電話"},    {"EnPic", "1"},
    {"PrintMode", "1"},      {"SetBillTime", "10"},
    {"PayCoinCom", "1"},     {"PayCoinCom5", "1"},
    {"SockPort2", "3520"},   {"MovieVol", "100"},
    {"IsICTPaper", "1"},     {"CUN_Param1", "1"},
    {"10CoinMin", "10"},     {"5CoinMin", "10"},
    {"TokenMode", "1"},      {"TokenHour", "1"},
    {"TokenMaxHour", "1"},   {"TokenMoney", "10"},
    {"TokenMaxMoney", "10"}, {"IPassPara0", "00"},
    {"IPassPara1", "00"},    {"IPassPara2", "00"},
    {"IPassPara3", "0000"},  {"IPassPara4", "0000"},
    {"IPassPara5", "0000"},  {"ShowIPassMsgCountInit", "5"},
    {"IPassDisCount", "1"},  {"EMDeviceID", "54321"},
    {"StationID", "ZKW001"}, {"2244ID", "0001"},
    {"MachineID", "1"},      {"EISendWarningCount", "20"},
    {"EncodeMode", "1"},     {"NormalPrinterName", ""},
    {"BillData0", ""},       {"BillData1", ""},
    {"BillData2", ""},       {"BillData3", ""},
    {"EInvoiceIP", ""},
};

std::string_view ReadBackDefaultOf(std::string_view key) {
    for (const auto& d : kReadBackDefaults) {
        if (EqualsIgnoreCase(d.key, key)) return d.value;
    }
    return "0";
}

// Keys written as the numeric value of what the control holds.
constexpr std::string_view kNumericTexts[] = {"ChannelMoney1_0", "ChannelMoney1_1",
                                              "ChannelMoney1_2", "ChannelMoney1_3",
                                              "ShowIPassMsgCountInit"};

bool WrittenAsNumber(std::string_view key) {
    return std::find(std::begin(kNumericTexts), std::end(kNumericTexts), key) !=
           std::end(kNumericTexts);
}

// Why a text cannot go into Client.ini as a value, or nothing: a line break or another control
// character would end or corrupt the line, and a character Big5 cannot hold would be stored as
// another one.
std::optional<std::string_view> UnstorableBecause(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return "含有換行或控制字元";
    }
    if (Utf8ToBig5(text).substituted > 0) return "含有無法存入設定檔的字元";
    return std::nullopt;
}

constexpr std::string_view kSavedTitle = "儲存成功";
constexpr std::string_view kSavedText = "相關參數已儲存成功";
constexpr std::string_view kNotSavedTitle = "儲存失敗";

}  // namespace

std::optional<std::string> SettingsScreen::TextToWrite(const LayoutRow& row) {
    // A stored value the screen could not show stays as stored unless the operator changed the
    // control: an empty discount or a 0 station number would change the station at the next
    // start.
    if (auto it = unshown_.find(row.key); it != unshown_.end() && it->second == ShownState(row))
        return std::nullopt;
    const Control& c = ctl(row.control);
    switch (row.kind) {
        case ControlKind::Text:
        case ControlKind::Combo:
            if (row.key == "MachineID") return std::to_string(c.listIndex() + 1);
            if (WrittenAsNumber(row.key)) return NumberText(Val(c.caption()));
            return c.caption();
        case ControlKind::Check:
        case ControlKind::Slider:
            return std::to_string(c.value());
        case ControlKind::Option: {
            const LayoutRow* otherwise = nullptr;
            for (const auto& r : SettingsLayout()) {
                if (r.kind != ControlKind::Option || r.key != row.key) continue;
                if (ctl(r.control).value() == 1) return std::string(r.value);
                if (r.otherwise) otherwise = &r;
            }
            // With no receipt header chosen BillMode keeps its stored value.
            if (!otherwise) return std::nullopt;
            return std::string(otherwise->value);
        }
        case ControlKind::Button:
        case ControlKind::Label:
            break;
    }
    return std::nullopt;
}

void SettingsScreen::Refuse(std::string_view key, const std::string& text, std::string_view why) {
    const LayoutRow* row = RowOfKey(key);
    const std::string name = row ? std::string(row->caption) : std::string();
    station().AddList3Debug(" -1 Command1_Click " + std::string(key) +
                            " refused: " + std::string(why));
    station().WrErrLog(-1, "Command1_Click", std::string(key) + " not saved: " + std::string(why));
    MsgBox(std::string(kNotSavedTitle), "「" + name + "」(" + std::string(key) + ") 的內容「" +
                                            SanitizeUtf8(text) + "」無法儲存：" + std::string(why) +
                                            "\r\n未變更任何設定");
}

void SettingsScreen::Command1_Click() {
    Station& st = station();
    // Every text first, each tested against its variable: nothing is written unless all fit.
    struct Write {
        const LayoutRow* row;
        const SettingRow* setting;
        std::string_view name;
        std::string text;
    };
    std::vector<Write> writes;
    for (auto key : SettingsWriteOrder()) {
        const LayoutRow* row = RowOfKey(key);
        const SettingRow* setting = FindSetting(key);
        if (!row || !setting) continue;
        auto text = TextToWrite(*row);
        if (!text) continue;
        if (auto why = UnstorableBecause(*text)) return Refuse(setting->key, *text, *why);
        Settings probe;
        if (!ConvertSetting(*text, setting->field(probe)))
            return Refuse(setting->key, *text, "不是這個參數可用的數值");
        writes.push_back({row, setting, key, std::move(*text)});
    }

    // The file's other keys, sections and comments stay byte for byte as they are, and so does
    // the line of a key whose value the save leaves as it was: a site's file may hold bytes
    // that are no Big5 character, which a rewritten line would lose.
    IniText ini;
    const auto path = st.ini().path();
    if (const ReadRegular read = st.ini().read(); read.bytes) {
        ini = IniText::FromBytes(*read.bytes);
    } else if (std::error_code ec; read.error != ENOENT && std::filesystem::exists(path, ec)) {
        st.WrErrLog(-1, "Command1_Click", path.string() + " cannot be read");
        return MsgBox(std::string(kNotSavedTitle), "設定檔無法讀取\r\n未變更任何設定");
    }
    ini.Index();
    for (const auto& w : writes) {
        if (ini.Has(w.setting->section, w.name) &&
            ini.ReadIni(w.setting->section, w.name) == w.text)
            continue;
        ini.WriteIni(w.setting->section, w.name, w.text);
    }
    Settings next = st.settings();
    for (auto key : SettingsReadBackOrder()) {
        const SettingRow* setting = FindSetting(key);
        if (!setting) continue;
        const std::string text =
            ini.GetIniValue(setting->section, setting->key, ReadBackDefaultOf(key));
        ConvertSetting(text, setting->field(next));
    }
    // A file the site made read-only is not replaced behind its permissions.
    if (int error = 0; !ReplaceWritableFile(path, ini.bytes(), error, &st.programFolder())) {
        st.AddList3Debug(" -1 Command1_Click " + path.string() + " not written");
        st.WrErrLog(-1, "Command1_Click", path.string() + " not written");
        return MsgBox(std::string(kNotSavedTitle), "設定檔無法寫入\r\n未變更任何設定");
    }

    // The running station takes the new values, with what it derives from them.
    st.settings() = std::move(next);
    // The file now holds what these controls show: from here on each is written as it shows,
    // also when the operator sets it back to how it looked at the opening.
    for (const auto& w : writes) {
        if (auto it = unshown_.find(w.row->key); it != unshown_.end()) unshown_.erase(it);
    }
    Settings& s = st.settings();
    st.guard("Command1_Click Label71", [&] {
        Screen& screen = st.screen();
        const bool show = s.gShowCoinInfo != 0;
        for (int i = 0; i < 3; ++i) screen["Label71(" + std::to_string(i) + ")"].setVisible(show);
        if (!show) screen["Label71(3)"].setVisible(false);
    });
    st.guard("Command1_Click BillChannelMask", [&] { st.cash().BillChannelMask(); });
    st.guard("Command1_Click CF7000", [&] { st.tables().BuildCF7000AcceptFrame(); });
    s.gIPassParaStr = IPassParaString(s);
    FloorIPassDisCount(s);
    MsgBox(std::string(kSavedTitle), std::string(kSavedText));
}

}  // namespace ps
