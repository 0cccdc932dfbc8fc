// Where a payment's journal puts an acceptor's off among the bytes its line handed over: the
// bytes read after it are late coins, held to what an acceptor told off has on its way, so a
// start that finds them holds them as the live station does, never credits them whole.
//
// The off goes on disk (one synced record) before it goes out. The journal keeps a line's bytes
// as one run of what still waits to be handled, eaten from its front as reads are handled and
// grown at its end as bytes come: so the bytes after the off are counted from the end, and an on
// after it counts from the end again what came after the on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ps {

struct AfterOff {
    size_t afterOff = 0;            // the last bytes of the line's run read after its off
    std::optional<size_t> afterOn;  // of those, the last read after its next on

    // Bytes read since: each of them after the off (and after the on, once told on).
    void Grew(size_t bytes);
    // The same of a run of size bytes, the bytes handled before it gone.
    AfterOff Within(size_t size) const;
    // [first, second) of a run of size bytes: read after the off and before any on.
    std::pair<size_t, size_t> Span(size_t size) const;
};

// The record's line, among the line's bytes ("PayRaw?MSComm1?off:3?OK", "off:3:1" once told on
// again): a journal read before offs were kept skips it as a line of no bytes it knows.
std::string AfterOffLine(std::string_view line, const AfterOff& a);
std::optional<std::pair<std::string, AfterOff>> ParseAfterOffLine(std::string_view text);

}  // namespace ps
