// A serial port of the real station on QSerialPort. COMn opens the device that Platform.ini maps
// it to (/dev/ttyS<n-1> by default). A setting a real device cannot take is written to the
// console once, with what it needs, and the port works on without it. A pseudo-terminal (a
// simulated site's) has no parity and no modem lines by nature: said once for all of them, as
// expected.
// The modem lines are read by polling, since Linux serial drivers announce no line change, on the
// platform's one timer (QtSerialLooks) that also looks whether anything from the device waits
// unread while the station wants looks.
// Received bytes are announced from a queued call, never from inside Qt's own announcement:
// Qt announces nothing new while that runs, and a receive handler that waits for the device's
// next bytes must get them inside its wait.
#pragma once

#include <QSerialPort>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform_config.h"
#include "platform/serial_port.h"

namespace ps {

class QtSerialPort;

// The one timer of all the platform's ports. It runs only while it has work: looks at every open
// port while the station wants them, and the modem lines of the ports whose changes the station
// hears (their handler given before the open). An idle station with neither does not wake for its
// lines.
class QtSerialLooks {
  public:
    QtSerialLooks();
    // On: every open port looks at once, then every kSerialLookMs.
    void setWanted(bool on);
    bool wanted() const { return wanted_; }

  private:
    friend class QtSerialPort;
    void add(QtSerialPort* port) { ports_.push_back(port); }
    void remove(QtSerialPort* port);
    // A port opened or closed: the timer runs while an open port has work for it.
    void update();
    void tick();

    QTimer timer_;
    bool wanted_ = false;
    std::vector<QtSerialPort*> ports_;
};

class QtSerialPort : public SerialPort {
  public:
    // Notices said once for all the platform's ports share `platformNotices` (none: this port's
    // own); the ports share `looks` too (none: a timer of its own, looks wanted).
    explicit QtSerialPort(std::shared_ptr<const PlatformConfig> config,
                          std::shared_ptr<std::set<std::string>> platformNotices = nullptr,
                          std::shared_ptr<QtSerialLooks> looks = nullptr);
    ~QtSerialPort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    bool write(std::string_view bytes) override;
    std::string readAll() override;
    // Bytes the port has taken but not yet announced are counted and read too.
    size_t outBufferCount() const override { return static_cast<size_t>(port_.bytesToWrite()); }
    size_t inBufferCount() const override {
        return buffer_.size() + static_cast<size_t>(port_.isOpen() ? port_.bytesAvailable() : 0);
    }
    void clearInput() override;
    std::optional<int64_t> foundEmptyAtMs() const override { return foundEmptyAtMs_; }
    std::optional<int64_t> drainedAtMs() const override { return drainedAtMs_; }
    void takeWaiting() override;
    void look() override { lookForWaiting(); }

    void setRts(bool on) override;
    bool rts() const override { return rts_; }
    void setDtr(bool on) override;
    bool dtr() const override { return dtr_; }
    bool cts() const override { return line(QSerialPort::ClearToSendSignal); }
    bool dsr() const override { return line(QSerialPort::DataSetReadySignal); }
    bool cd() const override { return line(QSerialPort::DataCarrierDetectSignal); }

  private:
    friend class QtSerialLooks;
    void applySettings(const SerialSettings& s);
    // The frame settings as the driver runs them, read back: one line for each it does not run
    // as asked (refused: why it refused them, by setting).
    void checkTakenSettings(const SerialSettings& s, const std::array<std::string, 3>& refused);
    void probeModemLines();
    // Once for all the platform's ports: a pseudo-terminal runs as it does, nothing to do.
    void sayPseudoTerminal();
    // Queues one announcement of received bytes, unless one is queued already.
    void scheduleReceive();
    void received();
    // Takes what Qt read off the line into the port's buffer and hands it to the arrival hook.
    void takeArrived();
    bool unannounced_ = false;  // bytes taken that no receive event has announced yet
    // The modem lines polled: the device has them and the station hears their changes.
    bool pollsLines() const { return port_.isOpen() && modemLines_ && watchesLines(); }
    void pollLines();
    // Nothing waits: not in the system's buffer of the line, in Qt's or in ours.
    void lookForWaiting();
    void failed(QSerialPort::SerialPortError error);
    // The device behind the open port has hung up or gone (not merely full).
    bool deviceGone() const;
    bool line(QSerialPort::PinoutSignal signal) const;
    // Writes a line about this port to the console, each distinct text only once.
    void logOnce(const std::string& text);
    std::string label() const;

    std::shared_ptr<const PlatformConfig> config_;
    std::shared_ptr<std::set<std::string>> platformNotices_;
    // Reading the modem lines is not const in QSerialPort, though it changes nothing here.
    mutable QSerialPort port_;
    std::shared_ptr<QtSerialLooks> looks_;
    std::string path_;
    std::string buffer_;
    bool rts_ = false, dtr_ = false;
    bool modemLines_ = false;
    bool pty_ = false;  // the device opened is a pseudo-terminal
    std::optional<int64_t> foundEmptyAtMs_;
    // When QSerialPort last took bytes off the line (its readyRead), and that time for what the
    // last readAll returned.
    std::optional<int64_t> tookAtMs_, drainedAtMs_;
    bool receiveQueued_ = false;
    bool lossQueued_ = false;
    QSerialPort::PinoutSignals lastLines_;
    std::set<std::string> logged_;
};

}  // namespace ps
