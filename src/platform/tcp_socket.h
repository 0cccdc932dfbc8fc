// TCP connections as the station's links use them: connect to a host and port, state numbers,
// send, data arrival, close; and a listener that hands out connection requests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ps {

// The socket states the station tests, numbered as its server code expects.
enum SocketState : int {
    kSockClosed = 0,
    kSockOpen = 1,
    kSockListening = 2,
    kSockConnectionPending = 3,
    kSockResolvingHost = 4,
    kSockHostResolved = 5,
    kSockConnecting = 6,
    kSockConnected = 7,
    kSockClosing = 8,
    kSockError = 9,
};

class TcpSocket {
  public:
    virtual ~TcpSocket() = default;

    void setRemotePort(int port) { remotePort_ = port; }
    int remotePort() const { return remotePort_; }
    const std::string& remoteHost() const { return remoteHost_; }

    // Starts connecting; the outcome arrives later as onConnected or onError.
    virtual void connect(const std::string& host) = 0;
    void connect(const std::string& host, int port) {
        setRemotePort(port);
        connect(host);
    }
    virtual void close() = 0;
    virtual int state() const = 0;
    // False when the socket is not connected; nothing is sent then. What the system takes at
    // once is handed to it before send returns: a message counts as sent only once the system
    // holds it, since a kill loses what the program still holds.
    virtual bool send(std::string_view bytes) = 0;
    // Bytes sent and still held by the program: the system's buffer for the connection was full
    // (the peer reads nothing). They go out as the system makes room, or never, if the station
    // is killed first.
    virtual long long bytesToWrite() const = 0;
    // Waits at most ms, running nothing of the station meanwhile, for the system to take what
    // the program holds; true when it holds nothing any more.
    virtual bool waitForWritten(int ms) = 0;
    // Cuts the connection at once: what the program still holds never goes out. Nothing is
    // announced; the state is closed.
    virtual void abort() = 0;

    void onData(std::function<void(std::string)> fn) { data_ = std::move(fn); }
    void onConnected(std::function<void()> fn) { connected_ = std::move(fn); }
    void onClosed(std::function<void()> fn) { closed_ = std::move(fn); }
    void onError(std::function<void(std::string)> fn) { error_ = std::move(fn); }

  protected:
    void setRemoteHost(std::string h) { remoteHost_ = std::move(h); }
    void notifyData(std::string bytes) {
        if (data_) data_(std::move(bytes));
    }
    void notifyConnected() {
        if (connected_) connected_();
    }
    void notifyClosed() {
        if (closed_) closed_();
    }
    void notifyError(std::string what) {
        if (error_) error_(std::move(what));
    }

  private:
    int remotePort_ = 0;
    std::string remoteHost_;
    std::function<void(std::string)> data_;
    std::function<void()> connected_;
    std::function<void()> closed_;
    std::function<void(std::string)> error_;
};

class TcpListener {
  public:
    virtual ~TcpListener() = default;
    virtual bool listen(int port) = 0;
    virtual void close() = 0;
    virtual bool isListening() const = 0;
    // Takes the pending connection with this id; null when it is gone.
    virtual std::unique_ptr<TcpSocket> accept(int requestId) = 0;

    void onConnectionRequest(std::function<void(int)> fn) { request_ = std::move(fn); }

  protected:
    void notifyConnectionRequest(int id) {
        if (request_) request_(id);
    }

  private:
    std::function<void(int)> request_;
};

}  // namespace ps
