// The Station: the main screen of the pay station as one object. It owns the settings, the
// program-wide state, the screen model and one object per subsystem, runs the start-up and
// supplies the services every subsystem uses: the wait, the debug list, the error log and the
// guard under which every event handler runs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/folder_files.h"
#include "core/ini_file.h"
#include "core/regular_file.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/platform.h"
#include "ui/screen.h"

namespace ps {

class AdvertVideo;
class Cash;
class CommandTables;
class CustomerInterface;
class EasyCard;
class EInvoice;
class IPass;
class InstanceLock;
class KioskWindow;
class OwnLogs;
class ParkingLots;
class PaymentLogs;
class Printing;
class Reporting;
class SerialDevices;
class ServerLink;
class SettingsScreen;
class Tickets;

class Station {
  public:
    Station(Platform& platform, std::filesystem::path home);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Start-up: refuses a second running station on the same program folder (false, with the
    // message shown); then the load runs every start-up step in order.
    bool Form_Initialize();
    void Form_Load();
    // The main screen's unload: the shut-down that ends the program (the operator's exit, the
    // settings screen's close command, the window system closing the main screen).
    void Form_Unload();

    // Waits at least this long while every other event keeps running; never spins.
    void Delay(double seconds);
    // Some handler is inside a Delay now: what runs meanwhile runs nested in it, and a handler
    // below it on the stack has yet to finish its work.
    bool InsideDelay() const { return delayDepth_ > 0; }
    // A timed trace line on the debug list while debug mode is on.
    void AddList3Debug(std::string_view text);
    // One line of the daily error log.
    void WrErrLog(int number, std::string_view source, std::string_view description);
    // A line of the error log that is the record of money (change not paid, money owed, a request
    // or act uncertain, money not credited): kept in the write-down reserve as well, so a full
    // disk and a kill together cannot lose it.
    void WriteDown(int number, std::string_view source, std::string_view description);
    // Runs an event handler under the guard: a failure nobody expected becomes a debug-list line
    // and an error-log line, and the station goes on.
    void guard(std::string_view handler, const std::function<void()>& fn);
    // The same guard wrapped round a callback, for timers, ports and sockets.
    std::function<void()> guarded(std::string handler, std::function<void()> fn);

    Platform& platform() { return platform_; }
    EventLoop& loop() { return platform_.loop(); }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path path(std::string_view relative) const { return home_ / relative; }
    // The stamps of the program folder's files, looked up again only after a change there.
    FolderFiles& programFiles() const { return programFiles_; }
    const PlatformConfig& platformConfig() const { return platformConfig_; }

    Settings& settings() { return settings_; }
    State& state() { return state_; }
    Screen& screen() { return screen_; }
    IniFile& ini() { return ini_; }

    OwnLogs& ownLogs() { return *ownLogs_; }
    CommandTables& tables() { return *tables_; }
    KioskWindow& kiosk() { return *kiosk_; }
    SerialDevices& devices() { return *devices_; }
    AdvertVideo& advert() { return *advert_; }
    ParkingLots& parkingLots() { return *parkingLots_; }
    PaymentLogs& logs() { return *logs_; }
    ServerLink& server() { return *server_; }
    CustomerInterface& ui() { return *ui_; }
    Reporting& reporting() { return *reporting_; }
    Cash& cash() { return *cash_; }
    Tickets& tickets() { return *tickets_; }
    IPass& ipass() { return *ipass_; }
    EasyCard& easyCard() { return *easyCard_; }
    Printing& printing() { return *printing_; }
    EInvoice& eInvoice() { return *eInvoice_; }
    SettingsScreen& settingsScreen() { return *settingsScreen_; }

    // Start-up pieces of the core, callable on their own.
    void CreateWorkingFolders();
    void LoadCoinCounters();
    void LoadSettings();
    // What the start-up finds wrong with the site (a file or folder it could not read or write,
    // a fit of devices that cannot work): said once on the console, in the error log and on the
    // debug list; the start-up goes on.
    void SayAtStart(std::string_view step, const std::string& text);
    // Says each link a writer found in the place of a file or working folder of the program
    // folder and moved aside: in the error log and on the debug list, once the write that found
    // it is done.
    void SayMovedAside();
    // The program folder this station writes in: every writer of the station's files names it.
    const ProgramFolder& programFolder() const { return programFolder_; }
    // A program, library, folder or file the site names that is not the site's word
    // (core/sites_place.h: another user's file or link): said once for each place and cause, in
    // the error log and on the debug list, with what the station goes on without.
    void SayNotSitesWord(std::string_view source, const std::filesystem::path& place,
                         const std::string& why, std::string_view without);

  private:
    // Makes a working folder where missing (a site's link in its place followed, another user's
    // moved aside); 0, or what the system said.
    int MakeWorkingFolder(std::string_view name);

    int delayDepth_ = 0;
    std::vector<MovedAside> movedAside_;
    bool sayingMovedAside_ = false;
    std::set<std::string> cannotMove_;    // links said not movable: their name and cause
    std::set<std::string> notSitesWord_;  // places said not the site's word: name and cause
    // What was said before the Log folder was there: written to the error log once it is made.
    std::vector<std::pair<std::string, std::string>> saidBeforeLog_;

    Platform& platform_;
    std::filesystem::path home_;
    ProgramFolder programFolder_{home_, [this](const MovedAside& m) { movedAside_.push_back(m); }};
    mutable FolderFiles programFiles_{home_};
    PlatformConfig platformConfig_;
    Settings settings_;
    State state_;
    Screen screen_;
    IniFile ini_;
    std::unique_ptr<InstanceLock> instanceLock_;

    // First made and last gone: every other subsystem may write to the logs.
    std::unique_ptr<OwnLogs> ownLogs_;
    std::unique_ptr<CommandTables> tables_;
    std::unique_ptr<KioskWindow> kiosk_;
    std::unique_ptr<SerialDevices> devices_;
    std::unique_ptr<AdvertVideo> advert_;
    std::unique_ptr<ParkingLots> parkingLots_;
    std::unique_ptr<PaymentLogs> logs_;
    std::unique_ptr<ServerLink> server_;
    std::unique_ptr<CustomerInterface> ui_;
    std::unique_ptr<Reporting> reporting_;
    std::unique_ptr<Cash> cash_;
    std::unique_ptr<Tickets> tickets_;
    std::unique_ptr<IPass> ipass_;
    std::unique_ptr<EasyCard> easyCard_;
    std::unique_ptr<Printing> printing_;
    std::unique_ptr<EInvoice> eInvoice_;
    std::unique_ptr<SettingsScreen> settingsScreen_;
};

}  // namespace ps
