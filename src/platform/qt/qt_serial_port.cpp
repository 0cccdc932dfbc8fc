#include "platform/qt/qt_serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/outside_text.h"
#include "platform/qt/qt_callback_guard.h"
#include "platform/qt/qt_console.h"
#include "platform/qt/qt_event_loop.h"

namespace ps {
namespace {

struct ParityName {
    char letter;
    QSerialPort::Parity parity;
};
constexpr std::array<ParityName, 5> kParities = {{{'N', QSerialPort::NoParity},
                                                  {'E', QSerialPort::EvenParity},
                                                  {'O', QSerialPort::OddParity},
                                                  {'M', QSerialPort::MarkParity},
                                                  {'S', QSerialPort::SpaceParity}}};

struct LineName {
    SerialLine line;
    QSerialPort::PinoutSignal signal;
};
constexpr std::array<LineName, 3> kInputLines = {
    {{SerialLine::Cts, QSerialPort::ClearToSendSignal},
     {SerialLine::Dsr, QSerialPort::DataSetReadySignal},
     {SerialLine::Cd, QSerialPort::DataCarrierDetectSignal}}};

QSerialPort::Parity ToQtParity(char letter) {
    for (const auto& p : kParities) {
        if (p.letter == letter) return p.parity;
    }
    return QSerialPort::NoParity;
}

tcflag_t CharacterSizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// A pseudo-terminal, judged by the device opened, however Platform.ini names it: the kernel runs
// it with 8 data bits, no parity and no modem lines whatever is asked, which a simulated site
// expects.
bool IsPseudoTerminal(int fd) {
    std::array<char, 64> name{};
    return ::ttyname_r(fd, name.data(), name.size()) == 0 &&
           std::string_view(name.data()).starts_with("/dev/pts/");
}

}  // namespace

QtSerialLooks::QtSerialLooks() {
    timer_.setInterval(kSerialLookMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
}

void QtSerialLooks::setWanted(bool on) {
    if (wanted_ == on) return;
    wanted_ = on;
    if (on) {
        for (QtSerialPort* p : ports_) p->lookForWaiting();
        timer_.stop();  // the next look a whole interval after these
    }
    update();
}

void QtSerialLooks::remove(QtSerialPort* port) {
    std::erase(ports_, port);
    update();
}

void QtSerialLooks::update() {
    const bool work = std::any_of(ports_.begin(), ports_.end(), [this](const QtSerialPort* p) {
        return (wanted_ && p->isOpen()) || p->pollsLines();
    });
    if (!work) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        timer_.start();
    }
}

void QtSerialLooks::tick() {
    // A line change's handler may close or remove ports: each is taken only while it is still
    // one of them.
    const std::vector<QtSerialPort*> ports = ports_;
    for (QtSerialPort* p : ports) {
        if (std::find(ports_.begin(), ports_.end(), p) == ports_.end()) continue;
        if (wanted_) p->lookForWaiting();
        if (p->pollsLines()) p->pollLines();
    }
    update();
}

QtSerialPort::QtSerialPort(std::shared_ptr<const PlatformConfig> config,
                           std::shared_ptr<std::set<std::string>> platformNotices,
                           std::shared_ptr<QtSerialLooks> looks)
    : config_(std::move(config)),
      platformNotices_(platformNotices ? std::move(platformNotices)
                                       : std::make_shared<std::set<std::string>>()) {
    if (!looks) {
        looks = std::make_shared<QtSerialLooks>();
        looks->setWanted(true);
    }
    looks_ = std::move(looks);
    looks_->add(this);
    QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] {
        tookAtMs_ = QtSteadyMs();
        // Qt has taken the bytes off the line: the station has them on disk before the receive
        // event's turn of the loop comes.
        takeArrived();
        scheduleReceive();
    });
    QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                     [this](QSerialPort::SerialPortError e) { failed(e); });
}

QtSerialPort::~QtSerialPort() {
    close();
    looks_->remove(this);
}

std::string QtSerialPort::label() const {
    return "COM" + std::to_string(commPort()) + " (" + QuotedOutside(path_) + ")";
}

void QtSerialPort::logOnce(const std::string& text) {
    const std::string line = label() + ": " + text;
    if (logged_.insert(line).second) ConsoleLine(line);
}

bool QtSerialPort::open() {
    if (port_.isOpen()) return false;  // opening an open port is an error, as on the real control
    path_ = config_->devicePathForPort(commPort());
    const auto settings = ParseSerialSettings(this->settings());
    if (!settings) {
        logOnce("settings \"" + this->settings() + "\" are not of the form 9600,N,8,1; not opened");
        return false;
    }
    port_.setPortName(QString::fromStdString(path_));
    if (!port_.open(QIODevice::ReadWrite)) {
        logOnce("cannot open: " + port_.errorString().toStdString());
        port_.clearError();
        return false;
    }
    pty_ = IsPseudoTerminal(port_.handle());
    buffer_.clear();
    unannounced_ = false;
    foundEmptyAtMs_.reset();
    // Open again after a loss: a later loss or failed open is said again.
    std::erase_if(logged_, [this](const std::string& line) {
        const std::string own = label() + ": ";
        return line.starts_with(own + "device lost") || line.starts_with(own + "cannot open");
    });
    if (pty_) sayPseudoTerminal();
    applySettings(*settings);
    probeModemLines();
    lookForWaiting();
    looks_->update();
    return true;
}

void QtSerialPort::applySettings(const SerialSettings& s) {
    // Set after the open: QSerialPort refuses the whole open when one setting fails, and a
    // station with its device behind an adapter that lacks one is better served running.
    auto refusal = [this](bool ok) {
        if (ok) return std::string();
        std::string why = port_.errorString().toStdString();
        port_.clearError();
        return why;
    };
    auto check = [this, &refusal](bool ok, const std::string& what) {
        const std::string why = refusal(ok);
        if (!why.empty()) logOnce(what + " not taken: " + why);
    };
    check(port_.setBaudRate(s.baud), "baud rate " + std::to_string(s.baud));
    // The frame's three settings are said with what the line runs instead, each in one line.
    const std::array<std::string, 3> refused = {
        refusal(port_.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits))),
        refusal(port_.setParity(ToQtParity(s.parity))),
        refusal(port_.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop))};
    check(port_.setFlowControl(QSerialPort::NoFlowControl), "no flow control");
    checkTakenSettings(s, refused);
}

void QtSerialPort::checkTakenSettings(const SerialSettings& s,
                                      const std::array<std::string, 3>& refused) {
    // Some drivers accept a setting and quietly drop it (a pseudo-terminal always runs 8 data
    // bits without parity), so the line is read back to say what the device really does.
    termios tio{};
    const bool readBack = ::tcgetattr(port_.handle(), &tio) == 0;
    const tcflag_t size = tio.c_cflag & CSIZE;
    const int runsDataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const char runsParity = !(tio.c_cflag & PARENB) ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
    const int runsStopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    struct Taken {
        std::string asked;
        bool differs;
        std::string runs;
    };
    const std::array<Taken, 3> taken = {
        {{std::to_string(s.dataBits) + " data bits",
          readBack && (tio.c_cflag & CSIZE) != CharacterSizeFlag(s.dataBits),
          std::to_string(runsDataBits) + " data bits"},
         {std::string("parity ") + s.parity,
          readBack && (s.parity == 'N' ? runsParity != 'N' : runsParity == 'N'),
          runsParity == 'N' ? "without parity" : std::string("parity ") + runsParity},
         {std::to_string(s.stopBits) + " stop bits", readBack && runsStopBits != s.stopBits,
          std::to_string(runsStopBits) + " stop bits"}}};
    for (size_t i = 0; i < taken.size(); ++i) {
        // A pseudo-terminal's 8 data bits without parity (refused or quietly dropped) are said
        // once for all of them.
        const bool ptyRuns = pty_ && i < 2;
        if ((refused[i].empty() && !taken[i].differs) || ptyRuns) continue;
        std::string line = taken[i].asked + " not taken";
        if (!refused[i].empty()) line += ": " + refused[i];
        if (taken[i].differs) line += "; the device runs " + taken[i].runs;
        logOnce(line + ": the device may misread what is sent; it needs an adapter or driver " +
                "that takes " + taken[i].asked);
    }
}

void QtSerialPort::sayPseudoTerminal() {
    if (!platformNotices_->insert("pseudo-terminal").second) return;
    logOnce(
        "a pseudo-terminal, as a simulated site uses: it has no modem lines (RTS and DTR go "
        "nowhere; CTS, DSR and CD read as off) and runs 8 data bits without parity whatever a "
        "port asks; expected here, nothing needs doing (said once for all pseudo-terminals)");
}

void QtSerialPort::probeModemLines() {
    lastLines_ = port_.pinoutSignals();
    modemLines_ = port_.error() == QSerialPort::NoError;
    if (!modemLines_) {
        const std::string why = port_.errorString().toStdString();
        port_.clearError();
        // A pseudo-terminal never has them (said once for all of them at its open). A real
        // device without them is named each.
        if (!pty_) {
            logOnce("the device has no modem lines: " + why +
                    "; RTS and DTR go nowhere, CTS, DSR and CD read as off: a device that uses "
                    "them needs a cable or adapter that carries them");
        }
        return;
    }
    // The output lines are driven as the station last set them, also when set before the open.
    if (!port_.setRequestToSend(rts_) || !port_.setDataTerminalReady(dtr_)) {
        logOnce("RTS or DTR not taken: " + port_.errorString().toStdString());
        port_.clearError();
    }
}

void QtSerialPort::close() {
    if (!port_.isOpen()) return;
    // What was written last (a stop command to a device) still goes out before the close.
    port_.flush();
    port_.close();
    port_.clearError();
    looks_->update();
}

namespace {
constexpr qint64 kFlushLimit = 1024;
}  // namespace

bool QtSerialPort::write(std::string_view bytes) {
    if (!port_.isOpen()) return false;
    const qint64 n = port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Out on the line at once, so that a line change right after a command follows it; more
    // than the line's own buffer takes (a printer's picture) goes out as the line takes it, since
    // forcing it would find the line full and look like a lost device.
    if (port_.bytesToWrite() <= kFlushLimit) port_.flush();
    if (n != static_cast<qint64>(bytes.size())) {
        logOnce("write failed: " + port_.errorString().toStdString());
        port_.clearError();
        return false;
    }
    return true;
}

std::string QtSerialPort::readAll() {
    if (port_.isOpen()) {
        const QByteArray late = port_.readAll();
        buffer_.append(late.constData(), static_cast<size_t>(late.size()));
    }
    drainedAtMs_ = tookAtMs_;
    // What the caller takes needs no announcement.
    unannounced_ = false;
    return std::exchange(buffer_, {});
}

void QtSerialPort::takeWaiting() {
    if (!port_.isOpen()) return;
    // What the system holds is taken through Qt's own read, so Qt's buffer keeps its order.
    int inSystem = 0;
    if (::ioctl(static_cast<int>(port_.handle()), FIONREAD, &inSystem) == 0 && inSystem > 0 &&
        !port_.waitForReadyRead(0))
        port_.clearError();
    const QByteArray bytes = port_.readAll();
    buffer_.append(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void QtSerialPort::clearInput() {
    pty_ = IsPseudoTerminal(port_.handle());
    buffer_.clear();
    unannounced_ = false;
    if (port_.isOpen()) port_.clear(QSerialPort::Input);
}

void QtSerialPort::setRts(bool on) {
    rts_ = on;
    if (port_.isOpen() && modemLines_ && !port_.setRequestToSend(on)) {
        logOnce("RTS not taken: " + port_.errorString().toStdString());
        port_.clearError();
    }
}

void QtSerialPort::setDtr(bool on) {
    dtr_ = on;
    if (port_.isOpen() && modemLines_ && !port_.setDataTerminalReady(on)) {
        logOnce("DTR not taken: " + port_.errorString().toStdString());
        port_.clearError();
    }
}

bool QtSerialPort::line(QSerialPort::PinoutSignal signal) const {
    if (!port_.isOpen() || !modemLines_) return false;
    const bool on = port_.pinoutSignals().testFlag(signal);
    port_.clearError();
    return on;
}

void QtSerialPort::scheduleReceive() {
    if (receiveQueued_) return;
    receiveQueued_ = true;
    QMetaObject::invokeMethod(
        &port_,
        [this] {
            receiveQueued_ = false;
            received();
        },
        Qt::QueuedConnection);
}

void QtSerialPort::received() {
    // The bytes are taken off the port before the station hears of them, so an announcement
    // nested inside the handler's wait (the device's next reply) carries only what came after,
    // and nothing is announced twice. What the handler already read needs no announcement.
    if (!port_.isOpen()) return;
    takeArrived();
    if (!std::exchange(unannounced_, false) || buffer_.empty()) return;
    RunCallback(label() + " receive", [this] { notifyReceive(); });
    // Bytes the port took while the handler ran are announced too, should Qt not have.
    if (port_.isOpen() && port_.bytesAvailable() > 0) scheduleReceive();
}

void QtSerialPort::takeArrived() {
    if (!port_.isOpen()) return;
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty()) return;
    buffer_.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    unannounced_ = true;
    RunCallback(label() + " arrival", [this, &bytes] {
        notifyArrival(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    });
}

void QtSerialPort::lookForWaiting() {
    // Dated before it looks: bytes that reach the line during the look came after that time.
    const int64_t at = QtSteadyMs();
    if (!port_.isOpen() || !buffer_.empty() || port_.bytesAvailable() > 0) return;
    int inSystem = 0;
    if (::ioctl(static_cast<int>(port_.handle()), FIONREAD, &inSystem) != 0 || inSystem > 0) return;
    foundEmptyAtMs_ = at;
}

void QtSerialPort::pollLines() {
    const QSerialPort::PinoutSignals now = port_.pinoutSignals();
    if (port_.error() != QSerialPort::NoError) {
        port_.clearError();
        return;
    }
    const QSerialPort::PinoutSignals before = std::exchange(lastLines_, now);
    for (const auto& l : kInputLines) {
        if (before.testFlag(l.signal) != now.testFlag(l.signal)) {
            RunCallback(label() + " line change", [this, &l] { notifyLineChange(l.line); });
        }
    }
}

bool QtSerialPort::deviceGone() const {
    const int fd = static_cast<int>(port_.handle());
    if (fd < 0) return true;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    termios tio{};
    return ::tcgetattr(fd, &tio) != 0;
}

void QtSerialPort::failed(QSerialPort::SerialPortError error) {
    const bool readError = error == QSerialPort::ReadError;
    if (error != QSerialPort::ResourceError && !readError) return;
    const bool gone = !port_.isOpen() || deviceGone();
    // A device that hangs up while the station only listens (a coin acceptor's line) gives
    // empty reads, each a read error with no text of its own, and Qt keeps watching the line:
    // unless the port is closed below, the station reads it without end and takes the processor.
    const std::string why =
        readError && gone ? std::string("the device hung up") : port_.errorString().toStdString();
    if (readError && !gone) {
        logOnce("read error: " + why);
        port_.clearError();
        return;
    }
    // A device that takes nothing more for now (its buffer full: a printer that stopped reading)
    // is busy, not gone: what was written waits in the port and goes out as the device takes it.
    if (!gone) {
        logOnce("busy: " + why + "; what was written waits for the device");
        port_.clearError();
        return;
    }
    // A device that went away (a USB adapter pulled) is closed; the station sees a closed port,
    // as it does for a device that is not fitted, is told once, and may open it again.
    logOnce("device lost: " + why + "; port closed");
    if (lossQueued_) return;
    lossQueued_ = true;
    QMetaObject::invokeMethod(
        &port_,
        [this] {
            lossQueued_ = false;
            if (!port_.isOpen()) return;
            close();
            RunCallback(label() + " lost", [this] { notifyLost(); });
        },
        Qt::QueuedConnection);
}

}  // namespace ps
