// One server command as the dispatcher hands it to the subsystem that owns it: the link it came
// in on, the whole message text and its "?" fields, and the ways a branch replies and fails.
// A branch that reads a field the message lacks, compares a station field that is no number or
// replies on a link that is down fails: the dispatcher writes one error-log line and abandons the
// rest of that message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

class ServerLink;
class TcpSocket;

// The two links that carry the server's command set.
enum class ServerLinkId { Winsock1, Winsock4 };

// A failure inside a branch: number and description for the error log.
class CommandFailure : public std::runtime_error {
  public:
    CommandFailure(int number, const std::string& what)
        : std::runtime_error(what), number_(number) {}
    int number() const { return number_; }

  private:
    int number_;
};

// Error numbers the dispatcher's log lines carry, as the station's handlers have always
// written them.
inline constexpr int kErrFieldMissing = 9;  // subscript out of range
inline constexpr int kErrNotANumber = 13;   // type mismatch
inline constexpr int kErrLinkDown = 40006;  // wrong protocol or connection state

// Splits a message at every "?"; no field is dropped.
std::vector<std::string> SplitFields(std::string_view text);

class ServerCommand {
  public:
    ServerCommand(ServerLink& server, ServerLinkId link, TcpSocket& socket, std::string text);

    ServerLinkId link() const { return link_; }
    bool isCentral() const { return link_ == ServerLinkId::Winsock1; }
    TcpSocket& socket() const { return socket_; }
    // The whole message text as it was decoded.
    const std::string& text() const { return text_; }
    const std::vector<std::string>& fields() const { return fields_; }
    const std::string& name() const { return fields_.front(); }
    // Field i; a failure when the message has no such field.
    const std::string& f(size_t i) const;
    // The station test: field i compared with the station number as numbers ("01" and " 1"
    // are station 1); a failure when the field is no number.
    bool isForStation(size_t i, int16_t machineId) const;

    // A reply sent without a test: a failure when it does not go out.
    void replyAlways(std::string_view text) const;
    // A reply sent only while the link is up; a dropped one goes to the error log.
    void replyIfConnected(std::string_view text) const;

  private:
    ServerLink& server_;
    ServerLinkId link_;
    TcpSocket& socket_;
    std::string text_;
    std::vector<std::string> fields_;
};

}  // namespace ps
