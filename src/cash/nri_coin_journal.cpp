#include "cash/nri_coin_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <random>
#include <system_error>
#include <utility>

#include "core/file_sync.h"
#include "core/journal_record.h"
#include "core/regular_file.h"

namespace ps {
namespace {

constexpr std::string_view kCoinEvent = "coin";
constexpr std::string_view kTakenEvent = "taken";
// Far more than a validator posts between two starts; a larger file is no journal of ours.
constexpr size_t kMaxFileBytes = 4 << 20;

std::string Hex16(uint64_t v) {
    return CrcHex(static_cast<uint32_t>(v >> 32)) + CrcHex(static_cast<uint32_t>(v));
}

std::optional<uint64_t> ParseHex16(std::string_view s) {
    uint64_t v = 0;
    if (s.size() != 16) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<int32_t> ParseCents(std::string_view s) {
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Numbers of one start never meet those of another: a start that found the file emptied begins
// anywhere, and the payment's journal may still hold a coin of the start before.
uint64_t FirstNumber() {
    std::random_device rd;
    const uint64_t n = (uint64_t{rd()} << 32) ^ rd();
    return n == 0 ? 1 : n;
}

}  // namespace

NriCoinJournal::NriCoinJournal(std::filesystem::path file)
    : file_(std::move(file)), next_(FirstNumber()) {}

NriCoinJournal::~NriCoinJournal() {
    if (fd_ >= 0) ::close(fd_);
}

std::string NriCoinJournal::CoinText(const Coin& c) {
    return Hex16(c.id) + ":" + std::to_string(c.cents) + ";";
}

std::vector<NriCoinJournal::Coin> NriCoinJournal::CoinsOf(std::string_view text) {
    std::vector<Coin> coins;
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view one = text.substr(0, end);
        const size_t colon = one.find(':');
        const auto id = ParseHex16(one.substr(0, colon));
        const auto cents =
            colon == std::string_view::npos ? std::nullopt : ParseCents(one.substr(colon + 1));
        if (id && cents) coins.push_back({*id, *cents});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return coins;
}

std::vector<NriCoinJournal::Coin> NriCoinJournal::left(std::string& trouble) {
    std::lock_guard lock(mutex_);
    if (!read_) loadLocked();
    trouble = std::exchange(trouble_, {});
    return std::exchange(found_, {});
}

void NriCoinJournal::loadLocked() {
    read_ = true;
    std::vector<Coin>& coins = found_;
    std::string& trouble = trouble_;
    const ReadRegular r = ReadMoneyFile(file_, kMaxFileBytes);
    if (!r.bytes) {
        if (r.error == ENOENT) return;
        // Not ours to read (another user's, a link, too large): kept aside for the operator, and
        // the coins go to a file of our own.
        const auto aside = FreeName(file_.string() + ".bad");
        const bool moved = !aside.empty() && MoveAside(nullptr, file_, aside, "NriCoins");
        trouble = file_.filename().string() + " not read (" + r.why + ")" +
                  (moved ? ", moved to " + aside.filename().string()
                         : std::string(", could not be moved aside"));
        return;
    }
    const std::string& bytes = *r.bytes;
    size_t at = 0;
    while (const auto rec = JournalRecordAt(bytes, at)) {
        at += rec->size;
        const size_t q = rec->line.find('?');
        const auto id = ParseHex16(rec->line.substr(0, q));
        if (!id) continue;
        if (rec->event == kCoinEvent && q != std::string_view::npos) {
            if (const auto cents = ParseCents(rec->line.substr(q + 1)))
                coins.push_back({*id, *cents});
        } else if (rec->event == kTakenEvent) {
            std::erase_if(coins, [&](const Coin& c) { return c.id == *id; });
        }
    }
    // A record a cut tore at the end was never acted on: it goes, and the next one follows the
    // whole ones.
    if (at < bytes.size()) {
        trouble = file_.filename().string() + " cut to its whole records at " + std::to_string(at) +
                  " of " + std::to_string(bytes.size()) + " bytes";
    }
    if (openLocked()) {
        if (::ftruncate(fd_, static_cast<off_t>(at)) == 0) {
            end_ = at;
            SyncFileData(fd_);
        }
    }
    for (const Coin& c : coins) open_.insert(c.id);
}

bool NriCoinJournal::openLocked() {
    if (fd_ >= 0) return true;
    const RegularFile f = OpenRegularFile(file_, O_RDWR | O_CREAT, 0644);
    if (f.fd < 0) return false;
    fd_ = f.fd;
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    end_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    return true;
}

bool NriCoinJournal::appendLocked(const std::string& record) {
    if (WriteRefused(file_) || !openLocked()) return false;
    BeforeSync(file_, end_, record);
    if (!WriteDataSynced(fd_, record, end_)) {
        if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return false;
    }
    end_ += record.size();
    return true;
}

uint64_t NriCoinJournal::keep(int32_t cents) {
    std::lock_guard lock(mutex_);
    // What a stopped station left is read before anything follows it.
    if (!read_) loadLocked();
    const uint64_t id = next_++;
    if (next_ == 0) next_ = 1;
    if (!appendLocked(JournalRecordOf(kCoinEvent, Hex16(id) + "?" + std::to_string(cents))))
        return 0;
    open_.insert(id);
    return id;
}

void NriCoinJournal::taken(uint64_t id) {
    std::lock_guard lock(mutex_);
    if (id == 0 || open_.erase(id) == 0) return;
    // Nothing left unmarked: the file is simply empty again.
    if (open_.empty() && fd_ >= 0 && !WriteRefused(file_) && ::ftruncate(fd_, 0) == 0) {
        end_ = 0;
        BeforeSync(file_, 0, {});
        if (SyncFileData(fd_)) return;
    }
    appendLocked(JournalRecordOf(kTakenEvent, Hex16(id)));
}

}  // namespace ps
