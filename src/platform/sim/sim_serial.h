// In-memory serial lines. The station opens a SimSerialPort by COM number; the far end of each
// plugged line (SimSerialDevice) is driven by a device simulator or a test: bytes in any grouping,
// modem lines, an open that fails. Deliveries run on the virtual clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/sim/sim_event_loop.h"

namespace ps {

class SimSerialPort;

class SimSerialDevice {
  public:
    explicit SimSerialDevice(SimEventLoop& loop) : loop_(loop) {}

    // Bytes from the device to the station, delivered after delayMs as one receive event.
    void send(std::string bytes, int64_t delayMs = 0);
    // What the station wrote, every write kept apart.
    const std::vector<std::string>& writes() const { return writes_; }
    std::string written() const;
    void clearWrites() { writes_.clear(); }
    // Called for every write of the station, so a simulator can answer.
    void onWrite(std::function<void(const std::string&)> fn) { onWrite_ = std::move(fn); }

    void setCts(bool on);
    void setDsr(bool on);
    void setCd(bool on);
    bool cts() const { return cts_; }
    bool dsr() const { return dsr_; }
    bool cd() const { return cd_; }
    bool rts() const { return rts_; }
    bool dtr() const { return dtr_; }
    // Bytes the device sent while no port had its line open (a station dead or not yet
    // started, or one that closed the line): they reach nobody. Each such send is passed on.
    void onUnheard(std::function<void(const std::string&)> fn) { onUnheard_ = std::move(fn); }
    size_t unheardBytes() const { return unheardBytes_; }
    // Instead, they wait in the line, as a pseudo-terminal keeps them, and the next port that
    // opens it reads them all in its first read (once it reads: not while its reader is stalled).
    void keepWhileClosed(bool keep) { keepWhileClosed_ = keep; }
    // Bytes the device sent before now, waiting in the line for the next port that opens it.
    void queueWhileClosed(std::string bytes) {
        keepWhileClosed_ = true;
        if (port_) return send(std::move(bytes));
        kept_ += bytes;
    }
    // The station holds the line open but reads nothing (the system stopped it for a while):
    // what the device sends meanwhile waits in the line, and reaches the port in one read once
    // it reads again.
    void stallReader(bool stalled);
    // The station is busy elsewhere for busyMs before delayMs: it neither reads nor looks at the
    // line, and the bytes sent at delayMs reach it in one read as it reads again.
    void sendAfterBusy(std::string bytes, int64_t delayMs, int64_t busyMs);
    // The system hands each read to the port (the port's arrival hook) as it comes, and the
    // station's receive event for it follows receiveAfterMs later, behind what is due meanwhile,
    // as on a real port whose receive event waits its turn of the loop. Off (-1) by default: the
    // bytes reach the port with their receive event alone.
    void handOverBeforeReceive(int64_t receiveAfterMs) { receiveAfterMs_ = receiveAfterMs; }
    // Called for every RTS setting of the station, so a simulator can move (the ticket slot).
    void onRts(std::function<void(bool)> fn) { onRts_ = std::move(fn); }
    // Every change of RTS made by the station, with the virtual time it happened.
    const std::vector<std::pair<int64_t, bool>>& rtsHistory() const { return rtsHistory_; }

    bool isOpen() const { return port_ != nullptr; }
    const std::string& settings() const { return settings_; }
    int openCount() const { return openCount_; }
    // Every open of a port on this line, also those that failed.
    int openTries() const { return openTries_; }
    void setFailOpen(bool fail) { failOpen_ = fail; }
    // The device goes away (a USB adapter pulled): the station's port is closed under it, as the
    // real platform closes a port whose device is lost, and the port says it is lost. It can be
    // opened again unless setFailOpen keeps the device away.
    void lose();
    // The virtual clock the line delivers on (the device simulators time their answers by it).
    SimEventLoop& loop() { return loop_; }

  private:
    friend class SimSerialPort;
    friend class SimSerialHub;
    void postLine(SerialLine l);
    void postKept();
    // Hands the send due at `due` to the line, unless a read took it already.
    void sendDue(std::pair<int64_t, uint64_t> due);
    // What the device sent before now that its own event has not yet handed on: the station ran
    // nothing meanwhile (its loop was stalled), and the system keeps it all for the port's next
    // read, as it keeps the bytes that waited in the line.
    std::string overdue();
    SimEventLoop& loop_;
    SimSerialPort* port_ = nullptr;
    std::vector<std::string> writes_;
    std::function<void(const std::string&)> onWrite_;
    std::function<void(bool)> onRts_;
    std::function<void(const std::string&)> onUnheard_;
    size_t unheardBytes_ = 0;
    bool keepWhileClosed_ = false;
    int64_t receiveAfterMs_ = -1;
    bool stalled_ = false;
    std::string kept_;
    // Sends on their way, by when they are due and in the order they were made.
    std::map<std::pair<int64_t, uint64_t>, std::string> onTheirWay_;
    uint64_t sends_ = 0;
    std::vector<std::pair<int64_t, bool>> rtsHistory_;
    std::string settings_;
    bool cts_ = false, dsr_ = false, cd_ = false, rts_ = false, dtr_ = false;
    bool failOpen_ = false;
    int openCount_ = 0;
    int openTries_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class SimSerialHub {
  public:
    explicit SimSerialHub(SimEventLoop& loop) : loop_(loop) {}
    // Puts a device on COM n; a port with nothing plugged fails to open.
    SimSerialDevice& plug(int n);
    SimSerialDevice* device(int n);
    std::unique_ptr<SerialPort> createPort();
    // A killed station: the ports it holds open carry nothing more either way, and the devices
    // are free for the ports of the next one.
    void cutOpenPorts();
    // The open ports look whether anything waits unread only while this is on: at once, then
    // every kSerialLookMs from then (Platform::setSerialLooks). Off at first.
    void setLooks(bool on);
    bool looks() const { return looksOn_; }
    // Called for every write of the station on any line, with the line's COM number, in the
    // order the station wrote: what several devices were told, and in which order.
    void onAnyWrite(std::function<void(int, const std::string&)> fn) {
        onAnyWrite_ = std::move(fn);
    }

  private:
    friend class SimSerialPort;
    SimEventLoop& loop_;
    std::map<int, std::unique_ptr<SimSerialDevice>> devices_;
    std::function<void(int, const std::string&)> onAnyWrite_;
    bool looksOn_ = false;
    int64_t looksFromMs_ = 0;  // when they last went on
};

}  // namespace ps
