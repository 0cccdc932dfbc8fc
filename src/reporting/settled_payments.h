// The count of the payments this station opened and settled, kept beside the open payment's
// journal: each payment's journal records carry its number, and PaySettled the number of the
// last payment settled. A journal that comes back under the name PayOpen after its payment was
// settled (renamed away and back by another user of a folder others may write, or a copy put
// back) is known by its number at or below the last settled: it is never taken back, reported or
// paid again. A journal written before payments were numbered carries none, and is taken as ever.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ps {

class ProgramFolder;
struct OpenPayment;

class SettledPayments {
  public:
    SettledPayments(std::filesystem::path file, const ProgramFolder* in)
        : file_(std::move(file)), in_(in) {}

    // The number of the last payment settled; 0 when none is known (no file, or one that is not
    // the station's own record: why() says what it was).
    uint64_t last() const;
    const std::string& why() const {
        last();
        return why_;
    }
    // The number the next payment opened carries: past every number settled or seen.
    uint64_t next();
    // A journal read or written carries this number: no later payment takes it again.
    void seen(uint64_t number);
    // The payment's journal is one the station settled before: its number is at or below the
    // last settled, and it is not itself the record of a settled payment (which the start
    // settles as it stands, the late coins it carries with it).
    bool before(const OpenPayment& p) const;
    // The payment of this number is settled: on the disk (written beside, synced, renamed into
    // place) before this returns true. A number at or below the last settled is on the disk
    // already. lateCoins: whose coins an acceptor told off may still have on their way, and since
    // when (OpenPaymentFile's words), kept with the number for a start that reads them.
    bool settle(uint64_t number, const std::string& lateCoins = {});
    // The same words written with the last number settled, before the payment's journal is
    // emptied: a kill between the two finds them all the same.
    bool keepLateCoins(const std::string& lateCoins);
    // What the last settle kept of them; empty when none.
    const std::string& lateCoins() const {
        last();
        return late_;
    }
    const std::filesystem::path& file() const { return file_; }

  private:
    bool write(uint64_t number, const std::string& lateCoins);
    std::filesystem::path file_;
    const ProgramFolder* in_ = nullptr;
    mutable bool loaded_ = false;
    mutable uint64_t last_ = 0;
    mutable std::string why_;
    mutable std::string late_;
    uint64_t seen_ = 0;
};

}  // namespace ps
