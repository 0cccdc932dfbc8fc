/*
 * Simulates the authorisation host over TCP: each accepted connection feeds received(), which cuts
 * length-prefixed messages, sorts them by total size into requests, confirms and others, and
 * answers requests only. answer() builds the scripted reply, and sendLater delivers it after its
 * delay to the connection that is newest when the timer fires.
 */
#include "sim/em_auth_host_sim.h"

#include "core/conversions.h"
#include "sim/run_later.h"

namespace ps::sim {

bool EMAuthHost::listen(int port) {
    listener_ = platform_.createTcpListener();
    listener_->onConnectionRequest([this](int id) {
        auto sock = listener_->accept(id);
        if (!sock) return;
        sock->onData([this](std::string bytes) { received(bytes); });
        conns_.push_back(std::move(sock));
        // Bytes left from an earlier connection are dropped so they are not joined to the new
        // connection's messages.
        pending_.clear();
    });
    return listener_->listen(port);
}

void EMAuthHost::close() {
    if (listener_) listener_->close();
    for (auto& c : conns_) c->close();
}

std::string EMAuthHost::Reply(const std::string& code) {
    std::string r(203, '\0');
    // Bytes 0-1 are the big-endian length 201 of the rest; the rest is the pattern (i*13 + 5) &
    // 0xFF, with the flags and code then written over it.
    for (size_t i = 2; i < r.size(); ++i) r[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    r[0] = 0x00;
    r[1] = static_cast<char>(201);
    // The flag bits the sign-on takes from the reply are single binary digits.
    for (auto [at, v] : {std::pair{72, 0x10},
                         {75, 0x00},
                         {78, 0x01},
                         {83, 0x01},
                         {86, 0x00},
                         {197, 0x01},
                         {198, 0x10},
                         {199, 0x11}}) {
        r[static_cast<size_t>(at)] = static_cast<char>(v);
    }
    // The two-character response code sits at bytes 67-68.
    r[67] = code[0];
    r[68] = code[1];
    return r;
}

void EMAuthHost::received(const std::string& bytes) {
    pending_ += bytes;
    while (pending_.size() >= 2) {
        // The 2-byte prefix counts the bytes after it: 01 68 gives 360, a 362-byte request; 00 43
        // gives 67, a 69-byte confirm.
        const size_t rest = static_cast<unsigned char>(pending_[0]) * 256u +
                            static_cast<unsigned char>(pending_[1]);
        if (pending_.size() < rest + 2) return;
        const std::string message = pending_.substr(0, rest + 2);
        pending_.erase(0, rest + 2);
        const char* kind = message.size() == 362  ? "request"
                           : message.size() == 69 ? "confirm"
                                                  : "other";
        if (onMessage_) onMessage_(kind);
        if (message.size() == 362) {
            requests_.push_back(BytesToHex(message));
            answer();
        } else if (message.size() == 69) {
            confirms_.push_back(BytesToHex(message));
        } else {
            others_.push_back(BytesToHex(message));
        }
    }
}

void EMAuthHost::answer() {
    switch (answer_) {
        case Answer::Approved:
            return sendLater(Reply("00"), replyDelayMs_);
        case Answer::Refused:
            return sendLater(Reply("05"), replyDelayMs_);
        case Answer::Short: {
            // Short and Long keep the header in step with their size: 200 for 202 bytes, 202 for
            // 204 bytes.
            std::string r = Reply("00").substr(0, 202);
            r[1] = static_cast<char>(200);
            return sendLater(r, replyDelayMs_);
        }
        case Answer::Long: {
            std::string r = Reply("00") + "X";
            r[1] = static_cast<char>(202);
            return sendLater(r, replyDelayMs_);
        }
        case Answer::Split: {
            const std::string r = Reply("00");
            // The first 90 bytes, then the other 113 bytes 40 ms later.
            sendLater(r.substr(0, 90), replyDelayMs_);
            return sendLater(r.substr(90), replyDelayMs_ + 40);
        }
        case Answer::Silence:
            return;
    }
}

void EMAuthHost::sendLater(std::string bytes, int delayMs) {
    RunLater(platform_.loop(), timers_, "EMAuthHost", delayMs, [this, bytes = std::move(bytes)] {
        // The connection is chosen when the timer fires, so the reply goes to whichever connection
        // is newest then.
        if (!conns_.empty() && conns_.back()) conns_.back()->send(bytes);
    });
}

}  // namespace ps::sim
