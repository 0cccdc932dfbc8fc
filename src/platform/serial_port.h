// A serial port the way the station's devices use it: a COM number, a settings text such as
// "9600,N,8,1", bytes out, a receive callback with the bytes buffered, and the modem lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ps {

struct SerialSettings {
    int baud = 9600;
    char parity = 'N';  // N, E, O, M, S
    int dataBits = 8;
    int stopBits = 1;
};
// Parses "9600,N,8,1"; nullopt for text that is not of that form.
std::optional<SerialSettings> ParseSerialSettings(std::string_view text);

enum class SerialLine { Cts, Dsr, Cd };

// How often the open ports look whether their devices sent anything not yet read, while the
// station wants looks (Platform::setSerialLooks).
inline constexpr int kSerialLookMs = 50;

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    void setCommPort(int n) { commPort_ = n; }
    int commPort() const { return commPort_; }
    void setSettings(std::string s) { settings_ = std::move(s); }
    const std::string& settings() const { return settings_; }
    // Receive events fire only while the threshold is above 0 (1: every arrival).
    void setRThreshold(int n) { rThreshold_ = n; }
    int rThreshold() const { return rThreshold_; }

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool write(std::string_view bytes) = 0;
    // Takes everything buffered so far.
    virtual std::string readAll() = 0;
    virtual size_t inBufferCount() const = 0;
    // Bytes written but not yet on the line (a long picture for a printer drains slowly).
    virtual size_t outBufferCount() const { return 0; }
    virtual void clearInput() = 0;
    // When the port last looked and found nothing from the device waiting to be read, on the
    // loop's clock, the time taken before the look (nullopt: not since it opened): bytes read
    // after it were sent after it. It looks as it opens, then every kSerialLookMs while the
    // station wants looks and runs: a station the system stopped for a while, or one that
    // wanted no looks, did not look meanwhile, and the look kept is the last one made, however
    // long ago.
    virtual std::optional<int64_t> foundEmptyAtMs() const { return std::nullopt; }
    // When the system last handed the port what the last readAll returned, at the latest, on the
    // loop's clock (nullopt: at the readAll itself): bytes the device sent later are in the next
    // read, however long the station took to read this one.
    virtual std::optional<int64_t> drainedAtMs() const { return std::nullopt; }
    // Takes what the device sent that waits unread in the system into what the next readAll
    // returns, at once, not when the station next hears of it; then readAll and look: bytes a
    // read after them returns reached the port after the look.
    virtual void takeWaiting() {}
    // Looks now whether anything from the device waits unread, as the ports' own looks do.
    virtual void look() {}
    // Takes what waits unread (takeWaiting) and, when anything is there, runs the receive handler
    // now, as the receive event would: what the device sent before this is handled first.
    void receiveWaiting() {
        takeWaiting();
        if (inBufferCount() > 0) notifyReceive();
    }

    virtual void setRts(bool on) = 0;
    virtual bool rts() const = 0;
    virtual void setDtr(bool on) = 0;
    virtual bool dtr() const = 0;
    virtual bool cts() const = 0;
    virtual bool dsr() const = 0;
    virtual bool cd() const = 0;

    void onReceive(std::function<void()> fn) { receive_ = std::move(fn); }
    // The bytes as the system hands them to the port, before the receive event, which comes a
    // turn of the loop later, behind what is queued before it: for what must be on disk before
    // anything else runs (a coin line's journal), so a kill in that turn loses nothing the
    // station took off the line. Called inside the platform's own read: it must not wait. A
    // platform that hands bytes over only with the receive event never calls it.
    void onArrival(std::function<void(std::string_view)> fn) { arrival_ = std::move(fn); }
    void onLineChange(std::function<void(SerialLine)> fn) { lineChange_ = std::move(fn); }
    // The device went away under the open port (an adapter pulled, the far end hung up): the
    // platform has closed the port, and says so once through this call.
    void onLost(std::function<void()> fn) { lost_ = std::move(fn); }

    // The station hears of changes of CTS, DSR or CD on this port.
    bool watchesLines() const { return static_cast<bool>(lineChange_); }

  protected:
    void notifyReceive() {
        if (receive_ && rThreshold_ > 0) receive_();
    }
    void notifyArrival(std::string_view bytes) {
        if (arrival_ && !bytes.empty()) arrival_(bytes);
    }
    void notifyLineChange(SerialLine l) {
        if (lineChange_) lineChange_(l);
    }
    void notifyLost() {
        if (lost_) lost_();
    }

  private:
    int commPort_ = 1;
    std::string settings_ = "9600,N,8,1";
    int rThreshold_ = 0;
    std::function<void()> receive_;
    std::function<void(std::string_view)> arrival_;
    std::function<void(SerialLine)> lineChange_;
    std::function<void()> lost_;
};

}  // namespace ps
