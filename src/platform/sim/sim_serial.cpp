#include "platform/sim/sim_serial.h"

#include <algorithm>
#include <utility>

namespace ps {

class SimSerialPort : public SerialPort {
  public:
    SimSerialPort(SimSerialHub& hub, SimEventLoop& loop) : hub_(hub), loop_(loop) {}
    ~SimSerialPort() override { close(); }

    bool open() override {
        if (device_) return false;  // opening an open port is an error, as on the real control
        SimSerialDevice* d = hub_.device(commPort());
        if (d) ++d->openTries_;
        if (!d || d->failOpen_ || d->port_ || !ParseSerialSettings(settings())) return false;
        device_ = d;
        d->port_ = this;
        d->settings_ = settings();
        ++d->openCount_;
        buffer_.clear();
        foundEmptyAtMs_.reset();
        emptySinceMs_.reset();
        // It looks as it opens, looks wanted or not; a station that reads nothing yet (stalled)
        // finds what waits in the line once it reads.
        if (d->stalled_) return true;
        if (d->kept_.empty()) foundEmptyAtMs_ = emptySinceMs_ = loop_.monotonicMs();
        d->postKept();
        return true;
    }
    void close() override {
        if (!device_) return;
        if (!cut_) device_->port_ = nullptr;
        device_ = nullptr;
    }
    bool isOpen() const override { return device_ != nullptr; }
    bool write(std::string_view bytes) override {
        if (!device_) return false;
        if (cut_) return true;  // the device is no longer behind the port
        device_->writes_.emplace_back(bytes);
        if (hub_.onAnyWrite_) hub_.onAnyWrite_(commPort(), std::string(bytes));
        if (device_->onWrite_) device_->onWrite_(std::string(bytes));
        return true;
    }
    std::string readAll() override {
        std::string bytes = std::exchange(buffer_, {});
        if (!bytes.empty()) nothingWaits();
        return bytes;
    }
    size_t inBufferCount() const override { return buffer_.size(); }
    void clearInput() override {
        if (std::exchange(buffer_, {}).empty()) return;
        nothingWaits();
    }
    std::optional<int64_t> foundEmptyAtMs() const override {
        if (emptySinceMs_) {
            if (auto look = lastLook(*emptySinceMs_, loop_.monotonicMs()))
                return std::max(*look, foundEmptyAtMs_.value_or(*look));
        }
        return foundEmptyAtMs_;
    }
    // What waits in the line (the station busy elsewhere read nothing, or its loop ran nothing
    // meanwhile) is in the port at once: the station reads it now, whatever kept it from reading.
    void takeWaiting() override {
        if (!device_ || cut_) return;
        buffer_ += std::exchange(device_->kept_, {}) + device_->overdue();
    }
    void look() override {
        if (!device_ || cut_ || !buffer_.empty() || !device_->kept_.empty()) return;
        foundEmptyAtMs_ = loop_.monotonicMs();
    }

    void setRts(bool on) override {
        rts_ = on;
        if (device_ && !cut_) {
            device_->rts_ = on;
            device_->rtsHistory_.emplace_back(loop_.monotonicMs(), on);
            if (device_->onRts_) device_->onRts_(on);
        }
    }
    bool rts() const override { return rts_; }
    void setDtr(bool on) override {
        dtr_ = on;
        if (device_ && !cut_) device_->dtr_ = on;
    }
    bool dtr() const override { return dtr_; }
    bool cts() const override { return device_ && device_->cts_; }
    bool dsr() const override { return device_ && device_->dsr_; }
    bool cd() const override { return device_ && device_->cd_; }

    void deliver(const std::string& bytes) {
        stopLooking();
        buffer_ += bytes;
        if (device_ && device_->receiveAfterMs_ >= 0) {
            notifyArrival(bytes);
            std::weak_ptr<int> alive = alive_;
            loop_.scheduleIn(device_->receiveAfterMs_, [this, alive] {
                if (!alive.expired() && device_ && !cut_ && !buffer_.empty()) notifyReceive();
            });
            return;
        }
        notifyReceive();
    }
    // Something waits from now, or the station reads and looks no more (stalled): the looks
    // found nothing up to now (a look due now came first).
    void stopLooking() {
        keepLastLook();
        emptySinceMs_.reset();
    }
    // The looks stop here (the station wants none for now): the last of them is kept.
    void keepLastLook() {
        if (!emptySinceMs_) return;
        if (auto look = lastLook(*emptySinceMs_, loop_.monotonicMs()))
            foundEmptyAtMs_ = std::max(*look, foundEmptyAtMs_.value_or(*look));
    }
    // Nothing waits from now on, and while the station reads, its looks find the line empty.
    void nothingWaits() {
        if (!buffer_.empty() || !device_ || cut_ || device_->stalled_ || !device_->kept_.empty())
            return;
        if (!emptySinceMs_) emptySinceMs_ = loop_.monotonicMs();
    }
    void line(SerialLine l) { notifyLineChange(l); }
    void lost() { notifyLost(); }
    // The port stays open for its station but reaches the device no more, and the device is free
    // for another port.
    void cut() { cut_ = true; }

  private:
    // While looks are wanted, the ports look every kSerialLookMs from the moment they went on:
    // the last look in [from, to].
    std::optional<int64_t> lastLook(int64_t from, int64_t to) const {
        const int64_t origin = hub_.looksFromMs_;
        if (!hub_.looksOn_ || to < origin) return std::nullopt;
        const int64_t look = origin + (to - origin) / kSerialLookMs * kSerialLookMs;
        return look >= from ? std::optional(look) : std::nullopt;
    }

    SimSerialHub& hub_;
    SimEventLoop& loop_;
    SimSerialDevice* device_ = nullptr;
    std::string buffer_;
    std::optional<int64_t> foundEmptyAtMs_;
    // Nothing has waited since then, and the station was reading (nullopt: something waits).
    std::optional<int64_t> emptySinceMs_;
    bool rts_ = false, dtr_ = false;
    bool cut_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

void SimSerialDevice::send(std::string bytes, int64_t delayMs) {
    const std::pair<int64_t, uint64_t> due{loop_.monotonicMs() + std::max<int64_t>(delayMs, 0),
                                           sends_++};
    onTheirWay_.emplace(due, std::move(bytes));
    std::weak_ptr<int> alive = alive_;
    loop_.scheduleIn(delayMs, [this, alive, due] {
        if (!alive.expired()) sendDue(due);
    });
}

void SimSerialDevice::sendDue(std::pair<int64_t, uint64_t> due) {
    const auto it = onTheirWay_.find(due);
    if (it == onTheirWay_.end()) return;
    std::string bytes = std::move(it->second);
    onTheirWay_.erase(it);
    if ((!port_ && keepWhileClosed_) || (port_ && stalled_)) {
        kept_ += bytes;
        return;
    }
    if (!port_) {
        // Nobody listening: the bytes are lost, and counted as lost.
        unheardBytes_ += bytes.size();
        if (onUnheard_) onUnheard_(bytes);
        return;
    }
    // What waited in the line came before these; what else came while the station ran nothing
    // after them. One read takes it all.
    port_->deliver(std::exchange(kept_, {}) + bytes + overdue());
}

std::string SimSerialDevice::overdue() {
    std::string bytes;
    const int64_t now = loop_.monotonicMs();
    while (!onTheirWay_.empty() && onTheirWay_.begin()->first.first < now) {
        bytes += onTheirWay_.begin()->second;
        onTheirWay_.erase(onTheirWay_.begin());
    }
    return bytes;
}

void SimSerialDevice::postLine(SerialLine l) {
    std::weak_ptr<int> alive = alive_;
    loop_.post([this, alive, l] {
        if (!alive.expired() && port_) port_->line(l);
    });
}

void SimSerialDevice::postKept() {
    if (kept_.empty()) return;
    std::weak_ptr<int> alive = alive_;
    loop_.post([this, alive] {
        // A send delivered since may have taken what waited.
        if (alive.expired() || !port_ || kept_.empty()) return;
        port_->deliver(std::exchange(kept_, {}) + overdue());
    });
}

void SimSerialDevice::stallReader(bool stalled) {
    stalled_ = stalled;
    if (!port_) return;
    if (stalled) return port_->stopLooking();
    if (kept_.empty()) return port_->nothingWaits();
    postKept();
}

void SimSerialDevice::sendAfterBusy(std::string bytes, int64_t delayMs, int64_t busyMs) {
    if (busyMs <= 0) return send(std::move(bytes), delayMs);
    std::weak_ptr<int> alive = alive_;
    loop_.scheduleIn(std::max<int64_t>(delayMs - busyMs, 0), [this, alive] {
        if (!alive.expired()) stallReader(true);
    });
    loop_.scheduleIn(delayMs, [this, alive, bytes = std::move(bytes)]() mutable {
        if (alive.expired()) return;
        // They came while the station was busy: waiting in the line as it reads again.
        const bool waiting = port_ && stalled_;
        if (waiting) kept_ += bytes;
        stallReader(false);
        if (!waiting) send(std::move(bytes));
    });
}

void SimSerialDevice::lose() {
    if (!port_) return;
    SimSerialPort* port = port_;
    port->close();
    port->lost();
}

std::string SimSerialDevice::written() const {
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
}

void SimSerialDevice::setCts(bool on) {
    if (cts_ == on) return;
    cts_ = on;
    postLine(SerialLine::Cts);
}
void SimSerialDevice::setDsr(bool on) {
    if (dsr_ == on) return;
    dsr_ = on;
    postLine(SerialLine::Dsr);
}
void SimSerialDevice::setCd(bool on) {
    if (cd_ == on) return;
    cd_ = on;
    postLine(SerialLine::Cd);
}

SimSerialDevice& SimSerialHub::plug(int n) {
    auto& slot = devices_[n];
    if (!slot) slot = std::make_unique<SimSerialDevice>(loop_);
    return *slot;
}

SimSerialDevice* SimSerialHub::device(int n) {
    auto it = devices_.find(n);
    return it == devices_.end() ? nullptr : it->second.get();
}

std::unique_ptr<SerialPort> SimSerialHub::createPort() {
    return std::make_unique<SimSerialPort>(*this, loop_);
}

void SimSerialHub::setLooks(bool on) {
    if (looksOn_ == on) return;
    if (!on) {
        for (auto& [n, d] : devices_) {
            if (d->port_) d->port_->keepLastLook();
        }
    }
    looksOn_ = on;
    looksFromMs_ = loop_.monotonicMs();
}

void SimSerialHub::cutOpenPorts() {
    for (auto& [n, d] : devices_) {
        if (!d->port_) continue;
        d->port_->cut();
        d->port_ = nullptr;
    }
}

}  // namespace ps
