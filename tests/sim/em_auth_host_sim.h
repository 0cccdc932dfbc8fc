// The simulated EasyCard authorisation host: it takes the station's request and confirm on its
// port (each message with its 2-byte length in front, in any grouping) and answers the request by
// script: approved ("00"), refused ("05"), a reply of 202 or 204 bytes, an approved reply split
// over two arrivals, or nothing at all.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ps::sim {

class EMAuthHost {
  public:
    enum class Answer { Approved, Refused, Short, Long, Split, Silence };
    static constexpr int kPort = 8348;

    explicit EMAuthHost(Platform& platform) : platform_(platform) {}
    bool listen(int port = kPort);
    void close();
    void setAnswer(Answer a) { answer_ = a; }
    void setReplyDelay(int ms) { replyDelayMs_ = ms; }

    // The 203-byte reply with this response code (two ASCII characters), as bytes.
    static std::string Reply(const std::string& code);

    // What the station sent, as hex text.
    const std::vector<std::string>& requests() const { return requests_; }
    const std::vector<std::string>& confirms() const { return confirms_; }
    // Called with "request", "confirm" or "other" for every message taken.
    void onMessage(std::function<void(const std::string&)> fn) { onMessage_ = std::move(fn); }
    // Messages of any other length.
    const std::vector<std::string>& others() const { return others_; }

  private:
    void received(const std::string& bytes);
    void answer();
    void sendLater(std::string bytes, int delayMs);

    Platform& platform_;
    std::unique_ptr<TcpListener> listener_;
    std::vector<std::unique_ptr<TcpSocket>> conns_;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::string pending_;
    Answer answer_ = Answer::Approved;
    int replyDelayMs_ = 50;
    std::vector<std::string> requests_, confirms_, others_;
    std::function<void(const std::string&)> onMessage_;
};

}  // namespace ps::sim
