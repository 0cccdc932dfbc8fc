// The CF7000 changer's replies as they come off its line. The changer gives no frame bytes: a
// reply is known by its lead byte (and for 00 by the byte after it), which fixes its length. The
// line may hand a reply over in pieces or join it with the next one, so bytes are gathered here
// until a reply is whole; bytes that can begin no reply are set aside for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

// The length of a reply that begins with these bytes: 0 when no reply begins so, kLengthOpen
// when the second byte is needed and has not arrived yet.
inline constexpr size_t kCf7000LengthOpen = static_cast<size_t>(-1);
size_t Cf7000ReplyLength(std::string_view start);

// What the station makes of one whole reply (its text in hex digits).
enum class Cf7000Report { Anomaly, AcceptOn, AcceptOff, Deposit, TubeStatus, None };
Cf7000Report ClassifyCf7000Reply(std::string_view hex);

class Cf7000ReplyAssembler {
  public:
    struct Result {
        std::vector<std::string> replies;  // whole replies, in the order received
        std::string dropped;               // bytes that began no reply
    };
    // Takes the bytes of one read.
    Result feed(std::string_view bytes);
    // The line went quiet in the middle of a reply. A two-byte 00 10 is a reply of its own (the
    // changer sends 00 xx replies of two bytes); any other piece completes nothing and is
    // returned in dropped.
    Result flush();
    bool pending() const { return !pending_.empty(); }

  private:
    std::string pending_;
};

}  // namespace ps
