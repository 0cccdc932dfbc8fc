#include "server/message_framer.h"

#include <algorithm>
#include <array>

#include "server/command_table.h"

namespace ps {
namespace {

constexpr std::string_view kEnd = "?OK";
constexpr std::string_view kOk = "OK";

// True when the text from `at` begins a new command: a whole name followed by "?" or by the end
// of what has arrived, or the first letters of a name that reach the end of what has arrived.
bool CommandStartsAt(std::string_view buf, size_t at) {
    const std::string_view rest = buf.substr(at);
    // Most bytes begin no command name at all: they are told apart at one look.
    static const std::array<bool, 256> kFirst = [] {
        std::array<bool, 256> first{};
        for (const auto& row : ServerCommands()) {
            if (!row.name.empty()) first[static_cast<unsigned char>(row.name[0])] = true;
        }
        return first;
    }();
    if (!rest.empty() && !kFirst[static_cast<unsigned char>(rest[0])]) return false;
    for (const auto& row : ServerCommands()) {
        const std::string_view name = row.name;
        if (rest.size() <= name.size()) {
            if (name.substr(0, rest.size()) == rest) return true;
        } else if (rest.substr(0, name.size()) == name && rest[name.size()] == '?') {
            return true;
        }
    }
    return false;
}

// A whole command name at the start of an arrival: followed by "?" or the arrival's end.
bool StartsWithWholeName(std::string_view bytes) {
    for (const auto& row : ServerCommands()) {
        if (bytes.starts_with(row.name) &&
            (bytes.size() == row.name.size() || bytes[row.name.size()] == '?')) {
            return true;
        }
    }
    return false;
}

}  // namespace

void MessageFramer::clear() {
    buf_.clear();
    tail_.clear();
    start_ = scan_ = counted_ = separators_ = 0;
    firstSeparator_ = std::string::npos;
}

void MessageFramer::countNew() {
    for (size_t i = counted_; i < buf_.size(); ++i) {
        if (buf_[i] != '?') continue;
        if (firstSeparator_ == std::string::npos) firstSeparator_ = i;
        ++separators_;
    }
    counted_ = buf_.size();
}

std::string MessageFramer::take(size_t end) {
    std::string message = buf_.substr(start_, end - start_);
    start_ = end;
    scan_ = std::max(scan_, start_);
    counted_ = std::max(counted_, start_);
    // The separators of the rest: those counted beyond the cut stay, their first is found anew.
    separators_ = 0;
    firstSeparator_ = std::string::npos;
    {
        const std::string_view rest = std::string_view(buf_).substr(start_, counted_ - start_);
        separators_ = static_cast<size_t>(std::count(rest.begin(), rest.end(), '?'));
        if (separators_ > 0) firstSeparator_ = start_ + rest.find('?');
    }
    // Taken bytes are dropped once they are the larger part, so dropping stays in proportion.
    if (start_ == buf_.size() || start_ > buf_.size() / 2) {
        buf_.erase(0, start_);
        scan_ -= start_;
        counted_ -= start_;
        if (firstSeparator_ != std::string::npos) firstSeparator_ -= start_;
        start_ = 0;
    }
    return message;
}

std::vector<std::string> MessageFramer::feed(std::string_view bytes) {
    std::vector<std::string> out;
    auto command = [&]() -> const CommandRow* {
        const size_t q = firstSeparator_ == std::string::npos ? buf_.size() : firstSeparator_;
        const CommandRow* row =
            FindServerCommand(std::string_view(buf_).substr(start_, q - start_));
        return row && row->lastField != kWholeMessage ? row : nullptr;
    };
    // A held command that has all its fields ends where an arrival starts with a new command
    // (a bare "CoinCount" followed by the next command).
    if (tail_.empty() && holding()) {
        countNew();
        const CommandRow* row = command();
        if (row && separators_ >= static_cast<size_t>(row->lastField) &&
            StartsWithWholeName(bytes)) {
            out.push_back(take(buf_.size()));
        }
    }
    buf_ += bytes;
    while (holding()) {
        if (!tail_.empty()) {
            const std::string_view rest = held();
            if (rest.starts_with(tail_)) {
                take(start_ + tail_.size());
                tail_.clear();
                continue;
            }
            if (tail_.starts_with(rest)) break;  // more of the "OK" may come
            tail_.clear();
        }
        bool cut = false;
        // A "?OK" may have begun in the bytes searched last time.
        size_t from = std::max(start_, scan_ >= kEnd.size() - 1 ? scan_ - (kEnd.size() - 1) : 0);
        for (size_t p = buf_.find(kEnd, from); p != std::string::npos; p = buf_.find(kEnd, p + 1)) {
            const size_t end = p + kEnd.size();
            if (end == buf_.size() || CommandStartsAt(buf_, end)) {
                out.push_back(take(end));
                cut = true;
                break;
            }
            scan_ = end;
        }
        if (cut) continue;
        scan_ = std::max(scan_, buf_.size());
        countNew();
        const CommandRow* row = command();
        if (row && separators_ >= static_cast<size_t>(row->lastField) + 1) {
            const std::string_view whole = held();
            const std::string_view last = whole.substr(whole.rfind('?') + 1);
            if (last.size() < kOk.size() && kOk.starts_with(last)) tail_ = kOk.substr(last.size());
            out.push_back(take(buf_.size()));
            continue;
        }
        break;
    }
    return out;
}

std::optional<std::string> MessageFramer::flush() {
    if (!holding()) return std::nullopt;
    if (!tail_.empty() && tail_.starts_with(held())) {
        clear();  // only the start of the "OK" of a message already taken
        return std::nullopt;
    }
    std::string message(held());
    clear();
    return message;
}

}  // namespace ps
