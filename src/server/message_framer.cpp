#include "server/message_framer.h"

#include <algorithm>

#include "server/command_table.h"

namespace ps {
namespace {

constexpr std::string_view kEnd = "?OK";
constexpr std::string_view kOk = "OK";

// True when the text from `at` begins a new command: a whole name followed by "?" or by the end
// of what has arrived, or the first letters of a name that reach the end of what has arrived.
bool CommandStartsAt(std::string_view buf, size_t at) {
    const std::string_view rest = buf.substr(at);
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

// A known command holding every field its branch reads, the last of them closed by "?".
bool WholeByFields(std::string_view buf) {
    const size_t q = buf.find('?');
    if (q == std::string_view::npos) return false;
    const CommandRow* row = FindServerCommand(buf.substr(0, q));
    if (!row || row->lastField == kWholeMessage) return false;
    const auto separators = static_cast<int>(std::count(buf.begin(), buf.end(), '?'));
    return separators >= row->lastField + 1;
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

// A known command holding every field its branch reads, the last one perhaps still open.
bool HasAllFields(std::string_view buf) {
    const CommandRow* row = FindServerCommand(buf.substr(0, buf.find('?')));
    if (!row || row->lastField == kWholeMessage) return false;
    return static_cast<int>(std::count(buf.begin(), buf.end(), '?')) >= row->lastField;
}

}  // namespace

std::vector<std::string> MessageFramer::feed(std::string_view bytes) {
    std::vector<std::string> out;
    // A held command that has all its fields ends where an arrival starts with a new command
    // (a bare "CoinCount" followed by the next command).
    if (tail_.empty() && !buf_.empty() && HasAllFields(buf_) && StartsWithWholeName(bytes)) {
        out.push_back(std::move(buf_));
        buf_.clear();
    }
    buf_ += bytes;
    while (!buf_.empty()) {
        if (!tail_.empty()) {
            if (buf_.starts_with(tail_)) {
                buf_.erase(0, tail_.size());
                tail_.clear();
                continue;
            }
            if (tail_.starts_with(buf_)) break;  // more of the "OK" may come
            tail_.clear();
        }
        bool cut = false;
        for (size_t p = buf_.find(kEnd); p != std::string::npos; p = buf_.find(kEnd, p + 1)) {
            const size_t end = p + kEnd.size();
            if (end == buf_.size() || CommandStartsAt(buf_, end)) {
                out.push_back(buf_.substr(0, end));
                buf_.erase(0, end);
                cut = true;
                break;
            }
        }
        if (cut) continue;
        if (WholeByFields(buf_)) {
            const std::string_view last = std::string_view(buf_).substr(buf_.rfind('?') + 1);
            if (last.size() < kOk.size() && kOk.starts_with(last)) tail_ = kOk.substr(last.size());
            out.push_back(std::move(buf_));
            buf_.clear();
            continue;
        }
        break;
    }
    return out;
}

std::optional<std::string> MessageFramer::flush() {
    if (buf_.empty()) return std::nullopt;
    if (!tail_.empty() && tail_.starts_with(buf_)) {
        clear();  // only the start of the "OK" of a message already taken
        return std::nullopt;
    }
    std::string message = std::move(buf_);
    clear();
    return message;
}

}  // namespace ps
