#include "server/idle_prompt.h"

#include <array>

#include "ui/customer_texts.h"

namespace ps {
namespace {

constexpr std::string_view kTypeCode = texts::kCodePrompt;
constexpr std::string_view kTypeCodeTouch = texts::kCodePromptTouch;
constexpr std::string_view kTypeSpace = texts::kSpacePrompt;
constexpr std::string_view kTapCard = texts::kTapTicketPrompt;
constexpr std::string_view kInsertCard = texts::kInsertTicketPrompt;
constexpr std::string_view kDropCard = texts::kDropTicketPrompt;
// Stands for the choice by the entry-card reader and the layout, made at run time.
constexpr std::string_view kByReader = {};

enum Mode { kAdvertKeys, kAdvertTouch, kNoAdvert };
enum Entry { kNoTicketDevice, kTicketModule, kTicketSlot };

// Rows: advert mode with keys, advert mode with touch, no advert mode.
// Columns: no ticket device, ticket module on port 1, ticket slot on port 1.
constexpr std::array<std::array<std::string_view, 3>, 3> kPrompts = {{
    {kTypeCode, kInsertCard, kDropCard},
    {kTypeCodeTouch, kInsertCard, kDropCard},
    {kByReader, kInsertCard, kDropCard},
}};

}  // namespace

std::string_view IdlePromptLine(const Settings& s, bool oboInputVisible) {
    const Mode mode = s.gFlash != 1 ? kNoAdvert : (s.gEnTouch == 0 ? kAdvertKeys : kAdvertTouch);
    Entry entry;
    if (s.gEwtk3000Com == 0 && s.gMF_Coin_M1 == 0) {
        entry = kNoTicketDevice;
    } else if (s.gEwtk3000Com == 1 && s.gMF_Coin_M1 == 0) {
        entry = kTicketModule;
    } else if (s.gEwtk3000Com == 0 && s.gMF_Coin_M1 == 1) {
        entry = kTicketSlot;
    } else {
        return {};
    }
    const std::string_view prompt = kPrompts[mode][entry];
    if (!prompt.empty()) return prompt;
    if (s.gMifareCardReaderCom != 0) return kTapCard;
    return oboInputVisible ? kTypeSpace : kTypeCode;
}

}  // namespace ps
