// The idle prompt line by advert mode, touch operation and entry medium.
#include "server/idle_prompt.h"

#include <gtest/gtest.h>

namespace ps {
namespace {

// One row of the table: the advert mode, touch operation, ticket module port, coin-slot card
// setting and card reader port that pick the entry medium, whether the space-number input label is
// showing, and the exact prompt line expected back.
struct PromptCase {
    int flash, touch, module, slot, reader;
    bool oboVisible;
    const char* prompt;
};

TEST(IdlePrompt, FollowsTheTableOfEntryMedia) {
    const PromptCase cases[] = {
        {1, 0, 0, 0, 0, false, "請輸入您要繳費的代碼"},
        {1, 0, 1, 0, 0, false, "請插入您的進場晶片卡"},
        {1, 0, 0, 1, 0, false, "請投入您的進場晶片卡"},
        {1, 1, 0, 0, 0, false, "請輸入您要繳費的代碼(開始輸入請按此處)"},
        {1, 1, 1, 0, 0, false, "請插入您的進場晶片卡"},
        {1, 1, 0, 1, 0, false, "請投入您的進場晶片卡"},
        {0, 0, 0, 0, 4, true, "請感應您的進場晶片"},
        {0, 1, 0, 0, 0, true, "請輸入您要繳費的車位編號"},
        {0, 0, 0, 0, 0, false, "請輸入您要繳費的代碼"},
        {0, 0, 1, 0, 0, false, "請插入您的進場晶片卡"},
        {0, 0, 0, 1, 0, false, "請投入您的進場晶片卡"},
        {1, 0, 2, 0, 0, false, ""},  // a ticket module on another port appends nothing
        {0, 0, 1, 1, 0, false, ""},  // both devices: nothing
        {0, 0, 3, 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        // A fresh Settings for each row, so nothing from the row before carries over; only these
        // five fields change and all others keep their defaults.
        Settings s;
        s.gFlash = static_cast<uint8_t>(c.flash);
        s.gEnTouch = static_cast<uint8_t>(c.touch);
        s.gEwtk3000Com = static_cast<uint8_t>(c.module);
        s.gMF_Coin_M1 = static_cast<int16_t>(c.slot);
        s.gMifareCardReaderCom = static_cast<int16_t>(c.reader);
        // On failure the streamed values print as one run of digits, e.g. "101000" for flash 1,
        // touch 0, module 1, slot 0, reader 0, label hidden, which names the failing row.
        EXPECT_EQ(IdlePromptLine(s, c.oboVisible), c.prompt)
            << c.flash << c.touch << c.module << c.slot << c.reader << c.oboVisible;
    }
}

}  // namespace
}  // namespace ps
