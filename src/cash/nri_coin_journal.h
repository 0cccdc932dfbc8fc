// The NRI validator's coins as its library posts them (file NriCoins of the program folder): each
// coin on disk inside the library's own call, before the call returns, whatever thread makes it.
// The library counts a coin before it posts it, and the post only queues it for the loop: a
// station killed before the loop takes the message would otherwise lose a coin the validator
// took. The loop marks a coin taken once the payment's journal (PayOpen) holds it; a start hands
// over only the coins never marked, once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

class NriCoinJournal {
  public:
    struct Coin {
        uint64_t id = 0;
        int32_t cents = 0;
        bool operator==(const Coin&) const = default;
    };

    explicit NriCoinJournal(std::filesystem::path file);
    ~NriCoinJournal();
    NriCoinJournal(const NriCoinJournal&) = delete;
    NriCoinJournal& operator=(const NriCoinJournal&) = delete;

    // Any thread: the coin written and synced; its number, 0 when the disk did not take it.
    // Touches nothing but the file and this object.
    uint64_t keep(int32_t cents);
    // The loop: the coin is in the payment's journal (or was handled where no journal could take
    // it). Once no coin is left unmarked the file is emptied.
    void taken(uint64_t id);
    // The loop, at the start before the library starts: the coins a stopped station's library
    // posted and the stopped station never took, in the order they came; what went wrong
    // reading the file, for the log (empty when nothing did).
    std::vector<Coin> left(std::string& trouble);

    // The text of a coin as the payment's journal keeps it, and the coins of such text.
    static std::string CoinText(const Coin& c);
    static std::vector<Coin> CoinsOf(std::string_view text);

  private:
    void loadLocked();
    bool openLocked();
    bool appendLocked(const std::string& record);

    std::filesystem::path file_;
    std::mutex mutex_;
    int fd_ = -1;
    uint64_t end_ = 0;
    uint64_t next_ = 0;
    bool read_ = false;
    std::set<uint64_t> open_;  // kept and not yet taken
    std::vector<Coin> found_;  // left by a stopped station, until left() takes them
    std::string trouble_;
};

}  // namespace ps
