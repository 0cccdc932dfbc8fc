/*
 * Holds the settings table: one row per INI key, giving its section, its key, its default as text
 * and an accessor that binds the row to a member of a given Settings. The table never holds a
 * Settings itself. A loader walks the rows in array order, calls the accessor on its own Settings,
 * and gets a SettingField whose pointer type picks the conversion. Defaults are stored as text, so
 * a missing key and a stored key can go through the same text-to-variable path. SettingsTable is
 * the only way out of this file, and it hands back a read-only view of the rows.
 */
#include "core/settings_table.h"

namespace ps {
namespace {

// Expands to a captureless lambda, which converts to the plain function pointer SettingRow::field,
// so every row stays a constant with no state. The forced return type turns the member's address
// (for example an int16_t* or a std::string*) into the variant alternative of that exact pointer
// type. The member must therefore have one of the six types SettingField lists. Array elements
// work the same way: F(gEnChannel1[2]) returns the address of the third element.
#define F(member) [](Settings& s) -> SettingField { return &s.member; }

// Row order is part of the contract. The trailing numbers are the 1-based positions that
// LoadSettings passes to afterRow, so a row inserted or moved shifts every later number a caller
// may key on. For example, putting a row before IPassPara0 would move it from 91 to 92. The rows
// after 137 carry no number, but they still follow the same count. Each row's section decides
// where its key is read and written: rows 1, 36 and 37 are outside Client. Keys are spelled
// exactly as they are written to the file, gEnChannel1_0 included.
constexpr SettingRow kRows[] = {
    {kServer, "IP", "127.0.0.1", F(gServerIP)},                            // 1
    {kClient, "ParkName", "澄朔岳停車場", F(gParkName)},                   // 2
    {kClient, "showtime", "10", F(gShowTime)},                             // 3
    {kClient, "ConnTime", "5", F(gConnTime)},                              // 4
    {kClient, "StrMin", "4", F(gStrMin)},                                  // 5
    {kClient, "StrMax", "20", F(gStrMax)},                                 // 6
    {kClient, "CoinTime", "30", F(gCoinTime)},                             // 7
    {kClient, "Flash", "0", F(gFlash)},                                    // 8
    {kClient, "CoinCom", "0", F(gCoinCom)},                                // 9
    {kClient, "PassWord", "8497", F(gPassWord)},                           // 10
    {kClient, "PrinterCom", "0", F(gPrinterCom)},                          // 11
    {kClient, "OpenPrinter", "0", F(gOpenPrinter)},                        // 12
    {kClient, "Btxt", "服務電話", F(gBtxt)},                               // 13
    {kClient, "EnPic", "1", F(gEnPic)},                                    // 14
    {kClient, "PrintMode", "1", F(gPrintMode)},                            // 15
    {kClient, "BillMode", "0", F(gBillMode)},                              // 16
    {kClient, "EnVoice", "0", F(gEnVoice)},                                // 17
    {kClient, "SetBillTime", "10", F(gSetBillTime)},                       // 18
    {kClient, "WarningPort", "0", F(gWarningPort)},                        // 19
    {kClient, "CardReader", "0", F(gCardReader)},                          // 20
    {kClient, "DisPhoto", "0", F(gDisPhoto)},                              // 21
    {kClient, "CoinCom2", "0", F(gCoinCom2)},                              // 22
    {kClient, "CoinCom3", "0", F(gCoinCom3)},                              // 23
    {kClient, "CoinCom4", "0", F(gCoinCom4)},                              // 24
    {kClient, "EnOpenDoor", "0", F(gEnOpenDoor)},                          // 25
    {kClient, "DoorCom", "0", F(gDoorCom)},                                // 26
    {kClient, "OpenPayCoin", "0", F(gOpenPayCoin)},                        // 27
    {kClient, "PayCoinCom", "0", F(gPayCoinCom)},                          // 28
    {kClient, "OpenPayCoin5", "0", F(gOpenPayCoin5)},                      // 29
    {kClient, "PayCoinCom5", "0", F(gPayCoinCom5)},                        // 30
    {kClient, "OpenPaperCoin", "0", F(gOpenPaperCoin)},                    // 31
    {kClient, "PaperCoinCom", "0", F(gPaperCoinCom)},                      // 32
    {kClient, "EnTouch", "0", F(gEnTouch)},                                // 33
    {kClient, "SockPort2", "3520", F(gSockPort2)},                         // 34
    {kClient, "MovieVol", "100", F(gMovieVol)},                            // 35
    {kPrinter, "NormalPrinterName", "", F(gNormalPrinterName)},            // 36
    {kPrinter, "UseNormalPrinter", "0", F(gUseNormalPrinter)},             // 37
    {kClient, "User43M", "0", F(gUser43M)},                                // 38
    {kClient, "CountPayCoinCom", "0", F(gCountPayCoinCom)},                // 39
    {kClient, "CountPayCoinCom1", "0", F(gCountPayCoinCom1)},              // 40
    {kClient, "CountPayCoinCom2", "0", F(gCountPayCoinCom2)},              // 41
    {kClient, "EnSpeech", "0", F(gEnSpeech)},                              // 42
    {kClient, "UseRP420U", "0", F(gUseRP420U)},                            // 43
    {kClient, "UseWP530", "0", F(gUseWP530)},                              // 44
    {kClient, "EnForcePrint", "0", F(gEnForcePrint)},                      // 45
    {kClient, "UseNewCoin", "0", F(gUseNewCoin)},                          // 46
    {kClient, "NewCoinCom1", "0", F(gNewCoinCom1)},                        // 47
    {kClient, "NCPowerCom1", "0", F(gNCPowerCom1)},                        // 48
    {kClient, "gEnChannel1_0", "0", F(gEnChannel1[0])},                    // 49
    {kClient, "gEnChannel1_1", "0", F(gEnChannel1[1])},                    // 50
    {kClient, "gEnChannel1_2", "0", F(gEnChannel1[2])},                    // 51
    {kClient, "gEnChannel1_3", "0", F(gEnChannel1[3])},                    // 52
    {kClient, "ChannelMoney1_0", "0", F(gChannelMoney1[0])},               // 53
    {kClient, "ChannelMoney1_1", "0", F(gChannelMoney1[1])},               // 54
    {kClient, "ChannelMoney1_2", "0", F(gChannelMoney1[2])},               // 55
    {kClient, "ChannelMoney1_3", "0", F(gChannelMoney1[3])},               // 56
    {kClient, "EnNV200", "0", F(gEnNV200)},                                // 57
    {kClient, "NV200Port", "0", F(gNV200Port)},                            // 58
    {kClient, "C310com", "0", F(gC310com)},                                // 59
    {kClient, "EnDiscountOnce", "0", F(gEnDiscountOnce)},                  // 60
    {kClient, "EnAutoLockDiscountCard", "0", F(gEnAutoLockDiscountCard)},  // 61
    {kClient, "EnCoinLockCard", "0", F(gEnCoinLockCard)},                  // 62
    {kClient, "EnC310_Prohibit", "0", F(gEnC310_Prohibit)},                // 63
    {kClient, "BillData0", "", F(gBillData[0])},                           // 64
    {kClient, "BillData1", "", F(gBillData[1])},                           // 65
    {kClient, "BillData2", "", F(gBillData[2])},                           // 66
    {kClient, "BillData3", "", F(gBillData[3])},                           // 67
    {kClient, "IsICTPaper", "1", F(gIsICTPaper)},                          // 68
    {kClient, "CUN_Param0", "0", F(gCUN_Param[0])},                        // 69
    {kClient, "CUN_Param1", "1", F(gCUN_Param[1])},                        // 70
    {kClient, "CUN_Param2", "0", F(gCUN_Param[2])},                        // 71
    {kClient, "CUN_Param3", "0", F(gCUN_Param[3])},                        // 72
    {kClient, "CUN_Param4", "0", F(gCUN_Param[4])},                        // 73
    {kClient, "CUN_Param5", "0", F(gCUN_Param[5])},                        // 74
    {kClient, "EnCF7000", "0", F(gEnCF7000)},                              // 75
    {kClient, "CF7000Com", "0", F(gCF7000Com)},                            // 76
    {kClient, "10CoinMin", "10", F(g10CoinMin)},                           // 77
    {kClient, "5CoinMin", "10", F(g5CoinMin)},                             // 78
    {kClient, "ShowCoinInfo", "0", F(gShowCoinInfo)},                      // 79
    {kClient, "TokenMode", "1", F(gTokenMode)},                            // 80
    {kClient, "TokenHour", "1", F(gTokenHour)},                            // 81
    {kClient, "TokenMaxHour", "1", F(gTokenMaxHour)},                      // 82
    {kClient, "TokenMoney", "10", F(gTokenMoney)},                         // 83
    {kClient, "TokenMaxMoney", "10", F(gTokenMaxMoney)},                   // 84
    {kClient, "EnTouchForm", "0", F(gEnTouchForm)},                        // 85
    {kClient, "EnOneDollar", "0", F(gEnOneDollar)},                        // 86
    {kClient, "2244ID", "0001", F(g2244ID)},                               // 87
    {kClient, "EnNRI", "0", F(gEnNRI)},                                    // 88
    {kClient, "En_E_PrintCF", "0", F(gEn_E_PrintCF)},                      // 89
    {kClient, "IPassCom", "0", F(gIPassCom)},                              // 90
    {kClient, "IPassPara0", "24", F(gIPassPara[0])},                       // 91
    {kClient, "IPassPara1", "41", F(gIPassPara[1])},                       // 92
    {kClient, "IPassPara2", "06", F(gIPassPara[2])},                       // 93
    {kClient, "IPassPara3", "0006", F(gIPassPara[3])},                     // 94
    {kClient, "IPassPara4", "0000", F(gIPassPara[4])},                     // 95
    {kClient, "IPassPara5", "0000", F(gIPassPara[5])},                     // 96
    {kClient, "ShowIPassMsgCountInit", "5", F(gShowIPassMsgCountInit)},    // 97
    {kClient, "ShowCarInfo", "0", F(gShowCarInfo)},                        // 98
    {kClient, "680bCom", "0", F(g680bCom)},                                // 99
    {kClient, "ewtk3000Com", "0", F(gEwtk3000Com)},                        // 100
    {kClient, "IPassDisCount", "1", F(gIPassDisCount)},                    // 101
    {kClient, "PrintBillLoginTime", "0", F(gPrintBillLoginTime)},          // 102
    {kClient, "EMCom", "0", F(gEMCom)},                                    // 103
    {kClient, "EMDeviceID", "54321", F(gEMDeviceID)},                      // 104
    {kClient, "StationID", "ZKW001", F(gStationID)},                       // 105
    {kClient, "MF_Coin_M1", "0", F(gMF_Coin_M1)},                          // 106
    {kClient, "MF_Coin_M2", "0", F(gMF_Coin_M2)},                          // 107
    {kClient, "Is206Sensor", "0", F(gIs206Sensor)},                        // 108
    {kClient, "EInvoiceCom", "0", F(gEInvoiceCom)},                        // 109
    {kClient, "EnEI_Detail", "0", F(gEnEI_Detail)},                        // 110
    {kClient, "EnSensor2", "0", F(gEnSensor2)},                            // 111
    {kClient, "EISendWarningCount", "20", F(gEISendWarningCount)},         // 112
    {kClient, "PrinterErr_StopDervice", "0", F(gPrinterErr_StopDervice)},  // 113
    {kClient, "BarCodeCom", "0", F(gBarCodeCom)},                          // 114
    {kClient, "MifareCardReaderCom", "0", F(gMifareCardReaderCom)},        // 115
    {kClient, "EnUpDownFunction", "0", F(gEnUpDownFunction)},              // 116
    {kClient, "EnPrintFC", "0", F(gEnPrintFC)},                            // 117
    {kClient, "EnGif", "0", F(gEnGif)},                                    // 118
    {kClient, "MetalCom", "0", F(gMetalCom)},                              // 119
    {kClient, "EnPayRecord", "0", F(gEnPayRecord)},                        // 120
    {kClient, "C110V_RealyCom", "0", F(gC110V_RealyCom)},                  // 121
    {kClient, "EncodeMode", "1", F(gEncodeMode)},                          // 122
    {kClient, "AutoSearchCard", "0", F(gAutoSearchCard)},                  // 123
    {kClient, "IngroHalfCut", "0", F(gIngroHalfCut)},                      // 124
    {kClient, "EnSingleOBO", "0", F(gEnSingleOBO)},                        // 125
    {kClient, "EnMutileOBO", "0", F(gEnMutileOBO)},                        // 126
    {kClient, "EnIPassLoop", "0", F(gEnIPassLoop)},                        // 127
    {kClient, "CarLED_Com", "0", F(gCarLED_Com)},                          // 128
    {kClient, "EInvoiceIP", "", F(gEInvoiceIP)},                           // 129
    {kClient, "DisableDonate", "0", F(gDisableDonate)},                    // 130
    {kClient, "CCCom", "0", F(gCCCom)},                                    // 131
    {kClient, "ForceIPass", "1", F(gForceIPass)},                          // 132
    {kClient, "IngroCompanyInfo", "0", F(gIngroCompanyInfo)},              // 133
    {kClient, "QRCode_Com", "0", F(gQRCode_Com)},                          // 134
    {kClient, "EInvoiceCom_POnly", "0", F(gEInvoiceCom_POnly)},            // 135
    {kClient, "EnMemberPrintInvoice", "0", F(gEnMemberPrintInvoice)},      // 136
    {kClient, "MachineID", "1", F(gMachineID)},                            // 137
    {kClient, "ServiceCodeA", "2935", F(gServiceCodeA)},
    {kClient, "ServiceCodeB", "3851", F(gServiceCodeB)},
    {kClient, "DateCodeKey", "", F(gDateCodeKey)},
    {kClient, "TWPayIP", "", F(gTWPayIP)},
    {kClient, "TWPayPort", "9898", F(gTWPayPort)},
    {kClient, "EMHostIP", "", F(gEMHostIP)},
    {kClient, "EMHostPort", "8348", F(gEMHostPort)},
};

#undef F

}  // namespace

// Returns a span over the whole static array, with its length deduced from the initializer, so
// adding a row needs no separate count. The array has static storage, so the span, and the
// string_views inside it, stay valid for the whole run. A caller may keep or copy the span freely
// but cannot change the rows through it.
std::span<const SettingRow> SettingsTable() {
    return kRows;
}

}  // namespace ps
