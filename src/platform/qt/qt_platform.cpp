/*
 * Builds the Qt implementation of the station's platform, which hands out one event loop, busy
 * pointer and launcher plus factories for serial ports, sockets, listeners, fetches and e-invoice
 * printers. Most device and media services are made on their first request and kept for the
 * platform's lifetime, so asking twice returns the same object. The configuration is loaded once
 * from the home folder and shared with every serial port and library loader. MakeQtPlatform picks
 * the media back end before the platform exists, and so before any audio or video object can be
 * made.
 */
#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMessageBox>

#include "platform/dl_label_printer.h"
#include "platform/escpos_einvoice_printer.h"
#include "platform/qt/qt_audio.h"
#include "platform/qt/qt_busy_pointer.h"
#include "platform/qt/qt_card_libraries.h"
#include "platform/qt/qt_coin_machine.h"
#include "platform/qt/qt_console.h"
#include "platform/qt/qt_einvoice_proof.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_fetch.h"
#include "platform/qt/qt_ipass_auth_tool.h"
#include "platform/qt/qt_kiosk.h"
#include "platform/qt/qt_media_backend.h"
#include "platform/qt/qt_program_launcher.h"
#include "platform/qt/qt_serial_port.h"
#include "platform/qt/qt_speech.h"
#include "platform/qt/qt_system_printer.h"
#include "platform/qt/qt_tcp_listener.h"
#include "platform/qt/qt_tcp_socket.h"
#include "platform/qt/qt_video.h"

namespace ps {
namespace {

class QtPlatform : public Platform {
  public:
    QtPlatform(const std::filesystem::path& home, const QtPlatformOptions& options)
        : config_(std::make_shared<const PlatformConfig>(PlatformConfig::load(home))),
          listenAddress_(options.listenAddress.empty()
                             ? QHostAddress(QHostAddress::Any)
                             : QHostAddress(QString::fromStdString(options.listenAddress))) {}

    EventLoop& loop() override { return loop_; }
    std::unique_ptr<SerialPort> createSerialPort() override {
        // Every port gets the same config, the same set of once-only notices and the same looks
        // timer, so a notice said by one port is not repeated by the next.
        return std::make_unique<QtSerialPort>(config_, portNotices_, serialLooks_);
    }
    void setSerialLooks(bool on) override { serialLooks_->setWanted(on); }
    std::unique_ptr<TcpSocket> createTcpSocket() override {
        return std::make_unique<QtTcpSocket>();
    }
    std::unique_ptr<TcpListener> createTcpListener() override {
        return std::make_unique<QtTcpListener>(listenAddress_);
    }
    std::unique_ptr<HttpFetch> createHttpFetch() override { return MakeQtHttpFetch(); }

    // True only for a GUI application on a real platform plugin; a QCoreApplication-only run, or
    // "offscreen" or "minimal", gives false.
    bool hasDisplay() const override {
        // Off-screen and minimal runs draw into memory: nobody is there to close a box.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
        const QString name = QGuiApplication::platformName();
        return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
    }
    void messageBox(const std::string& title, const std::string& text) override {
        // Widgets need a QApplication, so without one the box becomes a single console line, e.g.
        // title "Error" and text "no paper" give "Error: no paper".
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            consoleLine(title + ": " + text);
            return;
        }
        // QMessageBox::warning is modal and returns only once the box is closed.
        QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text));
    }
    void consoleLine(const std::string& text) override { ConsoleLine(text); }
    BusyPointer& busyPointer() override { return busyPointer_; }
    Kiosk& kiosk() override {
        // Made on first use rather than in the constructor, so the QApplication the kiosk needs
        // can be created after the platform.
        if (!kiosk_)
            kiosk_ = std::make_unique<QtKiosk>([](const std::string& l) { ConsoleLine(l); });
        return *kiosk_;
    }
    Audio& audio() override {
        if (!audio_) audio_ = MakeQtAudio([this](const std::string& l) { consoleLine(l); });
        return *audio_;
    }
    Speech& speech() override {
        if (!speech_) speech_ = MakeQtSpeech([this](const std::string& l) { consoleLine(l); });
        return *speech_;
    }
    Video& video() override {
        // The function itself is passed, not its result, so the video looks up the advert widget
        // when it needs it; before the view exists that lookup gives nullptr.
        if (!video_) video_ = MakeQtVideo(advertArea, ConsoleLine);
        return *video_;
    }
    ProgramLauncher& launcher() override { return *launcher_; }
    // Loaded when the station first asks for it, so only a station with the validator looks.
    CoinMachineLibrary& coinMachine() override {
        // Calling kiosk() here creates the kiosk first if nobody has asked for it yet.
        if (!coinMachine_)
            coinMachine_ = LoadCoinMachineLibrary(
                libraryPath("PaymentManager"), kiosk(),
                [this](const std::string& l) { consoleLine(l); }, config_->home());
        return *coinMachine_;
    }
    // The ticket-card libraries, each loaded when the station first asks for it.
    ContactlessTicketReader& ticketReader() override {
        if (!ticketReader_)
            ticketReader_ =
                LoadTicketReaderLibrary(libraryPath("TicketReader680"), logLine(), config_->home());
        return *ticketReader_;
    }
    CardIntakeModule& cardIntake() override {
        if (!cardIntake_)
            cardIntake_ =
                LoadCardIntakeLibrary(libraryPath("CardIntake"), logLine(), config_->home());
        return *cardIntake_;
    }
    DiscountCardReader& discountCardReader() override {
        if (!discountReader_)
            discountReader_ = LoadDiscountCardReaderLibrary(libraryPath("MotorReader"), logLine(),
                                                            config_->home());
        return *discountReader_;
    }
    IPassAuthTool& ipassAuthTool() override {
        if (!authTool_) authTool_ = MakeQtIPassAuthTool(config_->home());
        return *authTool_;
    }
    // The label printer's library from [Libraries] Ez2000=, loaded at its first use.
    LabelPrinter& labelPrinter() override {
        if (!labelPrinter_)
            labelPrinter_ = std::make_unique<DlLabelPrinter>(
                libraryPath("Ez2000").string(), [](const std::string& l) { ConsoleLine(l); },
                config_->home());
        return *labelPrinter_;
    }
    // The e-invoice printer's ESC/POS, with the proof drawn here.
    std::unique_ptr<EInvoicePrinter> createEInvoicePrinter() override {
        // The printer gets a factory rather than a port and may open a fresh serial port on each
        // call; the lambda captures this, so the printer must not outlive the platform.
        return std::make_unique<EscPosEInvoicePrinter>([this] { return createSerialPort(); },
                                                       loop(), DrawEInvoiceProof);
    }
    SystemPrinter& systemPrinter() override {
        if (!systemPrinter_)
            systemPrinter_ = MakeQtSystemPrinter(config_->printers(), config_->home(),
                                                 [](const std::string& l) { ConsoleLine(l); });
        return *systemPrinter_;
    }

  private:
    // The returned logger captures this and is only valid while the platform lives; the libraries
    // holding it are members, destroyed with it.
    LibraryLog logLine() {
        return [this](const std::string& l) { consoleLine(l); };
    }
    // A library named in [Libraries]; a relative path is taken below the program folder.
    std::filesystem::path libraryPath(const std::string& name) const {
        const std::filesystem::path p = config_->library(name);
        // An empty name stays empty and an absolute path is used as is; a relative "lib/x.so"
        // becomes home/"lib/x.so".
        if (p.empty() || p.is_absolute()) return p;
        return config_->home() / p;
    }

    // The view's widget for the touch form's advert area, once there is one.
    static QWidget* advertArea() {
        // Searches every top-level window and returns the first match, so the result stays nullptr
        // until the touch form has been built.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = top->findChild<QWidget*>(QStringLiteral("frm_Touch.Picture3"))) return w;
        }
        return nullptr;
    }

    std::shared_ptr<const PlatformConfig> config_;
    // The notices the serial ports say once for all of them.
    std::shared_ptr<std::set<std::string>> portNotices_ = std::make_shared<std::set<std::string>>();
    // The one timer of all the serial ports.
    std::shared_ptr<QtSerialLooks> serialLooks_ = std::make_shared<QtSerialLooks>();
    QHostAddress listenAddress_;
    QtEventLoop loop_;
    QtBusyPointer busyPointer_;
    std::unique_ptr<Audio> audio_;
    std::unique_ptr<LabelPrinter> labelPrinter_;
    std::unique_ptr<SystemPrinter> systemPrinter_;
    std::unique_ptr<Speech> speech_;
    std::unique_ptr<QtKiosk> kiosk_;
    std::unique_ptr<Video> video_;
    // Unlike the other services the launcher is made at construction, so launcher() never
    // dereferences a null pointer.
    std::unique_ptr<ProgramLauncher> launcher_ = MakeQtProgramLauncher();
    // After the kiosk, so that it goes first: its coins have nowhere to go once it is gone.
    std::unique_ptr<CoinMachineLibrary> coinMachine_;
    std::unique_ptr<IPassAuthTool> authTool_;
    std::unique_ptr<ContactlessTicketReader> ticketReader_;
    std::unique_ptr<CardIntakeModule> cardIntake_;
    std::unique_ptr<DiscountCardReader> discountReader_;
};

}  // namespace

std::unique_ptr<Platform> MakeQtPlatform(const std::filesystem::path& home,
                                         const QtPlatformOptions& options) {
    // Must run before the platform is returned, because audio and video made later read
    // QT_MEDIA_BACKEND when their first media object is created.
    ChooseMediaBackend();
    return std::make_unique<QtPlatform>(home, options);
}

}  // namespace ps
