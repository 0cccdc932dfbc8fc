// The seller's own lines of the full receipt's company headers (BillMode 0 and 1): the tax
// number, the street address and the telephone. They belong to the site, not to the program, so
// they come from ReceiptCompany.ini in the program folder (Big5, one section per BillMode).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

inline constexpr std::string_view kReceiptCompanyFile = "ReceiptCompany.ini";

struct ReceiptCompany {
    bool fileFound = false;
    std::string taxNumber;
    std::string address;
    std::string tel;
    // Keys the mode's section does not hold (a key given empty is the site's choice, not lacking).
    std::vector<std::string> lacking;
};

// The lines of one BillMode ([BillMode0] or [BillMode1]) from the file; empty where the file or
// the key is missing.
ReceiptCompany ReadReceiptCompany(const std::filesystem::path& file, int billMode);

}  // namespace ps
