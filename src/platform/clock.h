// Local date and time as the station reads it: a plain calendar value with no time zone,
// the way the kiosk's clock shows it. Arithmetic treats it as a naive day count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ps {

struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    // Days since 1970-01-01 of the calendar date (negative before it).
    int64_t daysSinceEpoch() const;
    // Milliseconds since 1970-01-01 00:00:00 of this naive local value.
    int64_t epochMs() const;
    static DateTime fromEpochMs(int64_t ms);

    DateTime plusMs(int64_t ms) const { return fromEpochMs(epochMs() + ms); }
    DateTime plusSeconds(int64_t s) const { return plusMs(s * 1000); }
    double secondsSinceMidnight() const;
    int dayOfWeek() const;  // 0 = Sunday

    // Layout with the tokens yyyy yy MM dd HH mm ss; other characters are copied.
    std::string format(std::string_view layout) const;

    auto operator<=>(const DateTime& o) const { return epochMs() <=> o.epochMs(); }
    bool operator==(const DateTime& o) const { return epochMs() == o.epochMs(); }
};

// A reading of the clock that runs from the machine's start and never jumps (a wall clock set
// forward or back, a time-server correction; a suspend still counts), with the id of that start.
// Two readings of one start give the time between them; readings of two starts give nothing.
struct BootTime {
    std::string bootId;  // empty when the machine gives none: the reading then tells nothing
    int64_t ms = 0;
    // Milliseconds from `earlier` to this reading; nullopt when they are not of one start.
    std::optional<int64_t> since(const BootTime& earlier) const {
        if (bootId.empty() || bootId != earlier.bootId || ms < earlier.ms) return std::nullopt;
        return ms - earlier.ms;
    }
};
// The machine's: CLOCK_BOOTTIME and the kernel's boot id.
BootTime SystemBootTime();

}  // namespace ps
