// The settings variables: one per key of Client.ini, named g and the key, filled at start-up and
// by the settings screen's save. Everything else only reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ps {

// LoadSettings fills each field from its key's text, converted by the field's type; text that does
// not convert leaves the field as it was, so these zero defaults stand until a value converts, and
// FormatSetting turns a field back into text.
struct Settings {
    // Text fields take the key's value exactly as read, blanks kept, and never fail to convert.
    std::string gServerIP;
    std::string gParkName;
    // Whole-number fields take a decimal rounded half to even, so "2.5" gives 2 and "3.5" gives 4;
    // a result outside the type, such as 40000 for int16_t, is refused and the old value kept.
    int16_t gShowTime = 0;
    int16_t gConnTime = 0;
    int16_t gStrMin = 0;
    int16_t gStrMax = 0;
    int16_t gCoinTime = 0;
    // Here 0 to 255 convert; "-1" or "256" leave the old value.
    uint8_t gFlash = 0;
    int16_t gCoinCom = 0;
    std::string gPassWord;
    int16_t gPrinterCom = 0;
    uint8_t gOpenPrinter = 0;
    std::string gBtxt;
    uint8_t gEnPic = 0;
    uint8_t gPrintMode = 0;
    uint8_t gBillMode = 0;
    uint8_t gEnVoice = 0;
    int16_t gSetBillTime = 0;
    int16_t gWarningPort = 0;
    int16_t gCardReader = 0;
    uint8_t gDisPhoto = 0;
    int16_t gCoinCom2 = 0;
    int16_t gCoinCom3 = 0;
    int16_t gCoinCom4 = 0;
    uint8_t gEnOpenDoor = 0;
    int16_t gDoorCom = 0;
    uint8_t gOpenPayCoin = 0;
    int16_t gPayCoinCom = 0;
    uint8_t gOpenPayCoin5 = 0;
    int16_t gPayCoinCom5 = 0;
    uint8_t gOpenPaperCoin = 0;
    int16_t gPaperCoinCom = 0;
    uint8_t gEnTouch = 0;
    std::string gSockPort2;
    int16_t gMovieVol = 0;
    std::string gNormalPrinterName;
    uint8_t gUseNormalPrinter = 0;
    uint8_t gUser43M = 0;
    int16_t gCountPayCoinCom = 0;
    int16_t gCountPayCoinCom1 = 0;
    int16_t gCountPayCoinCom2 = 0;
    uint8_t gEnSpeech = 0;
    uint8_t gUseRP420U = 0;
    uint8_t gUseWP530 = 0;
    uint8_t gEnForcePrint = 0;
    uint8_t gUseNewCoin = 0;
    int16_t gNewCoinCom1 = 0;
    int16_t gNCPowerCom1 = 0;
    std::array<uint8_t, 4> gEnChannel1{};
    std::array<int16_t, 4> gChannelMoney1{};
    uint8_t gEnNV200 = 0;
    int16_t gNV200Port = 0;
    int16_t gC310com = 0;
    uint8_t gEnDiscountOnce = 0;
    uint8_t gEnAutoLockDiscountCard = 0;
    uint8_t gEnCoinLockCard = 0;
    uint8_t gEnC310_Prohibit = 0;
    std::array<std::string, 4> gBillData{};
    // A bool reads True or False in any letter case, or any number with nonzero meaning true
    // ("0.5" is true); FormatSetting writes it back as 1 or 0.
    bool gIsICTPaper = false;
    std::array<bool, 6> gCUN_Param{};
    uint8_t gEnCF7000 = 0;
    int16_t gCF7000Com = 0;
    int16_t g10CoinMin = 0;
    int16_t g5CoinMin = 0;
    uint8_t gShowCoinInfo = 0;
    uint8_t gTokenMode = 0;
    int16_t gTokenHour = 0;
    int16_t gTokenMaxHour = 0;
    int16_t gTokenMoney = 0;
    int16_t gTokenMaxMoney = 0;
    uint8_t gEnTouchForm = 0;
    uint8_t gEnOneDollar = 0;
    std::string g2244ID;
    uint8_t gEnNRI = 0;
    uint8_t gEn_E_PrintCF = 0;
    int16_t gIPassCom = 0;
    // IPassParaString joins the six strings in order and appends eight zeros, which gives
    // gIPassParaStr.
    std::array<std::string, 6> gIPassPara{};
    int16_t gShowIPassMsgCountInit = 0;
    uint8_t gShowCarInfo = 0;
    uint8_t g680bCom = 0;
    uint8_t gEwtk3000Com = 0;
    // FloorIPassDisCount raises anything below 0.75 up to 0.75, so 0.5 becomes 0.75; a magnitude
    // beyond FLT_MAX does not convert.
    float gIPassDisCount = 0.0f;
    uint8_t gPrintBillLoginTime = 0;
    int16_t gEMCom = 0;
    std::string gEMDeviceID;
    std::string gStationID;
    int16_t gMF_Coin_M1 = 0;
    int16_t gMF_Coin_M2 = 0;
    bool gIs206Sensor = false;
    int16_t gEInvoiceCom = 0;
    bool gEnEI_Detail = false;
    bool gEnSensor2 = false;
    int32_t gEISendWarningCount = 0;
    bool gPrinterErr_StopDervice = false;
    std::string gBarCodeCom;
    int16_t gMifareCardReaderCom = 0;
    uint8_t gEnUpDownFunction = 0;
    uint8_t gEnPrintFC = 0;
    uint8_t gEnGif = 0;
    int16_t gMetalCom = 0;
    uint8_t gEnPayRecord = 0;
    int16_t gC110V_RealyCom = 0;
    int16_t gEncodeMode = 0;
    bool gAutoSearchCard = false;
    uint8_t gIngroHalfCut = 0;
    uint8_t gEnSingleOBO = 0;
    uint8_t gEnMutileOBO = 0;
    bool gEnIPassLoop = false;
    int16_t gCarLED_Com = 0;
    std::string gEInvoiceIP;
    uint8_t gDisableDonate = 0;
    int16_t gCCCom = 0;
    uint8_t gForceIPass = 0;
    uint8_t gIngroCompanyInfo = 0;
    int16_t gQRCode_Com = 0;
    int16_t gEInvoiceCom_POnly = 0;
    uint8_t gEnMemberPrintInvoice = 0;
    int16_t gMachineID = 0;
    // The operator's service codes on the keypad, and the site key the three date codes of the
    // day are derived from (empty: no date code is accepted).
    std::string gServiceCodeA;
    std::string gServiceCodeB;
    std::string gDateCodeKey;
    // The Taiwan Pay host (empty: none is fitted) and its port.
    std::string gTWPayIP;
    // Thirty-two-bit fields convert as the others do, within the int32_t range.
    int32_t gTWPayPort = 0;
    std::string gEMHostIP;  // the EasyCard authorisation host; empty: none
    int32_t gEMHostPort = 0;
    // Derived while loading.
    std::string gIPassParaStr;
};

}  // namespace ps
