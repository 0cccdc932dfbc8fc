/*
 * Reads the tax number, address and telephone of one BillMode section of the site's ini file,
 * listing the keys that section lacks.
 */
#include "printing/receipt_company.h"

#include <array>

#include "core/ini_file.h"

namespace ps {

namespace {

// What the ini reader answers for a missing file, section or key.
constexpr std::string_view kMissing = "ERROR";

// Pairs each key with the field it fills, so one loop reads all three.
struct CompanyKey {
    std::string_view key;
    std::string ReceiptCompany::*value;
};
constexpr std::array<CompanyKey, 3> kKeys{{
    {"TaxNumber", &ReceiptCompany::taxNumber},
    {"Address", &ReceiptCompany::address},
    {"Tel", &ReceiptCompany::tel},
}};

}  // namespace

ReceiptCompany ReadReceiptCompany(const std::filesystem::path& file, int billMode) {
    ReceiptCompany company;
    std::error_code ec;
    // A missing file leaves every field empty and nothing listed as lacking; the error code keeps
    // the check from throwing.
    company.fileFound = std::filesystem::is_regular_file(file, ec);
    if (!company.fileFound) return company;
    const IniFile ini(file);
    const std::string section = "BillMode" + std::to_string(billMode);
    for (const CompanyKey& k : kKeys) {
        std::string value = ini.ReadIni(section, k.key);
        // A key answered "ERROR" is stored empty and listed as lacking.
        if (value == kMissing) {
            company.lacking.emplace_back(k.key);
            value.clear();
        }
        company.*k.value = std::move(value);
    }
    return company;
}

}  // namespace ps
