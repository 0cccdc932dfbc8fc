// paystation: the pay station on the real Qt platform.
//   paystation [--home DIR] [--screenshot FILE] [--screenshot-after SECONDS]
//   paystation --operator-codes [--home DIR] [--date YYYY-MM-DD]   (the day's date codes only)
// The program folder is DIR (default: the working directory). With --screenshot the whole screen
// as a driver sees it (the main screen and every window over it, the touch screen included) is
// saved as a PNG after the given seconds (default 3) and the station runs on; each SIGUSR1 saves
// it again (the demo's driver takes its pictures so).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/operator_codes_command.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_signal_quit.h"
#include "settings/settings_screen.h"
#include "station/kiosk_window.h"
#include "station/station.h"
#include "ui/view/kiosk_view.h"
#include "ui/view/settings_view.h"
#include "ui/view/touch_view.h"

namespace {

struct Options {
    std::filesystem::path home;
    QString screenshot;
    double screenshotAfter = 3.0;
};

// The station's command line. Its help needs no display: it is answered before Qt starts.
class CommandLine {
  public:
    CommandLine() : help_(parser_.addHelpOption()) {
        parser_.setApplicationDescription(
            "The car-park pay station.\n"
            "paystation --operator-codes [--home DIR] [--date YYYY-MM-DD] prints the day's date "
            "codes of the site's [Client] DateCodeKey and starts nothing.");
        parser_.addOptions({home_, shot_, after_});
    }

    // True once the help it asks for is printed. A line that does not read without Qt's own
    // options (-platform ...) is left to Read, after Qt has taken those.
    bool AnswersHelp(int argc, char** argv) {
        QStringList args;
        for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        if (!parser_.parse(args) || !parser_.isSet(help_)) return false;
        // Without Qt started the help does not know the program's name: it is given here.
        QString help = parser_.helpText();
        help.replace(QLatin1String("<executable_name>"), args.value(0, "paystation"));
        std::cout << help.toLocal8Bit().constData() << std::flush;
        return true;
    }

    // Reads the command line; a wrong one ends the program with its message.
    Options Read(const QApplication& app) {
        parser_.process(app);
        Options o;
        o.home = parser_.isSet(home_) ? std::filesystem::path(parser_.value(home_).toStdString())
                                      : std::filesystem::current_path();
        o.screenshot = parser_.value(shot_);
        bool ok = false;
        o.screenshotAfter = parser_.value(after_).toDouble(&ok);
        if (!ok || o.screenshotAfter < 0) {
            std::cerr << "--screenshot-after wants a number of seconds, not \""
                      << parser_.value(after_).toStdString() << "\"\n";
            std::exit(2);
        }
        return o;
    }

  private:
    QCommandLineParser parser_;
    const QCommandLineOption help_;
    const QCommandLineOption home_{"home", "Program folder (default: the working directory).",
                                   "DIR"};
    const QCommandLineOption shot_{"screenshot", "Save the station's screen as a PNG file.",
                                   "FILE"};
    const QCommandLineOption after_{"screenshot-after",
                                    "Seconds before the screenshot (default 3).", "SECONDS", "3"};
};

// The off-screen plugin warns of every window size hint it cannot pass on; that says nothing
// about the station, so it stays out of the console.
QtMessageHandler gQtMessages = nullptr;

void DropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
    if (gQtMessages) {
        gQtMessages(type, context, text);
    } else {
        std::cerr << qFormatLogMessage(type, context, text).toStdString() << std::endl;
    }
}

// The whole screen: on X the root window as the display shows it; off-screen the station's own
// windows painted at their places, the main screen first.
QPixmap WholeScreen(QWidget& view) {
    QScreen* screen = view.screen() ? view.screen() : QGuiApplication::primaryScreen();
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QPixmap shot = screen->grabWindow(0);
        if (!shot.isNull()) return shot;
    }
    QSize size = view.size();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible())
            size = size.expandedTo(QSize(top->x() + top->width(), top->y() + top->height()));
    }
    QPixmap shot(size);
    shot.fill(Qt::black);
    QPainter painter(&shot);
    painter.drawPixmap(view.pos(), view.grab());
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != &view && top->isVisible()) painter.drawPixmap(top->pos(), top->grab());
    }
    return shot;
}

void SaveScreenshot(QWidget& view, const QString& file) {
    const std::string where = std::filesystem::absolute(file.toStdString()).string();
    if (WholeScreen(view).save(file, "PNG")) {
        std::cerr << "screenshot saved: " << where << std::endl;
    } else {
        std::cerr << "cannot save the screenshot to " << where << std::endl;
    }
}

void ScheduleScreenshot(QWidget& view, const QString& file, double seconds) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), &view,
                       [&view, file] { SaveScreenshot(view, file); });
}

// SIGUSR1 asks for a screenshot. The handler only writes to a pipe; the event loop saves it.
int gShotPipe[2] = {-1, -1};

void ShotSignal(int) {
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(gShotPipe[1], &c, 1);
}

std::unique_ptr<QSocketNotifier> ScreenshotOnSignal(QWidget& view, const QString& file) {
    if (::pipe2(gShotPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(gShotPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &view, [&view, file] {
        char c;
        bool asked = false;
        while (::read(gShotPipe[0], &c, 1) == 1) asked = true;
        if (asked) SaveScreenshot(view, file);
    });
    struct sigaction sa {};
    sa.sa_handler = ShotSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    return notifier;
}

// The display is optional equipment too: where the environment names no window system, the
// station asks for X and, failing that, runs off-screen instead of ending at start. With no X
// display named at all it goes off-screen at once: X could not be reached, and Qt would only say
// so on the console.
constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
constexpr char kDisplayOrNone[] = "xcb;offscreen";
constexpr char kNoDisplay[] = "offscreen";

bool ChoosePlatformWithFallback() {
    if (!qEnvironmentVariableIsEmpty(kPlatformVariable)) return false;
    qputenv(kPlatformVariable,
            qEnvironmentVariableIsEmpty("DISPLAY") ? kNoDisplay : kDisplayOrNone);
    return true;
}

// Qt keeps its runtime files in the session's private folder (XDG_RUNTIME_DIR); a kiosk session
// that names none gets Qt's own /tmp/runtime-USER and a warning at every start. The station names
// that folder itself, made private where it is missing. One that is not this user's private
// folder is not named: Qt then says what is wrong with it.
void GiveQtARuntimeFolder() {
    constexpr char kRuntimeVariable[] = "XDG_RUNTIME_DIR";
    if (!qEnvironmentVariableIsEmpty(kRuntimeVariable)) return;
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    const uid_t uid = ::geteuid();
    const passwd* user = ::getpwuid(uid);
    const std::filesystem::path folder =
        temp / ("runtime-" + (user ? std::string(user->pw_name) : std::to_string(uid)));
    ::mkdir(folder.c_str(), 0700);  // an existing one is checked like a new one
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 0777) != 0700)
        return;
    qputenv(kRuntimeVariable, QByteArray(folder.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
    // The service staff's codes of the day: answered before anything of the station exists.
    if (const auto status = ps::RunOperatorCodesCommand(argc, argv)) return *status;
    if (CommandLine().AnswersHelp(argc, argv)) return 0;
    gQtMessages = qInstallMessageHandler(DropOffscreenNoise);
    const bool fallback = ChoosePlatformWithFallback();
    GiveQtARuntimeFolder();
    QApplication app(argc, argv);
    QApplication::setApplicationName("paystation");
    const Options options = CommandLine().Read(app);
    if (fallback && QGuiApplication::platformName() == QLatin1String("offscreen"))
        std::cerr << "no display: the station runs off-screen" << std::endl;

    std::error_code ec;
    std::filesystem::create_directories(options.home, ec);
    if (!std::filesystem::is_directory(options.home, ec)) {
        std::cerr << "cannot make the program folder " << options.home << std::endl;
        return 1;
    }
    const auto home = std::filesystem::absolute(options.home);

    ps::QuitOnSignals stopSignals;
    auto platform = ps::MakeQtPlatform(home);
    ps::Station station(*platform, home);
    if (!station.Form_Initialize()) return 1;

    // Made before the load so that it follows every caption the load sets.
    ps::KioskView view(station.screen());
    // The touch keypad screen, a window of its own that the load shows and places, owned by the
    // main screen.
    ps::TouchView touch(station.screen(), &view);
    // The operator's settings screen, a window of its own that the keypad's password opens.
    ps::SettingsView settings(station.settingsScreen(), station.screen());
    station.Form_Load();
    if (stopSignals.stopRequested()) return 0;
    // A stop signal goes the way of the operator's exit: a payment under way is finished first.
    stopSignals.onStop([&station] {
        station.guard("Form_Unload", [&station] {
            station.state().gQuitProgram = true;
            station.Form_Unload();
        });
    });

    // The kiosk shows the main screen (the view, "frmMain") full screen on top and takes the
    // activation; off-screen it keeps the size it is drawn for.
    station.kiosk().ShowMainScreen();
    std::unique_ptr<QSocketNotifier> shotOnSignal;
    if (!options.screenshot.isEmpty()) {
        ScheduleScreenshot(view, options.screenshot, options.screenshotAfter);
        shotOnSignal = ScreenshotOnSignal(view, options.screenshot);
    }
    return QApplication::exec();
}
