// The start-up of the station: the single-instance test, then every step of the load in its
// binding order. Later steps use what earlier ones set: the settings are read before a port is
// opened, the ports are open before the hopper check asks the hoppers.
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/regular_file.h"
#include "core/settings_loader.h"
#include "core/text_file.h"
#include "platform/instance_lock.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/advert_video.h"
#include "station/command_tables.h"
#include "station/kiosk_window.h"
#include "station/own_logs.h"
#include "station/parking_lots.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr std::string_view kAlreadyRunning =
    "系統已啟動..或是在背景執行中\r\n如要重新啟動程式..請先使用 工作管理員 關閉 Morlune.exe 程式!!";

constexpr std::array<std::string_view, 8> kWorkingFolders = {
    "Flash", "ReSend", "Log", "PayLog", "EMLog", "EInv_Txt", "EInv_Err", "TWPay"};

struct LoadStep {
    std::string_view name;
    void (*run)(Station&);
};

// Each step runs on its own: a step that fails is skipped and the next one runs.
constexpr LoadStep kLoadSteps[] = {
    // First: what a stopped station wrote down and its error log does not hold is written
    // before anything newer.
    {"OpenWriteDownReserve", [](Station& s) { s.ownLogs().OpenReserve(); }},
    {"BuildCCCAckAndLEDFrame", [](Station& s) { s.tables().BuildCCCAckAndLEDFrame(); }},
    {"FindTaskbar", [](Station& s) { s.kiosk().FindTaskbar(); }},
    {"ResetCleanDate",
     [](Station& s) {
         s.state().gPayVideoCleanDate = DateTime{2015, 1, 1, 1, 0, 0, 0};
         s.state().gEMDisCount = 1.0f;
     }},
    {"ClearCoinWarningState", [](Station& s) { s.cash().ClearCoinWarningState(); }},
    {"BuildCF7000Poll", [](Station& s) { s.tables().BuildCF7000Poll(); }},
    {"ClearDeviceFlags",
     [](Station& s) {
         auto& st = s.state();
         st.gCF7000Refill = st.gPaperLow = st.gPayCoin5Pause = st.gPayCoinPause = false;
     }},
    {"BuildDiscountCardTables", [](Station& s) { s.tables().BuildDiscountCardTables(); }},
    {"SaveDisplayResolution", [](Station& s) { s.kiosk().SaveDisplayResolution(); }},
    {"FlashShortPath",
     [](Station& s) {
         // Taken before the folders are made: a first start leaves it empty for this run.
         std::error_code ec;
         const auto flash = s.path("Flash");
         s.state().mFlashShortPath =
             std::filesystem::is_directory(flash, ec) ? (flash / "").string() : std::string();
     }},
    {"PlaceFrame1",
     [](Station& s) {
         s.screen()["Frame1"].setTop(960);
         s.screen()["Frame1"].setVisible(false);
     }},
    {"CloseCashIntake", [](Station& s) { s.cash().mCoinStop = true; }},
    {"IniPath", [](Station& s) { s.state().gIniPath = s.path("Client.ini").string(); }},
    {"CreateWorkingFolders", [](Station& s) { s.CreateWorkingFolders(); }},
    {"LoadCoinCounters", [](Station& s) { s.LoadCoinCounters(); }},
    {"BuildHopperCommands", [](Station& s) { s.tables().BuildHopperCommands(); }},
    {"LoadSettings", [](Station& s) { s.LoadSettings(); }},
    {"ShowCardButtonsAndOpenCreditTerminal",
     [](Station& s) { s.devices().ShowCardButtonsAndOpenCreditTerminal(); }},
    {"BuildCF7000StopFrame", [](Station& s) { s.tables().BuildCF7000StopFrame(); }},
    {"SetTimerIntervals", [](Station& s) { s.server().SetTimerIntervals(); }},
    {"ShowIdlePrompt", [](Station& s) { s.server().ShowIdlePrompt(); }},
    {"SetWindowCaption", [](Station& s) { s.server().SetWindowCaption(); }},
    // Before the link is up: the payment a stopped station left open is settled, and reports it
    // left unacknowledged go into ReSend, before anything else touches money.
    {"RecoverOpenPayment", [](Station& s) { s.reporting().RecoverOpenPayment(); }},
    {"RecoverPendingReports", [](Station& s) { s.reporting().RecoverPendingReports(); }},
    // Before the first wait: an acceptor left on by a stopped station takes coins from now on,
    // and their reports are read (held for the payment taken back, or written down).
    {"OpenCoinLines", [](Station& s) { s.devices().OpenCoinLines(); }},
    {"ConnectServerAndListen", [](Station& s) { s.server().ConnectServerAndListen(); }},
    // The change it owed is reported once the link is up, before the devices open.
    {"ReportRecoveredChange", [](Station& s) { s.cash().ReportRecoveredChange(); }},
    {"StoppedJournalSettled", [](Station& s) { s.reporting().StoppedJournalSettled(); }},
    {"ConnectSecondHost", [](Station& s) { s.server().ConnectSecondHost(); }},
    {"SendCheckInvoiceSN", [](Station& s) { s.server().SendCheckInvoiceSN(); }},
    {"OpenSerialDevices", [](Station& s) { s.devices().OpenSerialDevices(); }},
    {"SayPayoutDevices", [](Station& s) { s.cash().SayPayoutDevices(); }},
    {"OpenCardReaders", [](Station& s) { s.devices().OpenCardReaders(); }},
    {"StartAdvertVideo", [](Station& s) { s.advert().StartAdvertVideo(); }},
    {"CheckHoppersAtStartup", [](Station& s) { s.advert().CheckHoppersAtStartup(); }},
    {"FocusMainScreen", [](Station& s) { s.kiosk().FocusMainScreen(); }},
    {"HideKeypadLabels", [](Station& s) { s.advert().HideKeypadLabels(); }},
    {"ChangeDisplayResolution", [](Station& s) { s.kiosk().ChangeDisplayResolution(); }},
    {"ReplaceWindowProcedure", [](Station& s) { s.kiosk().ReplaceWindowProcedure(); }},
    {"StartNRICoinValidator", [](Station& s) { s.kiosk().StartNRICoinValidator(); }},
    {"ShowIdleScreen", [](Station& s) { s.kiosk().ShowIdleScreen(); }},
    {"ReadSlotSensorAndHints", [](Station& s) { s.kiosk().ReadSlotSensorAndHints(); }},
    {"InstallKeyboardHook", [](Station& s) { s.kiosk().InstallKeyboardHook(); }},
    {"LoadLayoutPicturesAndTimers", [](Station& s) { s.kiosk().LoadLayoutPicturesAndTimers(); }},
    {"FillParkingLotSelector", [](Station& s) { s.parkingLots().FillParkingLotSelector(); }},
    // The one-second housekeeping runs from here to the shut-down.
    {"StartHousekeeping", [](Station& s) { s.ui().Timer3().setEnabled(true); }},
    // Ready: a payment a stopped station left taking money is taken back, and a "StartPay" that
    // came during the start-up is served.
    {"StationReady", [](Station& s) { s.cash().StationReady(); }},
};

}  // namespace

bool Station::Form_Initialize() {
    instanceLock_ = std::make_unique<InstanceLock>(home_);
    if (instanceLock_->acquired()) {
        // The program folder is this station's now: the error log's folder is made before its
        // first line (a first start has lines for it before the working folders are made), and
        // the reserve is read before anything is written to it.
        MakeWorkingFolder("Log");
        ownLogs_->OpenReserve();
        // Only a running station refuses the start; a lock this one cannot write is said.
        if (!instanceLock_->problem().empty())
            SayAtStart("Form_Initialize", instanceLock_->problem());
        return true;
    }
    platform_.consoleLine(std::string(kAlreadyRunning));
    if (platform_.hasDisplay()) platform_.messageBox("系統訊息", std::string(kAlreadyRunning));
    return false;
}

void Station::Form_Load() {
    for (const auto& step : kLoadSteps) guard(step.name, [&] { step.run(*this); });
}

void Station::SayAtStart(std::string_view step, const std::string& text) {
    platform_.consoleLine(text);
    AddList3Debug(" -1 " + std::string(step) + " " + text);
    // A first start finds the program folder's lock before it has made the Log folder.
    std::error_code ec;
    if (!std::filesystem::is_directory(path("Log"), ec)) {
        saidBeforeLog_.emplace_back(step, text);
        return;
    }
    WrErrLog(-1, step, " " + text);
}

int Station::MakeWorkingFolder(std::string_view name) {
    const Folder folder = OpenFolder(&programFolder_, path(name), true);
    return folder.ok() ? 0 : folder.error;
}

void Station::CreateWorkingFolders() {
    std::error_code ec;
    std::string missing;  // what could not be made, said once
    int why = 0;
    auto note = [&](std::string_view name) {
        why = why ? why : (ec ? ec.value() : errno);
        missing += (missing.empty() ? "" : ", ") + std::string(name);
    };
    auto make = [&](std::string_view name) {
        if (const int error = MakeWorkingFolder(name)) {
            ec.assign(error, std::generic_category());
            note(name);
        }
    };
    for (size_t i = 0; i < 5; ++i) make(kWorkingFolders[i]);
    if (!std::filesystem::exists(path("Coin.dog"), ec) &&
        !WriteBytesAtomic(path("Coin.dog"), {}, {}, &programFolder_))
        note("Coin.dog");
    for (size_t i = 5; i < kWorkingFolders.size(); ++i) make(kWorkingFolders[i]);
    if (std::filesystem::is_directory(path("Log"), ec)) {
        for (const auto& [step, text] : saidBeforeLog_) WrErrLog(-1, step, " " + text);
        saidBeforeLog_.clear();
    }
    if (!missing.empty()) {
        SayAtStart("CreateWorkingFolders", home_.string() + ": " + missing + " cannot be made (" +
                                               std::strerror(why) + ")");
    }
}

void Station::LoadCoinCounters() {
    std::error_code ec;
    const auto file = path("Coin.dog");
    if (!std::filesystem::exists(file, ec)) WriteBytesAtomic(file, {}, {}, &programFolder_);
    std::string line;
    // Never through a link nor waiting on a fifo, never another user's: a file in its place that
    // is not the counters' leaves them at 0, said, and the next count writes a file of the
    // station's own there.
    const ReadRegular read = ReadMoneyFile(file, kCoinCountersLimit, &programFolder_);
    // Another user's file is kept aside, and said, for the station's own to take its place.
    const bool others = read.error == EPERM && OwnMoneyName(&programFolder_, file);
    if (read.bytes) {
        if (const auto lines = SplitLines(Big5ToUtf8(*read.bytes)); !lines.empty())
            line = lines.front();
    }
    if (line.empty()) line = "0?0?0";
    // A line with fewer than three fields leaves the missing counters as they are.
    constexpr std::array<std::string_view, 3> kLabels = {"Label60", "Label61", "Label62"};
    size_t start = 0;
    for (size_t field = 0; field < kLabels.size() && start <= line.size(); ++field) {
        size_t end = line.find('?', start);
        if (end == std::string::npos) end = line.size();
        screen_[kLabels[field]].setCaption(
            NumberText(Val(std::string_view(line).substr(start, end - start))));
        start = end + 1;
    }
    // The station's own at once where another user's was moved aside, as the line says.
    if (others) cash_->WrCoin(cash_->CoinCounterLine());
    if (!read.bytes && read.error != ENOENT)
        WrErrLog(-4, "LoadCoinCounters", " Coin.dog not read (" + read.why + "): counters at 0");
}

void Station::LoadSettings() {
    ini_.setPath(path("Client.ini"), &programFolder_);
    const std::string problem = ps::LoadSettings(ini_, settings_, [this](int row) {
        auto& s = settings_;
        switch (row) {
            case 74:  // CUN_Param5: the note channels are all read
                cash_->BillChannelMask();
                break;
            case 96:  // IPassPara5
                s.gIPassParaStr = IPassParaString(s);
                break;
            case 102:  // after IPassDisCount, whether or not it converted
                FloorIPassDisCount(s);
                break;
            case 136:  // EnMemberPrintInvoice: the changer frame depends on EnOneDollar
                tables_->BuildCF7000AcceptFrame();
                break;
            default:
                break;
        }
    });
    if (!problem.empty()) SayAtStart("LoadSettings", problem);
    if (!platformConfig_.problem().empty()) SayAtStart("LoadSettings", platformConfig_.problem());
}

}  // namespace ps
