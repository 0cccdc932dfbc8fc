// Story: the framed note validator asks the station for its channel mask (the enquiry byte 05)
// while no payment takes money: a stop was asked (with money paid or after the payment ended with
// money due), the countdown ran out with money due, the hardware test was stopped. The answer is
// a frame like the enable frame, and here it keeps every channel closed: a note fed then is
// refused by the validator, and the last frame the validator hears before the program ends
// closes it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "sim/note_validator_sim.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

const std::string kFramedIni =
    "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=0\nCUN_Param0=0\nCUN_Param1=1\nCUN_Param2=1\n"
    "CUN_Param3=1\nCUN_Param4=1\nCUN_Param5=1\n";

struct FramedSite {
    CashSite site{{.hopper5Fitted = false, .extraIni = kFramedIni, .extraPorts = {8}}};
    sim::FramedValidator validator{site.line(8)};

    // The channel mask of each frame the station wrote from frame `from` on.
    std::vector<int> masksFrom(size_t from) const {
        std::vector<int> out;
        const auto& frames = validator.frames();
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].size() == 8) out.push_back(static_cast<uint8_t>(frames[i][3]));
        return out;
    }
    // The validator asks; the mask of the answer (the last frame written within 100 ms).
    int enquire() {
        const size_t before = validator.frames().size();
        validator.enquire();
        site.advance(100);
        const auto masks = masksFrom(before);
        return masks.empty() ? -1 : masks.back();
    }
    void stop() {
        site.station().state().gQuitProgram = true;
        site.station().Form_Unload();
    }
    bool ended() { return site.st.platform.kiosk().quitRequested(); }
};

// A payment of 300 with a 100 note in it.
void PaymentWithANote(FramedSite& t) {
    t.site.startPay("StartPay?E1?5?停車費?300?0?1?0?0?t");
    t.site.advance(1500);
    ASSERT_EQ(t.validator.mask(), 0x03);  // up to the 200 note for 300 due
    ASSERT_TRUE(t.validator.insert(100));
    t.site.advance(2000);
    ASSERT_EQ(t.site.label("Lab_Pay").caption(), "100");
}

struct EnquiryCase {
    const char* story;
    // Brings the station to the moment; stops it unless `stopAfter`.
    std::function<void(FramedSite&)> setUp;
    // The enquiry comes before the stop (the countdown's end alone takes the money off).
    bool stopAfter;
};

TEST(NoteEnquiryStory, AnEnquiryWhileNoPaymentTakesMoneyKeepsTheChannelsClosed) {
    const EnquiryCase cases[] = {
        {"a stop in a payment with money",
         [](FramedSite& t) {
             PaymentWithANote(t);
             t.stop();
         },
         false},
        {"a stop after the payment ended with money due",
         [](FramedSite& t) {
             PaymentWithANote(t);
             t.site.advance(31000);  // the countdown runs out
             ASSERT_FALSE(t.site.cash().Timer2().enabled());
             t.stop();
         },
         false},
        {"the countdown over with money due",
         [](FramedSite& t) {
             PaymentWithANote(t);
             for (int i = 0; i < 400 && t.site.cash().Timer2().enabled(); ++i) t.site.advance(100);
             ASSERT_FALSE(t.site.cash().Timer2().enabled());
             ASSERT_NE(t.site.label("Lab_NeedPay2").caption(), "");
         },
         true},
        {"a stop in the hardware test",
         [](FramedSite& t) {
             t.site.cash().StartHardwareTest();
             t.site.advance(1000);  // its first seconds open every channel
             ASSERT_EQ(t.validator.mask(), 0x1F);
             t.stop();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        FramedSite t;
        c.setUp(t);
        if (HasFatalFailure()) return;
        const size_t from = t.validator.frames().size();
        EXPECT_EQ(t.enquire(), 0x00);
        if (c.stopAfter) t.stop();
        t.site.advance(900);
        // A second enquiry, and a note fed a second into the stop: refused at the validator.
        EXPECT_EQ(t.enquire(), 0x00);
        EXPECT_FALSE(t.validator.insert(100));
        for (int i = 0; i < 600 && !t.ended(); ++i) t.site.advance(100);
        EXPECT_TRUE(t.ended());
        const std::vector<int> masks = t.masksFrom(from);
        ASSERT_FALSE(masks.empty());
        EXPECT_EQ(masks.back(), 0x00) << "the validator's last frame opens it";
        EXPECT_EQ(t.site.errorLog().find("stacked while no payment is open"), std::string::npos);
    }
}

// An enquiry while the payment takes money is answered with the mask of the amount due, and that
// answer switches the validator on as the enable frame does: the offs that look for a device left
// on (a stop's, the exit's) count it.
TEST(NoteEnquiryStory, AnOpenAnswerCountsAsTheValidatorOn) {
    FramedSite t;
    auto& site = t.site;
    site.startPay("StartPay?E2?5?停車費?300?0?1?0?0?t");
    site.advance(1500);
    ASSERT_EQ(t.validator.mask(), 0x03);
    // Every group told off while the payment goes on (a Taiwan Pay order beside the cash tells
    // the note validator off so).
    for (auto send : {&Cash::SendCom, &Cash::SendCom2, &Cash::SendCom3})
        (site.cash().*send)(kAcceptOff);
    ASSERT_EQ(t.validator.mask(), 0x00);
    ASSERT_FALSE(site.cash().MoneyTakerOn());
    EXPECT_EQ(t.enquire(), 0x03);
    EXPECT_TRUE(site.cash().MoneyTakerOn());
}

}  // namespace
}  // namespace ps::test
