// In-memory TCP for tests: listeners by port, connections that deliver on the virtual clock.
// A simulated peer can refuse (no listener, or a host marked unreachable), drop a connection,
// delay its bytes and split or join what it sends as it likes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sim/sim_event_loop.h"
#include "platform/tcp_socket.h"

namespace ps {

class SimTcpListener;
class SimTcpSocket;

class SimNetwork {
  public:
    explicit SimNetwork(SimEventLoop& loop) : loop_(loop) {}

    std::unique_ptr<TcpSocket> createSocket();
    std::unique_ptr<TcpListener> createListener();

    // Milliseconds each delivery takes.
    void setLatency(int64_t ms) { latencyMs_ = ms; }
    int64_t latency() const { return latencyMs_; }
    // Connections to this host fail as if nothing answered.
    void setUnreachable(const std::string& host, bool unreachable);
    bool isUnreachable(const std::string& host) const { return unreachable_.count(host) > 0; }
    // Connections to this host and port reach the listener on another port, so two peers that
    // listen on one port number on different hosts (the central server and a second host) can
    // live in one network.
    void routeHost(const std::string& host, int port, int listenerPort) {
        routes_[{host, port}] = listenerPort;
    }
    // The system's buffer for this socket's connection fills at the first send `from` picks:
    // the program holds that send and every one after it, as a real socket does whose peer reads
    // nothing, until releaseWrites. A kill (loseUnwritten) or an abort loses what it holds.
    // taken: the bytes of that first send the system still took before it filled (they go out).
    void holdWrites(TcpSocket& sock, std::function<bool(std::string_view)> from, size_t taken = 0);
    void releaseWrites(TcpSocket& sock);
    void loseUnwritten(TcpSocket& sock);
    // What the program holds of its sends on the socket, in order: what a kill now would lose.
    std::string unwritten(TcpSocket& sock) const;
    SimEventLoop& loop() { return loop_; }
    // Called with the bytes a socket sent that reached no one: the other end had closed before
    // they arrived (the link broke as they went, and the sender could not know).
    void onLost(std::function<void(const std::string&)> fn) { onLost_ = std::move(fn); }

  private:
    void lost(const std::string& bytes) {
        if (onLost_) onLost_(bytes);
    }
    std::function<void(const std::string&)> onLost_;
    friend class SimTcpListener;
    friend class SimTcpSocket;
    SimEventLoop& loop_;
    int64_t latencyMs_ = 0;
    std::set<std::string> unreachable_;
    std::map<int, SimTcpListener*> listeners_;
    std::map<std::pair<std::string, int>, int> routes_;
};

}  // namespace ps
