// The second-by-second housekeeping of the main screen and the daily purge of the payment
// recordings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "server/server_link.h"
#include "station/advert_video.h"
#include "station/pay_recording.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kTouchBlink{64, 64, 64};        // 0x404040
constexpr Rgb kMessageBlink{255, 255, 128};   // 0x80FFFF
constexpr Rgb kMessageNormal{224, 224, 224};  // 0xE0E0E0
constexpr Rgb kCardPresent{0, 255, 0};
constexpr Rgb kSlotEmpty{255, 0, 0};
constexpr int kEjectAfterSeconds = 5;
constexpr int kDtrOffAfterSeconds = 3;
// The alarm line's sequence while it stays off: Enter and a slot pulse at 3, the warning to the
// server at 6, a pulse at every multiple of 5 from 10; it starts again after 1200 s.
constexpr int kAlarmEnterAt = 3;
constexpr int kAlarmWarningAt = 6;
constexpr int kAlarmPulseEvery = 5;
constexpr int kAlarmRestartAfter = 1200;
constexpr int64_t kRecordingKeepHours = 48;
constexpr int64_t kMsPerHour = 3600000;

DateTime LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                    tm.tm_min,         tm.tm_sec,     0};
}

}  // namespace

std::optional<DateTime> FileWriteTime(const std::filesystem::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return std::nullopt;
    return LocalTime(st.st_mtime);
}

std::optional<DateTime> FileWriteTimeIn(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return LocalTime(st.st_mtime);
}

int64_t ClockHoursBetween(const DateTime& from, const DateTime& to) {
    auto hourStart = [](const DateTime& t) {
        return DateTime{t.year, t.month, t.day, t.hour, 0, 0, 0}.epochMs();
    };
    return (hourStart(to) - hourStart(from)) / kMsPerHour;
}

std::optional<DateTime> RecordingCreationTime(const std::filesystem::path& file) {
    return RecordingCreationTime(AT_FDCWD, file.c_str());
}

std::optional<DateTime> RecordingCreationTime(int folder, const char* name) {
    struct statx stx {};
    if (statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &stx) != 0)
        return std::nullopt;
    // The birth time where the file system keeps one; the last write otherwise.
    if (stx.stx_mask & STATX_BTIME)
        return LocalTime(static_cast<std::time_t>(stx.stx_btime.tv_sec));
    if (stx.stx_mask & STATX_MTIME)
        return LocalTime(static_cast<std::time_t>(stx.stx_mtime.tv_sec));
    return std::nullopt;
}

void CustomerInterface::Timer3_Timer() {
    State& st = state();
    if (st.gQuitProgram) {
        timer3_->setEnabled(false);
        station().Form_Unload();
        return;
    }
    const std::initializer_list<std::pair<std::string_view, std::function<void()>>> steps = {
        {"Timer3_Timer Clock",
         [&] { ctl("Lab_Time").setCaption(station().loop().now().format("yyyy/MM/dd HH:mm:ss")); }},
        {"Timer3_Timer AdvertRotation", [&] { AdvertRotation(); }},
        {"Timer3_Timer Blink", [&] { BlinkMessage(); }},
        {"Timer3_Timer CoinHoldOff",
         [&] {
             if (st.gCoinHoldOff > 0) --st.gCoinHoldOff;
         }},
        {"Timer3_Timer TicketSlot", [&] { WatchTicketSlot(); }},
        {"Timer3_Timer AlarmLine", [&] { WatchAlarmLine(); }},
        {"Timer3_Timer AcceptanceOff",
         [&] {
             // While no cash payment is open the note validator is told again every second.
             if (!st.gPaySession) station().cash().SendCom3(kAcceptOff);
         }},
    };
    for (const auto& [name, step] : steps) station().guard(name, step);
}

void CustomerInterface::AdvertRotation() {
    if (settings().gFlash != 1) return;
    Video& video = station().platform().video();
    // A device never opened answers nothing; the next video starts on the first tick after the
    // last one stopped.
    if (!station().advert().mAdvertOpen || !video.stopped()) return;
    Control& list = ctl("List2");
    const auto& items = list.items();
    if (items.empty()) return;
    // Played by name: never through a link another user put in place of Flash meanwhile.
    if (!RealFolder(&station().programFolder(), station().path("Flash"))) return;
    const int index = list.listIndex() >= 0 && list.listIndex() < static_cast<int>(items.size())
                          ? list.listIndex()
                          : 0;
    std::string& moviePath = station().advert().mVideoFile;
    moviePath = state().mFlashShortPath + items[static_cast<size_t>(index)];
    video.close();
    mMciStr = "open " + moviePath + " alias MyAVI";
    video.open(moviePath);
    station().advert().mAdvertOpen = true;
    const Control& area = ctl("frm_Touch.Picture3");
    const int w = area.width() / kTwipsPerPixel;
    const int h = area.height() / kTwipsPerPixel;
    mMciStr = "put MyAVI window at 0 0 " + std::to_string(w) + " " + std::to_string(h);
    video.place(0, 0, w, h);
    video.setVolume(settings().gMovieVol * 10);
    video.play();
    // A file that would not open is passed over: the next tick tries the next one.
    list.setListIndex((index + 1) % static_cast<int>(items.size()));
}

void CustomerInterface::BlinkMessage() {
    if (settings().gEnTouchForm == 1) {
        Control& msg = ctl("frm_Touch.Lab_Msg");
        msg.setForeColor(msg.foreColor() == kBlack ? kTouchBlink : kBlack);
    } else {
        Control& msg = ctl("Lab_Message");
        msg.setForeColor(msg.foreColor() == kMessageBlink ? kMessageNormal : kMessageBlink);
    }
}

void CustomerInterface::WatchTicketSlot() {
    SerialPort& slot = station().tickets().MSComm_M1();
    if (!slot.isOpen()) return;
    const bool inverted = settings().gIs206Sensor;
    const bool card = slot.cts() != inverted;
    ctl("Lab_CM").setBackColor(card ? kCardPresent : kSlotEmpty);
    if (card && ctl("Lab_ID").caption().empty()) {
        // A card left in the slot with no transaction is pushed out every 5 seconds.
        if (++mM1CardSeconds >= kEjectAfterSeconds) {
            mM1CardSeconds = 0;
            state().gM1Busy = false;
            slot.setDtr(false);
            station().AddList3Debug(inverted ? " -20 MSComm_M1_OnComm EjectCardFront"
                                             : " -19 MSComm_M1_OnComm EjectCardFront");
            station().tickets().EjectCardFront();
        }
    } else if (!card && slot.dtr()) {
        if (++mM1DtrSeconds >= kDtrOffAfterSeconds) slot.setDtr(false);
    } else {
        mM1CardSeconds = 0;
        mM1DtrSeconds = 0;
    }
}

void CustomerInterface::WatchAlarmLine() {
    if (!settings().gEnSensor2) return;
    Tickets& tickets = station().tickets();
    SerialPort& slot = tickets.MSComm_M1();
    // The line is a modem line of the slot's port: with the port closed there is none to read.
    if (!slot.isOpen()) return;
    if (!slot.dsr()) {
        ++mSensor2Count;
        if (mSensor2Count == kAlarmEnterAt) {
            // A cash payment counting down is closed first.
            if (Val(ctl("Label9").caption()) > 0) Send_Main_Keydown(13);
            tickets.pulse(true);
        } else if (mSensor2Count == kAlarmWarningAt) {
            ServerLink& server = station().server();
            if (server.Winsock1().state() == kSockConnected)
                server.SendServerText(server.Winsock1(), "SendPayCMWarning?OK");
        } else if (mSensor2Count % kAlarmPulseEvery == 0 && mSensor2Count != kAlarmPulseEvery) {
            tickets.pulse(true);
        }
    } else {
        mSensor2Count = 0;
    }
    if (mSensor2Count > kAlarmRestartAfter) mSensor2Count = 0;
}

void CustomerInterface::PurgePayVideo() {
    // Listed and removed through the folder as opened: a link swapped in for it meanwhile
    // redirects nothing.
    const Folder folder = OpenRecordingFolder(station(), "PurgePayVideo", false);
    if (!folder.ok()) return;
    const DateTime now = station().loop().now();
    std::error_code ec;
    std::vector<std::string> files;
    for (const auto& entry : ListFolder(folder, ec)) {
        if (entry.regular) files.push_back(entry.name);
    }
    for (const auto& file : files) {
        station().guard("PurgePayVideo", [&] {
            const auto created = RecordingCreationTime(folder.fd(), file.c_str());
            if (!created || ClockHoursBetween(*created, now) < kRecordingKeepHours) return;
            // A read-only recording is the operator's to keep.
            struct stat st {};
            if (::fstatat(folder.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
                return;
            if (::unlinkat(folder.fd(), file.c_str(), 0) != 0)
                station().AddList3Debug(" -1 PurgePayVideo " + QuotedOutside(file) +
                                        " not deleted: " + std::strerror(errno));
        });
        station().loop().processEvents();
    }
}

}  // namespace ps
