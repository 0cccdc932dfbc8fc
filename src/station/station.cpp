#include "station/station.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "cash/cash.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "platform/instance_lock.h"
#include "printing/printing.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "settings/settings_screen.h"
#include "station/advert_video.h"
#include "station/command_tables.h"
#include "station/kiosk_window.h"
#include "station/own_logs.h"
#include "station/parking_lots.h"
#include "station/payment_logs.h"
#include "station/serial_devices.h"
#include "station/state_labels.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {
// The debug list is cleared when it holds more than this, so a station left in debug mode
// cannot grow it without end.
constexpr size_t kList3MaxEntries = 1000;
}  // namespace

Station::Station(Platform& platform, std::filesystem::path home)
    : platform_(platform),
      home_(std::move(home)),
      platformConfig_(PlatformConfig::load(home_)),
      ownLogs_(std::make_unique<OwnLogs>(*this)),
      tables_(std::make_unique<CommandTables>(*this)),
      kiosk_(std::make_unique<KioskWindow>(*this)),
      devices_(std::make_unique<SerialDevices>(*this)),
      advert_(std::make_unique<AdvertVideo>(*this)),
      parkingLots_(std::make_unique<ParkingLots>(*this)),
      logs_(std::make_unique<PaymentLogs>(*this)),
      server_(std::make_unique<ServerLink>(*this)),
      ui_(std::make_unique<CustomerInterface>(*this)),
      reporting_(std::make_unique<Reporting>(*this)),
      cash_(std::make_unique<Cash>(*this)),
      tickets_(std::make_unique<Tickets>(*this)),
      ipass_(std::make_unique<IPass>(*this)),
      easyCard_(std::make_unique<EasyCard>(*this)),
      printing_(std::make_unique<Printing>(*this)),
      eInvoice_(std::make_unique<EInvoice>(*this)),
      settingsScreen_(std::make_unique<SettingsScreen>(*this)) {
    // The label events are wired before anything loads.
    InstallStateLabelHandlers(*this);
}

Station::~Station() = default;

void Station::Form_Unload() {
    kiosk_->Form_Unload();
}

void Station::Delay(double seconds) {
    if (seconds < 0) return;
    EventLoop& l = loop();
    const int64_t start = l.monotonicMs();
    // Returns at the first reading strictly past the requested time.
    const int64_t limit = static_cast<int64_t>(std::floor(seconds * 1000.0));
    ++delayDepth_;
    const ScopeExit leave([this] { --delayDepth_; });
    l.processEvents();
    while (l.monotonicMs() - start <= limit) l.waitUntil(start + limit + 1);
}

void Station::AddList3Debug(std::string_view text) {
    if (!state_.mDebugMode) return;
    Control& list = screen_["List3"];
    if (list.items().size() > kList3MaxEntries) list.clearItems();
    list.addItem(loop().now().format("HH:mm:ss") + " " + std::string(text));
    list.setListIndex(static_cast<int>(list.items().size()) - 1);
}

void Station::WrErrLog(int number, std::string_view source, std::string_view description) {
    if (!ownLogs_->ErrorLine(number, source, description, false))
        AddList3Debug(" -1 WrErrLog " + std::string(source) + std::string(description));
    SayMovedAside();
}

void Station::WriteDown(int number, std::string_view source, std::string_view description) {
    if (!ownLogs_->ErrorLine(number, source, description, true))
        AddList3Debug(" -1 WrErrLog " + std::string(source) + std::string(description));
    SayMovedAside();
}

void Station::SayMovedAside() {
    // Said after the write that found it: the line about a log goes into that log's fresh file.
    if (sayingMovedAside_ || movedAside_.empty()) return;
    sayingMovedAside_ = true;
    const ScopeExit done([this] { sayingMovedAside_ = false; });
    // Named as below the program folder, the way the operator finds it there.
    auto shown = [this](const std::filesystem::path& p) {
        const auto full = std::filesystem::absolute(p).lexically_normal();
        const auto rel = full.lexically_relative(programFolder_.home());
        return QuotedOutside((rel.empty() || *rel.begin() == ".." ? full : rel).string());
    };
    while (!movedAside_.empty()) {
        const MovedAside m = movedAside_.front();
        movedAside_.erase(movedAside_.begin());
        // A link that cannot be moved is met at every write: said once for each name and cause,
        // and again only after it was moved.
        const std::string cause = m.from.string() + "\n" + std::to_string(m.error);
        if (!m.to.empty()) {
            std::erase_if(cannotMove_, [&](const std::string& c) {
                return c.starts_with(m.from.string() + "\n");
            });
        } else if (!cannotMove_.insert(cause).second) {
            continue;
        }
        // Said as it is: a link not moved is used for nothing; one moved aside has a file the
        // station wrote, or a folder of its own, in its place; what took the link's name as it
        // was moved, and could not be put back, is where the operator finds it.
        const std::string why = " (" + std::string(std::strerror(m.error)) + ")";
        const std::string text =
            m.strayed ? "what took the name " + shown(m.from) + " from " + m.what +
                            " as it was moved aside could not be put back" + why + ": it is at " +
                            shown(m.to)
            : m.to.empty() ? shown(m.from) + " was " + m.what + ": it could not be moved aside" +
                                 why + ", nothing written, read or listed through it"
                           : shown(m.from) + " was " + m.what + ": moved aside to " + shown(m.to) +
                                 (m.folder ? ", a folder of the station's own made in its place"
                                           : ", the station's own written in its place");
        AddList3Debug(" -1 OwnFile " + text);
        WrErrLog(-1, "OwnFile", " " + text);
    }
}

void Station::guard(std::string_view handler, const std::function<void()>& fn) {
    std::string what;
    try {
        fn();
    } catch (const std::exception& e) {
        // A failure's text may carry what a device, a host or a file held.
        what = QuotedOutside(e.what());
    } catch (...) {
        what = "unknown failure";
    }
    if (!what.empty()) {
        AddList3Debug(" -1 " + std::string(handler) + " " + what);
        WrErrLog(-1, handler, " " + what);
    }
    SayMovedAside();
}

std::function<void()> Station::guarded(std::string handler, std::function<void()> fn) {
    return [this, handler = std::move(handler), fn = std::move(fn)] { guard(handler, fn); };
}

void Station::SayNotSitesWord(std::string_view source, const std::filesystem::path& place,
                              const std::string& why, std::string_view without) {
    if (!notSitesWord_.insert(place.string() + '\n' + why).second) return;
    const std::string text = QuotedOutside(place.string()) + " not used (" + why +
                             "): " + std::string(without) +
                             "; only root, this station's user or the program folder's owner may "
                             "put it there, and every link on its way";
    AddList3Debug(" -1 " + std::string(source) + " " + text);
    WrErrLog(-1, source, " " + text);
}

}  // namespace ps
