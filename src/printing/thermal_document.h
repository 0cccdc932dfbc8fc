// A text document on the e-invoice printer as a table: each line a fixed text, optionally
// followed by one of the document's values, with its feed count and cut flag.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/einvoice_printer.h"

namespace ps {

struct ThermalLine {
    std::string_view text;
    int value = -1;  // index into the document's values; -1 for none
    int16_t feed = 1;
    int16_t cut = 0;
};

// Prints the lines in order; a missing component prints nothing.
inline void PrintThermalLines(EInvoicePrinter* printer, int16_t port,
                              std::span<const ThermalLine> lines,
                              std::span<const std::string> values) {
    if (!printer) return;
    for (const ThermalLine& l : lines) {
        std::string text(l.text);
        if (l.value >= 0 && static_cast<size_t>(l.value) < values.size())
            text += values[static_cast<size_t>(l.value)];
        printer->ElcInvText(port, l.feed, l.cut, text);
    }
}

}  // namespace ps
