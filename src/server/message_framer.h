// The receive buffer of one server link. TCP may split one command over several arrivals or join
// several into one; the framer gives back whole messages in order:
// - a message ending in "?OK" is whole when nothing follows it or when a command name (or the
//   start of one, at the end of what has arrived) follows directly;
// - a known command that holds every field its branch reads, the last one closed by "?", is
//   whole at once; a trailing "OK" that may still follow it is dropped when it comes;
// - anything else is held until the link has been quiet for a while (the owner's timer) and is
//   then taken as it stands.
// Works on the bytes as received: "?" is never part of a Big5 or UTF-8 character, so a message
// is decoded only once it is whole.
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
    bool holding() const { return !buf_.empty(); }
    size_t heldBytes() const { return buf_.size(); }
    void clear() {
        buf_.clear();
        tail_.clear();
    }

  private:
    std::string buf_;
    // What is still missing of an "OK" after a message that was taken before its end.
    std::string tail_;
};

}  // namespace ps
