/*
 * Builds what goes on an e-invoice proof. MakeEInvoiceProof rejects a negative amount and gets the
 * encryption field from ProofEncryptionField, which does AES-128-CBC through OpenSSL EVP and then
 * Base64. It then formats the period, number and date and assembles the bar code and QR texts,
 * using NetOfTax for the sales amount when a buyer is named. Code39Modules expands text into bar
 * and space module widths from the pattern table, and EscPosRasterImage wraps a MonoImage in a GS
 * v 0 header. None of the functions keeps any state between calls.
 */
#include "platform/einvoice_proof.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/conversions.h"

namespace ps {

namespace {

// The initial vector the published proof layout fixes for the encryption field.
constexpr std::string_view kProofIv = "Dt8lyToo17X/XkXaQvihuA==";
// 32 hex digits give the 16 key bytes that AES-128 needs.
constexpr size_t kKeyDigits = 32;

// Code39 patterns: nine elements (bar, space, bar, ...), 1 for wide, as bits from the first.
struct Code39Char {
    char c;
    uint16_t wide;  // nine bits, element 0 in bit 8
};
constexpr Code39Char kCode39[] = {
    {'0', 0b000110100}, {'1', 0b100100001}, {'2', 0b001100001}, {'3', 0b101100000},
    {'4', 0b000110001}, {'5', 0b100110000}, {'6', 0b001110000}, {'7', 0b000100101},
    {'8', 0b100100100}, {'9', 0b001100100}, {'A', 0b100001001}, {'B', 0b001001001},
    {'C', 0b101001000}, {'D', 0b000011001}, {'E', 0b100011000}, {'F', 0b001011000},
    {'G', 0b000001101}, {'H', 0b100001100}, {'I', 0b001001100}, {'J', 0b000011100},
    {'K', 0b100000011}, {'L', 0b001000011}, {'M', 0b101000010}, {'N', 0b000010011},
    {'O', 0b100010010}, {'P', 0b001010010}, {'Q', 0b000000111}, {'R', 0b100000110},
    {'S', 0b001000110}, {'T', 0b000010110}, {'U', 0b110000001}, {'V', 0b011000001},
    {'W', 0b111000000}, {'X', 0b010010001}, {'Y', 0b110010000}, {'Z', 0b011010000},
    {'-', 0b010000101}, {'.', 0b110000100}, {' ', 0b011000100}, {'$', 0b010101000},
    {'/', 0b010100010}, {'+', 0b010001010}, {'%', 0b000101010}, {'*', 0b010010100},
};

// A linear search; null for any character not in the table, lower-case letters included.
const Code39Char* FindCode39(char c) {
    for (const Code39Char& k : kCode39)
        if (k.c == c) return &k;
    return nullptr;
}

// The int is cast to unsigned and printed as eight upper-case hex digits, for example 100 becomes
// "00000064".
std::string Hex8(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

// The buffer is sized at 4 per 3 input bytes, rounded up. EVP_EncodeBlock returns the count it
// wrote, and the resize trims the string to exactly that.
std::string Base64(const unsigned char* data, int n) {
    std::string out(static_cast<size_t>(4 * ((n + 2) / 3)), '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, n);
    out.resize(static_cast<size_t>(len));
    return out;
}

}  // namespace

// amount * 200 / 210 is amount / 1.05, and 105 / 210 adds the 0.5. For 100 this gives 20105 / 210
// = 95, matching 95.238 + 0.5 rounded down.
int NetOfTax(int amount) {
    // amount / 1.05 + 0.5, rounded down, in whole numbers so that no amount is a hair off.
    const int64_t scaled = static_cast<int64_t>(amount) * 200 + 105;
    int64_t net = scaled / 210;
    // Integer division truncates toward zero, so for negative values this step turns it into
    // rounding down. For -1, scaled is -95; -95 / 210 = 0 becomes -1, matching -0.452 rounded
    // down.
    if (scaled % 210 != 0 && scaled < 0) --net;
    return static_cast<int>(net);
}

std::optional<std::string> ProofEncryptionField(std::string_view keyHex, std::string_view number,
                                                std::string_view randomCode) {
    if (keyHex.size() != kKeyDigits) return std::nullopt;
    std::array<unsigned char, 16> key{};
    for (size_t i = 0; i < key.size(); ++i) {
        // A character that is not a hex digit gets a negative value and rejects the whole key.
        const int hi = HexDigitValue(keyHex[2 * i]), lo = HexDigitValue(keyHex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // EVP_DecodeBlock counts padding in its output, so the buffer has room beyond the 16 bytes the
    // cipher reads as its IV.
    std::array<unsigned char, 18> iv{};
    if (EVP_DecodeBlock(iv.data(), reinterpret_cast<const unsigned char*>(kProofIv.data()),
                        static_cast<int>(kProofIv.size())) < 16)
        return std::nullopt;
    const std::string plain = std::string(number) + std::string(randomCode);
    // At most 32 plain bytes plus block padding fit in 64. For example, a 10-character number and
    // a 4-character random code make 14 bytes, one 16-byte block, and 24 Base64 characters.
    std::array<unsigned char, 64> out{};
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return std::nullopt;
    // The chain stops at the first failing step, and the context is freed on either outcome.
    const bool ok =
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) == 1 &&
        plain.size() <= 32 &&
        EVP_EncryptUpdate(ctx, out.data(), &n1,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return Base64(out.data(), n1 + n2);
}

std::optional<EInvoiceProof> MakeEInvoiceProof(const std::string& period, const std::string& number,
                                               const std::string& randomCode,
                                               const std::string& keyHex, const std::string& seller,
                                               const std::string& buyer, int amount,
                                               const DateTime& issued) {
    // An invoice is never for less than nothing: its QR code would carry the amount as a
    // huge unsigned number.
    if (amount < 0) return std::nullopt;
    // The key is checked first, so an unusable key yields nothing before any text is built.
    const auto encryption = ProofEncryptionField(keyHex, number, randomCode);
    if (!encryption) return std::nullopt;
    EInvoiceProof p;
    // The period as sent: the ROC year and a month of the two, printed from the first of them;
    // a period that is not of that form prints the one the invoice was issued in.
    const bool periodDigits =
        period.size() >= 5 && period.size() <= 6 &&
        std::all_of(period.begin(), period.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Defaults to the issue date; the ROC year is the year less 1911, so 2021 gives 110.
    int rocYear = issued.year - 1911, month = issued.month;
    if (periodDigits) {
        // The last two digits are the month and the rest is the year, so "11011" gives year 110
        // and month 11.
        rocYear = std::stoi(period.substr(0, period.size() - 2));
        month = std::stoi(period.substr(period.size() - 2));
    }
    // An even month moves back to the odd first month of its pair: 12 becomes 11, which prints
    // "110年11-12月".
    if (month % 2 == 0) --month;
    char text[64];
    std::snprintf(text, sizeof text, "%d年%02d-%02d月", rocYear, month, month + 1);
    p.periodText = text;
    // A 10-character number is split after its first two characters, so "QZ00000123" becomes
    // "QZ-00000123".
    p.number = number.size() == 10 ? number.substr(0, 2) + "-" + number.substr(2) : number;
    p.dateText = issued.format("yyyy-MM-dd HH:mm:ss");
    p.randomCode = randomCode;
    p.total = amount;
    p.seller = seller;
    p.buyer = buyer;
    p.barcode = period + number + randomCode;
    // Reuses the buffer for the issue date as ROC year, month and day, so 2021-12-04 gives
    // "1101204".
    std::snprintf(text, sizeof text, "%03d%02d%02d", issued.year - 1911, issued.month, issued.day);
    // With a buyer, the sales amount is net of tax; without one it equals the total.
    const int sales = buyer.empty() ? amount : NetOfTax(amount);
    const std::string item = "停車費:1:" + std::to_string(amount);
    // The fields run in this order: number, ROC date, random code, sales and total as eight hex
    // digits, the buyer or eight zeros, the seller, the encryption field, then the fixed text and
    // the single item.
    p.leftQr = number + text + randomCode + Hex8(sales) + Hex8(amount) +
               (buyer.empty() ? std::string("00000000") : buyer) + seller + *encryption +
               ":**********:1:1:1:" + item;
    p.rightQr = "**";
    return p;
}

std::vector<bool> Code39Modules(std::string_view text) {
    std::vector<bool> out;
    auto put = [&](const Code39Char& k) {
        if (!out.empty()) out.push_back(false);  // the gap between characters
        for (int e = 0; e < 9; ++e) {
            // Bit 8 - e holds element e. Even elements are bars (true) and odd ones are spaces; a
            // wide element adds 3 modules and a narrow one adds 1.
            const bool wide = (k.wide >> (8 - e) & 1) != 0;
            out.insert(out.end(), wide ? 3 : 1, e % 2 == 0);
        }
    };
    // '*' is the start and stop character. A '*' inside the text is skipped so that it cannot be
    // read as an early stop.
    put(*FindCode39('*'));
    for (char c : text) {
        // Upper-cased first so that lower-case letters are found; any character still not found is
        // left out.
        const Code39Char* k =
            FindCode39(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (k && k->c != '*') put(*k);
    }
    put(*FindCode39('*'));
    return out;
}

std::string EscPosRasterImage(const MonoImage& image) {
    const int x = image.stride();
    // GS v 0 with mode 0, then the width in bytes and the height in dots, each low byte first. For
    // example, a width of 384 dots gives a stride of 48, sent as 0x30 0x00. The rows are expected
    // to hold stride times height bytes.
    std::string out{0x1D,
                    'v',
                    '0',
                    0,
                    static_cast<char>(x & 0xFF),
                    static_cast<char>(x >> 8 & 0xFF),
                    static_cast<char>(image.height & 0xFF),
                    static_cast<char>(image.height >> 8 & 0xFF)};
    out.append(image.rows.begin(), image.rows.end());
    return out;
}

}  // namespace ps
