// The receive buffer of one server link. TCP may split one command over several arrivals or join
// several into one; the framer gives back whole messages in order:
// - a message ending in "?OK" is whole when nothing follows it or when a command name (or the
//   start of one, at the end of what has arrived) follows directly;
// - a known command that holds every field its branch reads, the last one closed by "?", is
//   whole at once; a trailing "OK" that may still follow it is dropped when it comes;
// - anything else is held until the link has been quiet for a while (the owner's timer) and is
//   then taken as it stands.
// Works on the bytes as received: "?" is never part of a Big5 or UTF-8 character, so a message
// is decoded only once it is whole. Each byte is looked at a bounded number of times however it
// is cut into arrivals: what was already searched is remembered, not searched again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

class MessageFramer {
  public:
    // Adds an arrival; returns the messages that are whole now, in order.
    std::vector<std::string> feed(std::string_view bytes);
    // The link went quiet: whatever is held, as one message (none when nothing real is held).
    std::optional<std::string> flush();
    bool holding() const { return start_ < buf_.size(); }
    size_t heldBytes() const { return buf_.size() - start_; }
    void clear();

  private:
    std::string_view held() const { return std::string_view(buf_).substr(start_); }
    // Counts the separators of the bytes not yet counted.
    void countNew();
    // Hands out the held bytes up to end (an index into buf_) as one message.
    std::string take(size_t end);

    // The held message starts at start_; the bytes before it are taken and dropped in bulk.
    std::string buf_;
    size_t start_ = 0;
    // Where the search for the next "?OK" goes on: every one before it was looked at and can no
    // longer end a message, since more bytes behind it never make it a command's start.
    size_t scan_ = 0;
    // Separators of the held message: counted up to counted_; the first one's place (npos: none).
    size_t counted_ = 0;
    size_t separators_ = 0;
    size_t firstSeparator_ = std::string::npos;
    // What is still missing of an "OK" after a message that was taken before its end.
    std::string tail_;
};

}  // namespace ps
