// Texts and captions that the customer interface writes or compares, exactly as the station
// shows and reads them.
#pragma once

#include <string_view>

namespace ps::texts {

inline constexpr std::string_view kCrLf = "\r\n";

// Charging modes in Lab_Mode.
inline constexpr std::string_view kFeeMode = "費用制";
inline constexpr std::string_view kMonthlyMode = "月租制";
// Lab_ConnMode while the heartbeat cannot reach the server.
inline constexpr std::string_view kLinkFailed = "連線失敗";
// Label36 on an acceptor fault.
inline constexpr std::string_view kAcceptorFault = "異常";

// Echoes on the touch keypad screen.
inline constexpr std::string_view kCodeEcho = "您輸入的號碼是：";
inline constexpr std::string_view kSpaceEcho = "您輸入的車位號碼是：";
// Prefix of a space-number code.
inline constexpr std::string_view kSpaceCodePrefix = "UND0";

// Enter.
inline constexpr std::string_view kLinkError = "主機連線有錯誤\r\n請您稍待一會兒再試一次";
inline constexpr std::string_view kCodeTooShort = "您輸入的代碼太短   請重新輸入 ";
inline constexpr std::string_view kCodeTooShortVoice = "2.mp3";
inline constexpr std::string_view kSlotFaultClearing = "嘗試排除晶片區故障問題";

// Debug toggle.
inline constexpr std::string_view kDebugOn = "開起除錯模式";
inline constexpr std::string_view kDebugOff = "關閉除錯模式";

// Idle screen.
inline constexpr std::string_view kWelcome = "歡迎光臨";
inline constexpr std::string_view kSpacePrompt = "請輸入您要繳費的車位編號";
inline constexpr std::string_view kCodePrompt = "請輸入您要繳費的代碼";
// The touch screen's invitation to pay by card.
inline constexpr std::string_view kCardPrompt = "使用多元支付繳款  省時又方便";
inline constexpr std::string_view kCodePromptTouch = "請輸入您要繳費的代碼(開始輸入請按此處)";
inline constexpr std::string_view kTapTicketPrompt = "請感應您的進場晶片";
inline constexpr std::string_view kInsertTicketPrompt = "請插入您的進場晶片卡";
inline constexpr std::string_view kDropTicketPrompt = "請投入您的進場晶片卡";
inline constexpr std::string_view kSpaceTitle = "車位編號";
inline constexpr std::string_view kCodeTitle = "繳費代碼";
// The touch screen's idle prompt.
inline constexpr std::string_view kTouchIdlePrompt =
    "請輸入您要繳費的代碼\r\n或放入進場時拿取的卡片";
inline constexpr std::string_view kTouchHint = "請使用觸控鍵盤輸入您要繳費的代碼";
inline constexpr std::string_view kPrintKey = "列印";
inline constexpr std::string_view kConfirmKey = "確認";

}  // namespace ps::texts
