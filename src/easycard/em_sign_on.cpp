// The EasyCard reader's reset, offline reset, sign-on query and sign-on, and the name of the
// card blacklist file. Each command shows its outcome in Label81: "正常", or the reader's text.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/conversions.h"
#include "core/regular_file.h"
#include "core/sites_place.h"
#include "easycard/easycard.h"
#include "easycard/em_requests.h"
#include "ipass/ipass.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr std::string_view kReady = "正常";
constexpr int16_t kReaderTimeout = 10;

}  // namespace

std::string EasyCard::Command(const std::string& apdu, const char* replyBox,
                              const std::string& title) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    // The operation this reply is checked under: a handler running inside the wait may name
    // another one for an exchange of its own.
    const std::string op = st.gEMCmdName;
    const std::string block = EMBlockText(apdu);
    sc["Text10"].setCaption(block);
    sc[replyBox].setCaption(SendComZM(block, kReaderTimeout));
    if (!title.empty()) s.ipass().WrEMLog(title + "\r\n" + block);
    st.gEMCmdName = op;
    return ChkRet(sc[replyBox].caption());
}

bool EasyCard::Outcome(const std::string& result, bool success) {
    Screen& sc = station().screen();
    sc["Label81"].setCaption(success ? std::string(kReady) : result);
    sc["Text2"].setCaption("Reset command sent");
    return success;
}

bool EasyCard::EMReader_ReSet() {
    State& st = station().state();
    st.gEMCmdName = "PPR_ReSet";
    const DateTime now = WholeSecond(station().loop().now());
    mEMResetTimeHex = AsciiHex(now.format("yyyyMMddHHmmss"));
    const std::string result = Command("8001000040" + EMResetData(now, st.gEMSerial) + "FA",
                                       "Text3", "EMReader_ReSet Request");
    return Outcome(result, result == "Success");
}

bool EasyCard::EMReader_OffLine() {
    State& st = station().state();
    st.gEMCmdName = "PPR_ReSet_Offline";
    const DateTime now = WholeSecond(station().loop().now());
    const std::string result = Command("8001010040" + EMResetData(now, st.gEMSerial) + "FA",
                                       "Text3", "EMReader_OffLine Request");
    return Outcome(result, result == "Success");
}

bool EasyCard::EMReader_SignOnQuery() {
    station().state().gEMCmdName = "SignOnQuery";
    const std::string result =
        Command("8003000028", "Text_SignOnQuery", "EMReader_SignOnQuery Request");
    return Outcome(result, result == "Success" || result == "開始Offline");
}

bool EasyCard::EMReader_SignOn() {
    Station& s = station();
    mEMReAuthNeeded = false;
    s.state().gEMCmdName = "SignOn";
    const auto data = EMSignOnData(mR6Reply);
    if (!data) {
        // Nothing the reader could take: the host's reply does not hold the sign-on's fields.
        s.AddList3Debug(" -1 EMReader_SignOn authorisation reply unfit for the sign-on");
        s.WrErrLog(-1, "EMReader_SignOn",
                   " authorisation reply unfit for the sign-on: " + mR6Reply);
        return Outcome("", false);
    }
    const std::string result =
        Command("8002000080" + *data + "1D", "Text3", "EMReader_SignOn Request");
    return Outcome(result, result == "Success" || result == "請重新端末驗證");
}

void EasyCard::LoadEMBlackListName() {
    Station& s = station();
    const auto where = s.platformConfig().folder("EMBlackList", "BlackList_txt");
    // Listed only where the site's links lead (core/sites_place.h).
    const Folder folder = OpenSitesPlace(where, s.home(), SitesUse::Folder);
    if (folder.refused)
        s.SayNotSitesWord("LoadEMBlackListName", where, folder.why, "no blacklist is named");
    if (!folder.ok()) return;
    // In name order, as the file list of the folder shows them.
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : ListFolder(folder, ec)) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        s.loop().processEvents();
        if (name.size() >= 3 && EqualsIgnoreCase(name.substr(name.size() - 3), "BA2")) {
            s.state().gEMBlackListName += CodeLowBytesHex(name);
            return;
        }
    }
}

}  // namespace ps
