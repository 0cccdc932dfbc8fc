// What the e-invoice printer puts on the proof of an invoice: its texts, the Code39 of period,
// number and random code, and the two QR codes of the published proof layout, whose left one
// carries the seller's encryption field (AES-128 of number and random code under the seller's
// key, in Base64). The picture itself is drawn by the platform; this is the content and the
// ESC/POS raster that carries a picture to the printer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace ps {

struct EInvoiceProof {
    std::string periodText;  // "110年11-12月"
    std::string number;      // "QZ-00000123" as printed
    std::string dateText;    // "2021-12-04 09:05:07"
    std::string randomCode;
    int total = 0;
    std::string seller;
    std::string buyer;    // empty without a buyer
    std::string barcode;  // period, number and random code
    std::string leftQr;   // number, ROC date, random code, amounts, ids, encryption field, items
    std::string rightQr;  // "**" and the items the left one has no room for
};

// A one-bit picture: rows of (width + 7) / 8 bytes, the leftmost dot in the top bit, 1 black.
struct MonoImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows;
    int stride() const { return (width + 7) / 8; }
    bool black(int x, int y) const {
        return (rows[static_cast<size_t>(y * stride() + x / 8)] >> (7 - x % 8) & 1) != 0;
    }
};

// The net amount of a tax-inclusive amount (5 % tax, rounded half up), in whole dollars.
int NetOfTax(int amount);
// The encryption field: 24 Base64 characters; nothing when the key is not 32 hex digits.
std::optional<std::string> ProofEncryptionField(std::string_view keyHex, std::string_view number,
                                                std::string_view randomCode);
// The proof's content; nothing when the key is not usable.
std::optional<EInvoiceProof> MakeEInvoiceProof(const std::string& period, const std::string& number,
                                               const std::string& randomCode,
                                               const std::string& keyHex, const std::string& seller,
                                               const std::string& buyer, int amount,
                                               const DateTime& issued);
// Code39 as bar widths: start, each character and stop, narrow 1 and wide 3 units, a narrow gap
// between characters; true is a bar. Characters Code39 cannot carry are left out.
std::vector<bool> Code39Modules(std::string_view text);
// GS v 0: the picture as one ESC/POS raster image.
std::string EscPosRasterImage(const MonoImage& image);

}  // namespace ps
