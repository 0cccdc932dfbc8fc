/*
 * Converts the station's naive DateTime to and from days and milliseconds since 1970-01-01 with
 * the civil-date routines, formats it through layout tokens, and reads the boot clock together
 * with the kernel's boot id. Comparison, plusMs and fromEpochMs all go through epochMs, so every
 * field takes part in ordering and equality.
 */
#include "platform/clock.h"

#include <time.h>

#include <optional>

#include "core/regular_file.h"

namespace ps {
namespace {

// Howard Hinnant's civil-date algorithms.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so a leap day falls at the end of a
    // counted year; eras are 400-year blocks, with negative years rounded down to the earlier era.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// At least two digits; a value of one digit gets a leading zero.
void appendTwo(std::string& out, int v) {
    // Values from 0 to 99 get exactly two digits, so 7 gives "07"; anything else goes through
    // to_string as it is, so 123 stays "123" and -5 gives "-5".
    if (v >= 0 && v < 100) {
        out += static_cast<char>('0' + v / 10);
        out += static_cast<char>('0' + v % 10);
        return;
    }
    out += std::to_string(v);
}

}  // namespace

int64_t DateTime::daysSinceEpoch() const {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

int64_t DateTime::epochMs() const {
    return ((daysSinceEpoch() * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + millisecond;
}

DateTime DateTime::fromEpochMs(int64_t ms) {
    // Integer division truncates toward zero, so a negative count leaves a negative remainder and
    // one day is borrowed: ms = -1 gives days -1 and rest 86399999, the last millisecond of the
    // day before the epoch.
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    DateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    return t;
}

double DateTime::secondsSinceMidnight() const {
    return hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0;
}

int DateTime::dayOfWeek() const {
    const int64_t d = daysSinceEpoch();
    // Adding 7 keeps a negative remainder from going below zero: d = 0 gives (0 + 7 + 4) % 7 = 4,
    // Thursday, and d = -1 gives 10 % 7 = 3, Wednesday.
    return static_cast<int>(((d % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

// Every log line and the clock label format a time, so this runs often: tokens are told apart
// by their letters, with no string built for each.
std::string DateTime::format(std::string_view layout) const {
    std::string out;
    out.reserve(layout.size() + 2);
    for (size_t i = 0; i < layout.size();) {
        const char c = layout[i];
        const bool pair = i + 1 < layout.size() && layout[i + 1] == c;
        // "yyyy" is tested before pairs so that it is not read as two "yy" tokens; a short year is
        // padded, so 987 gives "0987".
        if (c == 'y' && layout.substr(i, 4) == "yyyy") {
            const std::string y = std::to_string(year);
            if (y.size() < 4) out.append(4 - y.size(), '0');
            out += y;
            i += 4;
            continue;
        }
        if (pair) {
            // A doubled character that is not a token, such as "::", gets no value and is copied
            // one character at a time.
            const std::optional<int> value = c == 'y'   ? year % 100
                                             : c == 'M' ? month
                                             : c == 'd' ? day
                                             : c == 'H' ? hour
                                             : c == 'm' ? minute
                                             : c == 's' ? second
                                                        : std::optional<int>();
            if (value) {
                appendTwo(out, *value);
                i += 2;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

BootTime SystemBootTime() {
    // Read once: the id names this start of the machine and never changes while it runs.
    static const std::string id = [] {
        // A uuid and its line end.
        constexpr size_t kBootIdLimit = 64;
        const auto read = ReadRegularFile("/proc/sys/kernel/random/boot_id", kBootIdLimit);
        // A missing or unreadable file leaves the id empty, and since() then gives nothing for any
        // pair of readings.
        const std::string text = read.bytes.value_or(std::string());
        return text.substr(0, text.find('\n'));
    }();
    timespec ts{};
    // A failed clock read returns an empty BootTime, which since() rejects in the same way.
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return {};
    return {id, static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000};
}

}  // namespace ps
