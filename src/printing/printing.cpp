#include "printing/printing.h"

#include "core/station.h"

namespace ps {

// Used by payment reporting; filled by the receipt-printing work, harmless until then.
void Printing::PrintCostRec(const std::string&, const std::string&, const std::string&) {}
void Printing::PrintMemberPayRec(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&) {}

}  // namespace ps
