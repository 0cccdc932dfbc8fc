// The NRI coin validator behind its vendor library (the platform's coin-machine library): the
// library's switch call, the tube counts, the credit of the coins it reports to the main window,
// and those coins on disk from the library's own call until the payment's journal holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cash/nri_coin_journal.h"
#include "platform/kiosk.h"

namespace ps {

class Station;

class NriCoinValidator {
  public:
    explicit NriCoinValidator(Station& station);
    ~NriCoinValidator();
    NriCoinValidator(const NriCoinValidator&) = delete;
    NriCoinValidator& operator=(const NriCoinValidator&) = delete;

    // The journal's name for the validator's coins, as a coin line's for its bytes.
    static constexpr std::string_view kLine = "NRI";
    // The library reports a coin as this message with wParam 17, lParam its cents.
    static constexpr uint32_t kCoinMessage = 256;
    static constexpr int32_t kCoinParam = 17;

    // The library's one switch: on (0, 0, 1, 0), off (0, 1, 1, 0), tube count (6, 8, n, 0),
    // payout (1, 0, cents, 0). 0 is success for on and off. Once the library is closed nothing
    // calls it: -1.
    int32_t setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d);
    // Reads the tube counts into gCoinTube and the coin-tube captions.
    void NRI_GetCoinCount();
    // Every coin the library posts goes on disk inside its call, from now on (before it starts).
    void KeepPostedCoins();
    // The library's close at the exit; nothing calls it after.
    void Close();
    bool closed() const { return closed_; }
    // The last switch call that took was an on (a payment, the hardware test, a refill).
    bool toldOn() const { return toldOn_; }

    // A coin message the window procedure took: handled by `handle` (its credit, or its record as
    // a coin after acceptance off) once the payment's journal holds it, its record here marked
    // in between, so a kill at any point finds it in one of the two, never both and never none.
    void Take(const WindowMessage& msg, const std::function<void()>& handle);
    // A coin message the window procedure let pass (the settings screen's refill): its record
    // goes.
    void Drop(const WindowMessage& msg);
    // At the start: the coins a stopped station's library posted and that station never took go
    // into the payment's journal, handed to the live path with the lines' bytes.
    void HandOverCoinsLeft();
    // The coins of the journal's bytes, each handled by `handle(cents, afterOff)` as the window
    // procedure handles one; the journal keeps those still to come after each. afterOff: the
    // coin lies in [afterOff.first, afterOff.second) of the bytes, posted after the payment's off.
    void Replay(const std::string& bytes, std::pair<size_t, size_t> afterOff,
                const std::function<void(int32_t, bool)>& handle);

  private:
    Station& station_;
    NriCoinJournal journal_;
    bool keeping_ = false;
    std::vector<uint64_t> markAfterReplay_;  // handed over with no journal to hold them
    bool closed_ = false;
    bool toldOn_ = false;
};

}  // namespace ps
