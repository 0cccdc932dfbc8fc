#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMessageBox>

#include "platform/dl_label_printer.h"
#include "platform/qt/qt_audio.h"
#include "platform/qt/qt_console.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_fetch.h"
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
        return std::make_unique<QtSerialPort>(config_);
    }
    std::unique_ptr<TcpSocket> createTcpSocket() override {
        return std::make_unique<QtTcpSocket>();
    }
    std::unique_ptr<TcpListener> createTcpListener() override {
        return std::make_unique<QtTcpListener>(listenAddress_);
    }
    std::unique_ptr<HttpFetch> createHttpFetch() override { return MakeQtHttpFetch(); }

    bool hasDisplay() const override {
        // Off-screen and minimal runs draw into memory: nobody is there to close a box.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
        const QString name = QGuiApplication::platformName();
        return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
    }
    void messageBox(const std::string& title, const std::string& text) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            consoleLine(title + ": " + text);
            return;
        }
        QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text));
    }
    void consoleLine(const std::string& text) override { ConsoleLine(text); }
    Kiosk& kiosk() override {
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
        if (!video_) video_ = MakeQtVideo(advertArea, ConsoleLine);
        return *video_;
    }
    ProgramLauncher& launcher() override { return *launcher_; }
    // The label printer's library from [Libraries] Ez2000=, loaded at its first use.
    LabelPrinter& labelPrinter() override {
        if (!labelPrinter_)
            labelPrinter_ = std::make_unique<DlLabelPrinter>(
                config_->library("Ez2000"), [](const std::string& l) { ConsoleLine(l); });
        return *labelPrinter_;
    }
    SystemPrinter& systemPrinter() override {
        if (!systemPrinter_)
            systemPrinter_ = MakeQtSystemPrinter(config_->printers(),
                                                 [](const std::string& l) { ConsoleLine(l); });
        return *systemPrinter_;
    }

  private:
    // The view's widget for the touch form's advert area, once there is one.
    static QWidget* advertArea() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = top->findChild<QWidget*>(QStringLiteral("frm_Touch.Picture3"))) return w;
        }
        return nullptr;
    }

    std::shared_ptr<const PlatformConfig> config_;
    QHostAddress listenAddress_;
    QtEventLoop loop_;
    std::unique_ptr<Audio> audio_;
    std::unique_ptr<LabelPrinter> labelPrinter_;
    std::unique_ptr<SystemPrinter> systemPrinter_;
    std::unique_ptr<Speech> speech_;
    std::unique_ptr<QtKiosk> kiosk_;
    std::unique_ptr<Video> video_;
    std::unique_ptr<ProgramLauncher> launcher_ = MakeQtProgramLauncher();
};

}  // namespace

std::unique_ptr<Platform> MakeQtPlatform(const std::filesystem::path& home,
                                         const QtPlatformOptions& options) {
    ChooseMediaBackend();
    return std::make_unique<QtPlatform>(home, options);
}

}  // namespace ps
