/*
 * Counts the bytes at the end of one line's journal run that were read after an acceptor's off,
 * and after a later on. It grows those counts as bytes arrive, caps them to a shorter run, and
 * turns them into a range of positions in the run. It also writes them as a record line;
 * ParseAfterOffLine accepts only that exact shape.
 */
#include "reporting/after_off.h"

#include <algorithm>
#include <charconv>

namespace ps {
namespace {

constexpr std::string_view kHead = "PayRaw?";
constexpr std::string_view kOff = "off:";
constexpr std::string_view kEnd = "?OK";
// Far past the bytes a journal holds: a count beyond it is no count of the station's.
constexpr size_t kMostBytes = size_t{1} << 40;

// Reads leading decimal digits and removes them from text, so the caller parses what follows. It
// fails when there are no digits, when the number overflows, or when it is above kMostBytes.
std::optional<size_t> CountAt(std::string_view& text) {
    size_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end == text.data() || n > kMostBytes) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return n;
}

}  // namespace

void AfterOff::Grew(size_t bytes) {
    afterOff += bytes;
    if (afterOn) *afterOn += bytes;
}

AfterOff AfterOff::Within(size_t size) const {
    AfterOff a{std::min(afterOff, size), std::nullopt};
    if (afterOn) a.afterOn = std::min(*afterOn, size);
    return a;
}

std::pair<size_t, size_t> AfterOff::Span(size_t size) const {
    const size_t first = size - std::min(afterOff, size);
    // Example: size 10, afterOff 3, afterOn 1 gives first 7 and second 9, so [7, 9). With no on,
    // second is 10.
    const size_t second = size - std::min(afterOn.value_or(0), size - first);
    return {first, second};
}

std::string AfterOffLine(std::string_view line, const AfterOff& a) {
    std::string text = std::string(kHead) + std::string(line) + "?" + std::string(kOff) +
                       std::to_string(a.afterOff);
    if (a.afterOn) text += ":" + std::to_string(*a.afterOn);
    return text + std::string(kEnd);
}

std::optional<std::pair<std::string, AfterOff>> ParseAfterOffLine(std::string_view text) {
    if (!text.starts_with(kHead) || !text.ends_with(kEnd)) return std::nullopt;
    text.remove_prefix(kHead.size());
    text.remove_suffix(kEnd.size());
    const size_t mark = text.find('?');
    // A '?' at the start would mean an empty line name, which is refused.
    if (mark == 0 || mark == std::string_view::npos) return std::nullopt;
    std::string line(text.substr(0, mark));
    text.remove_prefix(mark + 1);
    if (!text.starts_with(kOff)) return std::nullopt;
    text.remove_prefix(kOff.size());
    AfterOff a;
    const auto off = CountAt(text);
    if (!off) return std::nullopt;
    a.afterOff = *off;
    if (text.starts_with(':')) {
        text.remove_prefix(1);
        a.afterOn = CountAt(text);
        // The on bytes are a subset of the off bytes, so an on count above the off count is
        // refused.
        if (!a.afterOn || *a.afterOn > a.afterOff) return std::nullopt;
    }
    // Anything left after the counts makes the record invalid.
    if (!text.empty()) return std::nullopt;
    return std::pair{std::move(line), a};
}

}  // namespace ps
