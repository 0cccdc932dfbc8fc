#include "platform/sim/sim_tcp.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ps {

// Both ends of one connection; a socket that goes away leaves its side empty.
struct SimPipe {
    SimTcpSocket* side[2] = {nullptr, nullptr};
};

class SimTcpSocket : public TcpSocket {
  public:
    explicit SimTcpSocket(SimNetwork& net) : net_(net) {}
    ~SimTcpSocket() override { detach(); }

    void connect(const std::string& host) override;
    void close() override {
        if (state_ == kSockClosed) return;
        auto pipe = pipe_;
        const int other = 1 - side_;
        detach();
        state_ = kSockClosed;
        if (pipe) {
            net_.loop().scheduleIn(net_.latency(), [pipe, other] {
                if (SimTcpSocket* peer = pipe->side[other]) peer->peerClosed();
            });
        }
    }
    int state() const override { return state_; }
    bool send(std::string_view bytes) override {
        if (state_ != kSockConnected || !pipe_) return false;
        if (!held_.empty() || (holdFrom_ && holdFrom_(bytes))) {
            // The system's buffer is full: the program keeps the bytes, behind what it kept
            // before, for the connection they were sent on. The send that filled it may have
            // handed the system its first bytes.
            holdFrom_ = [](std::string_view) { return true; };
            const size_t taken = std::min(std::exchange(taken_, 0), bytes.size());
            if (taken > 0) deliver(pipe_, 1 - side_, std::string(bytes.substr(0, taken)));
            if (taken < bytes.size())
                held_.push_back({pipe_, 1 - side_, std::string(bytes.substr(taken))});
            return true;
        }
        deliver(pipe_, 1 - side_, std::string(bytes));
        return true;
    }
    long long bytesToWrite() const override {
        long long n = 0;
        for (const Held& h : held_) n += static_cast<long long>(h.bytes.size());
        return n;
    }
    // Nothing runs in the wait: the system takes nothing more while the hold lasts.
    bool waitForWritten(int) override { return held_.empty(); }
    // The peer still reads nothing: a connection made again holds what it is sent as well.
    void abort() override {
        held_.clear();
        close();
    }
    // The system holds no more: what the program held goes out, in order.
    void release() {
        holdFrom_ = nullptr;
        for (Held& h : std::exchange(held_, {})) deliver(h.pipe, h.other, std::move(h.bytes));
    }
    void holdFrom(std::function<bool(std::string_view)> from, size_t taken) {
        holdFrom_ = std::move(from);
        taken_ = taken;
    }
    std::string unwritten() const {
        std::string all;
        for (const Held& h : held_) all += h.bytes;
        return all;
    }
    // The process is gone: what it held never goes out.
    void loseUnwritten() {
        held_.clear();
        holdFrom_ = nullptr;
    }

    void attach(std::shared_ptr<SimPipe> pipe, int side, const std::string& host, int port) {
        pipe_ = std::move(pipe);
        side_ = side;
        pipe_->side[side_] = this;
        setRemoteHost(host);
        setRemotePort(port);
        state_ = kSockConnected;
    }
    void arrive(const std::string& data) {
        if (state_ == kSockConnected) notifyData(data);
    }
    void peerClosed() {
        detach();
        state_ = kSockClosing;  // the peer closed: the socket waits for its own close
        notifyClosed();
    }
    void connectedAs(std::shared_ptr<SimPipe> pipe, const std::string& host, int port) {
        attach(std::move(pipe), 0, host, port);
        notifyConnected();
    }
    void failed(const std::string& why) {
        state_ = kSockError;
        notifyError(why);
    }
    uint64_t attempt() const { return attempt_; }

  private:
    void deliver(const std::shared_ptr<SimPipe>& pipe, int other, std::string data) {
        net_.loop().scheduleIn(net_.latency(), [net = &net_, pipe, other, data = std::move(data)] {
            SimTcpSocket* peer = pipe->side[other];
            if (peer && peer->state_ == kSockConnected) {
                peer->arrive(data);
            } else {
                net->lost(data);
            }
        });
    }
    struct Held {
        std::shared_ptr<SimPipe> pipe;
        int other = 0;
        std::string bytes;
    };
    // What the program holds because the system's buffer is full, and from which send on it
    // holds (null: the system takes everything).
    std::vector<Held> held_;
    std::function<bool(std::string_view)> holdFrom_;
    size_t taken_ = 0;
    void detach() {
        if (pipe_) pipe_->side[side_] = nullptr;
        pipe_.reset();
    }
    SimNetwork& net_;
    std::shared_ptr<SimPipe> pipe_;
    int side_ = 0;
    int state_ = kSockClosed;
    uint64_t attempt_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    friend class SimNetwork;
    friend class SimTcpListener;
};

class SimTcpListener : public TcpListener {
  public:
    explicit SimTcpListener(SimNetwork& net) : net_(net) {}
    ~SimTcpListener() override { close(); }

    bool listen(int port) override {
        close();
        if (net_.listeners_.count(port)) return false;  // address in use
        port_ = port;
        net_.listeners_[port] = this;
        return true;
    }
    void close() override {
        if (port_ < 0) return;
        net_.listeners_.erase(port_);
        port_ = -1;
        pending_.clear();
    }
    bool isListening() const override { return port_ >= 0; }
    std::unique_ptr<TcpSocket> accept(int requestId) override {
        auto it = pending_.find(requestId);
        if (it == pending_.end()) return nullptr;
        auto sock = std::move(it->second);
        pending_.erase(it);
        return sock;
    }

    // A client reached this port: the server side exists at once and buffers nothing before
    // it is accepted (what the client sends first waits in the pipe's schedule).
    void incoming(SimTcpSocket& client, const std::string& clientHost) {
        auto pipe = std::make_shared<SimPipe>();
        auto server = std::make_unique<SimTcpSocket>(net_);
        server->attach(pipe, 1, clientHost, 0);
        const int id = ++nextId_;
        pending_[id] = std::move(server);
        client.connectedAs(pipe, client.remoteHost(), port_);
        notifyConnectionRequest(id);
    }

  private:
    SimNetwork& net_;
    int port_ = -1;
    int nextId_ = 0;
    std::map<int, std::unique_ptr<SimTcpSocket>> pending_;
};

void SimTcpSocket::connect(const std::string& host) {
    detach();
    setRemoteHost(host);
    state_ = kSockConnecting;
    const uint64_t attempt = ++attempt_;
    const int port = remotePort();
    net_.loop().scheduleIn(
        net_.latency(), [this, attempt, host, port, alive = std::weak_ptr<int>(alive_)] {
            if (alive.expired() || attempt != attempt_ || state_ != kSockConnecting) return;
            const auto route = net_.routes_.find({host, port});
            auto it = net_.listeners_.find(route == net_.routes_.end() ? port : route->second);
            if (net_.isUnreachable(host) || it == net_.listeners_.end()) {
                failed("connection refused");
                return;
            }
            it->second->incoming(*this, host);
        });
}

void SimNetwork::holdWrites(TcpSocket& sock, std::function<bool(std::string_view)> from,
                            size_t taken) {
    dynamic_cast<SimTcpSocket&>(sock).holdFrom(std::move(from), taken);
}

void SimNetwork::releaseWrites(TcpSocket& sock) {
    dynamic_cast<SimTcpSocket&>(sock).release();
}

void SimNetwork::loseUnwritten(TcpSocket& sock) {
    dynamic_cast<SimTcpSocket&>(sock).loseUnwritten();
}

std::string SimNetwork::unwritten(TcpSocket& sock) const {
    return dynamic_cast<SimTcpSocket&>(sock).unwritten();
}

void SimNetwork::setUnreachable(const std::string& host, bool unreachable) {
    if (unreachable) {
        unreachable_.insert(host);
    } else {
        unreachable_.erase(host);
    }
}

std::unique_ptr<TcpSocket> SimNetwork::createSocket() {
    return std::make_unique<SimTcpSocket>(*this);
}
std::unique_ptr<TcpListener> SimNetwork::createListener() {
    return std::make_unique<SimTcpListener>(*this);
}

}  // namespace ps
