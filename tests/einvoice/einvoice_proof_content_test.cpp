// The proof's content: the encryption field, the QR texts, the Code39 bars and the raster bytes.
#include <gtest/gtest.h>

#include "platform/einvoice_proof.h"

namespace ps::test {
namespace {

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

TEST(EInvoiceProofContent, EncryptionFieldAndQrTexts) {
    // AES-128-CBC of number and random code under the key, with the layout's initial vector.
    EXPECT_EQ(ProofEncryptionField(kKey, "QZ24681357", "7391"), "ohw9PVHKRKSDDnz2PnmwZA==");
    for (const char* bad : {"", "0123", "0123456789ABCDEF0123456789ABCDEG"})
        EXPECT_FALSE(ProofEncryptionField(bad, "QZ24681357", "7391")) << bad;

    const auto p = MakeEInvoiceProof("11011", "QZ24681357", "7391", kKey, "24681357", "04595257",
                                     100, DateTime{2021, 12, 4, 9, 5, 7});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->periodText, "110年11-12月");
    EXPECT_EQ(p->number, "QZ-24681357");
    EXPECT_EQ(p->barcode, "11011QZ246813577391");
    EXPECT_EQ(p->leftQr,
              "QZ24681357"
              "1101204"
              "7391"
              "0000005F"
              "00000064"
              "04595257"
              "24681357"
              "ohw9PVHKRKSDDnz2PnmwZA==:**********:1:1:1:停車費:1:100");
    EXPECT_EQ(p->rightQr, "**");
    // Without a buyer the sales amount is the whole amount and the buyer field zeros.
    const auto b2c = MakeEInvoiceProof("11011", "QZ24681357", "7391", kKey, "24681357", "", 30,
                                       DateTime{2021, 12, 4});
    ASSERT_TRUE(b2c);
    EXPECT_EQ(b2c->leftQr.substr(21, 32), "0000001E0000001E0000000024681357");
    EXPECT_FALSE(MakeEInvoiceProof("11011", "QZ24681357", "7391", "", "1", "", 30, {}));
    // No proof of an amount below 0: its QR code would carry it as a huge unsigned number.
    EXPECT_FALSE(MakeEInvoiceProof("11011", "QZ24681357", "7391", kKey, "1", "", -5, {}));
}

TEST(EInvoiceProofContent, ThePeriodPrintsFromTheFirstMonthOfTheTwo) {
    const std::pair<const char*, const char*> cases[] = {
        {"11511", "115年11-12月"}, {"11512", "115年11-12月"}, {"11501", "115年01-02月"},
        {"9912", "115年11-12月"},  // no period of that form: the one of the issue date
        {"1151x", "115年11-12月"},
    };
    for (const auto& [period, text] : cases) {
        const auto p = MakeEInvoiceProof(period, "QZ24681357", "7391", kKey, "24681357", "", 30,
                                         DateTime{2026, 12, 4, 9, 5, 7});
        ASSERT_TRUE(p) << period;
        EXPECT_EQ(p->periodText, text) << period;
    }
}

TEST(EInvoiceProofContent, Code39BarsAndTheRasterCommand) {
    // "*" is narrow bar, wide space, narrow bar, narrow space, wide bar, narrow, wide, narrow,
    // narrow: 1+3+1+1+3+1+3+1+1 = 15 units.
    const auto star = Code39Modules("");
    ASSERT_EQ(star.size(), 15u * 2 + 1);
    EXPECT_EQ(std::vector<bool>(star.begin(), star.begin() + 5),
              (std::vector<bool>{true, false, false, false, true}));
    // Lower case prints as upper case; what Code39 cannot carry is left out.
    EXPECT_EQ(Code39Modules("ab"), Code39Modules("AB"));
    EXPECT_EQ(Code39Modules("A?B"), Code39Modules("AB"));

    MonoImage img;
    img.width = 16;
    img.height = 2;
    img.rows = {0x80, 0x01, 0xFF, 0x00};
    EXPECT_TRUE(img.black(0, 0));
    EXPECT_TRUE(img.black(15, 0));
    EXPECT_FALSE(img.black(1, 0));
    EXPECT_EQ(EscPosRasterImage(img), std::string("\x1D"
                                                  "v0\x00\x02\x00\x02\x00\x80\x01\xFF\x00",
                                                  12));
}

}  // namespace
}  // namespace ps::test
