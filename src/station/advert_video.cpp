#include "station/advert_video.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "cash/cash.h"
#include "core/regular_file.h"
#include "printing/printing.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/screen.h"

namespace ps {
namespace {

constexpr std::array<std::string_view, 4> kVideoEndings = {"mpg", "mpeg", "avi", "mp4"};
constexpr int kStartupHopperPolls = 50;  // 5 s per hopper

bool IsVideoName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // No dot is needed before the ending.
    return std::any_of(kVideoEndings.begin(), kVideoEndings.end(),
                       [&](std::string_view e) { return lower.ends_with(e); });
}

}  // namespace

void AdvertVideo::StartAdvertVideo() {
    Station& s = station();
    auto& st = s.state();
    auto& set = s.settings();
    auto& screen = s.screen();

    st.Lock = st.gIsPaying = st.gQuerySent = st.gPaySession = false;

    Control& list = screen["List2"];
    // Listed as the station opens its working folders: through the site's own link, never
    // through one another user put in its place and that could not be moved aside.
    const Folder flash = st.mFlashShortPath.empty()
                             ? Folder()
                             : OpenFolder(&s.programFolder(), s.path("Flash"), false);
    std::error_code ec;
    if (!flash.ok()) {
        set.gFlash = 0;
    } else {
        for (const FolderEntry& entry : ListFolder(flash, ec)) {
            if (IsVideoName(entry.name)) list.addItem(entry.name);
            s.loop().processEvents();
        }
        if (list.items().empty()) {
            set.gFlash = 0;
        } else {
            list.setListIndex(0);
        }
    }

    if (set.gFlash == 1 && set.gEnTouch != 1) {
        screen["Picture2"].setVisible(false);
        mVideoFile =
            st.mFlashShortPath + list.items()[static_cast<size_t>(std::max(list.listIndex(), 0))];
        Video& video = s.platform().video();
        video.close();
        // A video that cannot be opened is simply not shown.
        video.open(mVideoFile);
        mAdvertOpen = true;
        const Control& area = screen["frm_Touch.Picture3"];
        video.place(0, 0, area.width() / kTwipsPerPixel, area.height() / kTwipsPerPixel);
        // Loaded and shown stopped; the playlist timer starts the playback.
        video.play();
        video.stop();
        s.ui().Timer3().setEnabled(true);
        list.setListIndex(0);
    } else {
        if (set.gEnTouch == 0) {
            const std::string bg = s.ui().LoadPicture(s.path("Left_BG4.jpg").string());
            if (!bg.empty()) screen["Picture2"].setPicture(bg);
            screen["Picture2"].setVisible(false);
        } else {
            // A touch panel: the key-forwarding picture in front, holding the keys.
            screen["Picture1"].setVisible(true);
            screen["Picture2"].bringToFront();
            screen.setFocus("Picture2");
        }
    }

    screen["Lab_Title"].setCaption(screen["frmMain"].caption());
    st.gQuitProgram = false;
    screen["Label8"].setCaption(set.gBtxt);
}

void AdvertVideo::CheckHoppersAtStartup() {
    Station& s = station();
    auto& st = s.state();
    Cash& cash = s.cash();

    struct HopperAtStartup {
        int number;
        SerialPort& port;
        std::string& reply;
        bool& paused;
    };
    const HopperAtStartup hoppers[] = {
        {1, cash.MSComm7(), st.gPayCoinReS, st.gPayCoinPause},
        {2, cash.MSComm16(), st.gPayCoin5ReS, st.gPayCoin5Pause},
    };
    // One after the other, never both at once.
    for (const auto& h : hoppers) {
        if (!h.port.isOpen()) continue;
        h.reply.clear();
        if (cash.AskHopperReady(h.number, kStartupHopperPolls)) {
            cash.ShowChangeReady(h.number, Cash::HopperCheck::StartUp);
            h.paused = false;
        } else {
            cash.ShowChangeNotReady(h.number, Cash::HopperCheck::StartUp);
            if (!h.paused) {
                h.paused = true;
                s.printing().SendNoCoinWarning();
            }
        }
    }
}

void AdvertVideo::HideKeypadLabels() {
    Station& s = station();
    if (s.settings().gEnTouch != 0) return;
    for (int n = 37; n <= 52; ++n) s.screen()["Label" + std::to_string(n)].setVisible(false);
}

void AdvertVideo::CloseAdvertVideo() {
    station().platform().video().close();
    mAdvertOpen = false;
}

}  // namespace ps
