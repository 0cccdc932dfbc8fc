#include "station/kiosk_window.h"

#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "cash/cash.h"
#include "cash/nri_coin_validator.h"
#include "cash/refused_reads.h"
#include "core/regular_file.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "printing/printing.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/advert_video.h"
#include "station/pay_recording.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps {
namespace {

// The display's colour words and their depths; any other word asks for 0 bits per pixel.
struct ColourWord {
    std::string_view word;
    int bits;
};
constexpr std::string_view kFullColour = "全彩";
constexpr ColourWord kColourWords[] = {{"256色", 8}, {"高彩", 16}, {kFullColour, 32}};

constexpr std::string_view kStartupResolution = "1440*900 全彩";
// Present in the program folder: the display mode is left as the session has it.
constexpr std::string_view kKeepDisplayMarker = "NoChDisplay.dog";

// How long a stop waits for the payment under way to finish (its completion, the changer's
// payout, the car park's acknowledgement) before the program ends all the same.
constexpr double kStopPaymentWaitSeconds = 20.0;
constexpr uint32_t kNriCoinMessage = NriCoinValidator::kCoinMessage;
constexpr int32_t kNriCoinParam = NriCoinValidator::kCoinParam;
constexpr int32_t kNriOpenMode = 65536;

// Captions the idle screen clears, in this order (Lab_ID's tag right after its caption).
constexpr std::string_view kIdleClearedCaptions[] = {
    "Lab_LogInT", "Lab_LogInTH", "Lab_Mode", "Lab_Pay",      "Lab_NeedPay", "Lab_NeedPay2",
    "Label9",     "Lab_Rebate",  "Label33",  "Lab_Discount", "Label74"};

// The layout for a 1280x1024 display: the screen's height and the tops of these controls (twips).
constexpr int kTallScreenHeight = 15360;
struct ControlTop {
    std::string_view name;
    int top;
};
constexpr ControlTop kTallLayoutTops[] = {
    {"Label1", 3480},      {"Lab_NeedPay2", 3300},  {"Label11", 3480},    {"Label2", 4680},
    {"Lab_Pay", 4480},     {"Label12", 4680},       {"Label34", 5880},    {"Label33", 5700},
    {"Label32", 5880},     {"Label5", 7080},        {"Lab_ID", 6900},     {"Label6", 8280},
    {"Lab_LogInTH", 8085}, {"Label31", 8280},       {"Lab_LogInT", 8085}, {"Label3", 8280},
    {"Label7", 9480},      {"Lab_Mode", 9480},      {"Label10", 10680},   {"Label9", 10500},
    {"Label4", 11880},     {"Lab_ConnMode", 11880}, {"Label35", 13080},   {"Label36", 13080},
    {"Label25", 14760},
};
constexpr int kTallPicture3Shift = 4560;
constexpr int kTallImage4Top = 10320;

constexpr std::string_view kCarInfoLabels[] = {"Label54", "Label55", "Label56",
                                               "Label57", "Label58", "Label59"};
constexpr std::string_view kCoinCountLabels[] = {"Label71(0)", "Label71(1)", "Label71(2)"};

// A whole number as the display request gives it (blanks around it allowed), if it fits 16 bits.
std::optional<int16_t> ParseInt16(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int16_t>::min() ||
        value > std::numeric_limits<int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int16_t>(value);
}

// The colour column of the mode list: "全彩" for 24 bits, otherwise the number of colours.
std::string ColourText(int bits) {
    if (bits == 24) return "全彩";
    if (bits < 0 || bits > 63) return "0";
    return std::to_string(uint64_t{1} << bits);
}

// The low word of WM_ACTIVATE's wParam: 0 when the window loses the activation. The high word
// carries the minimized flag and is not part of the test.
bool LosesActivation(const WindowMessage& msg) {
    return msg.message == kWmActivate && static_cast<int16_t>(msg.wParam & 0xFFFF) == 0;
}

}  // namespace

KioskWindow::KioskWindow(Station& station) : Subsystem(station) {
    keyDown = [&station](int16_t& keyCode, int16_t& shift) {
        station.ui().Form_KeyDown(keyCode, shift);
    };
    coinCredit = [&station](int16_t dollars) { station.cash().NRI_Coin_Process(dollars); };
    Kiosk& k = station.platform().kiosk();
    k.onActivated(station.guarded("Form_Activate", [this] { Form_Activate(); }));
    k.onCloseRequested(station.guarded("Form_Unload", [this] { Form_Unload(); }));
}

// The window system outlives the station: nothing of the station is left for it to call.
KioskWindow::~KioskWindow() {
    Kiosk& k = kiosk();
    k.onActivated(nullptr);
    k.onCloseRequested(nullptr);
    if (mKeyHook != 0) k.removeKeyboardHook(mKeyHook);
    if (wndProcInstalled_) RestoreOldWndProc();
}

Kiosk& KioskWindow::kiosk() {
    return station().platform().kiosk();
}

bool KioskWindow::displayModeKept() const {
    std::error_code ec;
    return std::filesystem::exists(station().path(kKeepDisplayMarker), ec);
}

void KioskWindow::FindTaskbar() {
    mTaskbarWnd = kiosk().findTaskbar();
}

void KioskWindow::SaveDisplayResolution() {
    const DisplayMode mode = kiosk().currentDisplayMode();
    mScreenWidth = mode.width;
    mScreenHeight = static_cast<int16_t>(mode.height);
}

void KioskWindow::ChangeDisplayResolution() {
    if (!displayModeKept()) ChangeResolution(kStartupResolution);
}

void KioskWindow::ChangeResolution(std::string_view request) {
    Screen& screen = station().screen();
    const std::vector<DisplayMode> modes = kiosk().displayModes();
    for (const auto& m : modes) {
        screen["List1"].addItem(ColourText(m.bitsPerPixel) + "\t" + std::to_string(m.width) + "\t" +
                                std::to_string(m.height));
    }
    // width "*" height, a blank, the colour word. A request that does not read so changes nothing.
    const size_t star = request.find('*');
    const size_t blank = request.find(' ');
    std::optional<int16_t> width, height;
    if (star != std::string_view::npos && blank != std::string_view::npos && blank > star) {
        width = ParseInt16(request.substr(0, star));
        height = ParseInt16(request.substr(star + 1, blank - star));
    }
    if (!width || !height) {
        station().AddList3Debug(" -1 ChangeResolution " + std::string(request));
        return;
    }
    const std::string_view word = request.substr(blank + 1);
    int bits = 0;
    for (const auto& c : kColourWords) {
        if (c.word == word) bits = c.bits;
    }
    // The first mode the display reported, with the size and depth asked for.
    DisplayMode mode = modes.empty() ? DisplayMode{} : modes.front();
    mode.width = *width;
    mode.height = *height;
    mode.bitsPerPixel = bits;
    ChangeDisplayMode(mode);
}

int KioskWindow::ChangeDisplayMode(const DisplayMode& mode) {
    // The change holds for this session only: a station that dies is not left with a changed
    // display for the next user of the machine.
    const int r = kiosk().changeDisplayMode(mode);
    if (r == kDisplayChangeDone) {
        station().Delay(1);
        station().screen()["frmMain"].setLeft(0);
        station().screen()["frmMain"].setTop(0);
    }
    return r;
}

void KioskWindow::ReplaceWindowProcedure() {
    const auto& s = station().settings();
    Kiosk::WindowProcedure proc;
    if (s.gEnTouchForm != 0 && s.gEnNRI == 0) {
        proc = [this](const WindowMessage& m) { return WindowProc2(m); };
    } else {
        proc = [this](const WindowMessage& m) { return WindowProc(m); };
    }
    station().state().gOldWndProc = kiosk().windowProcedure();
    kiosk().setWindowProcedure(std::move(proc));
    wndProcInstalled_ = true;
}

void KioskWindow::LockMenu() {
    station().state().gOldWndProc = kiosk().windowProcedure();
    kiosk().setWindowProcedure([this](const WindowMessage& m) { return WindowProc(m); });
    wndProcInstalled_ = true;
}

void KioskWindow::RestoreOldWndProc() {
    if (station().state().gOldWndProc) kiosk().setWindowProcedure(station().state().gOldWndProc);
    wndProcInstalled_ = false;
}

void KioskWindow::StartNRICoinValidator() {
    const auto& s = station().settings();
    if (s.gEnNRI == 0) return;
    Screen& screen = station().screen();
    screen["Label35"].setVisible(true);
    screen["Label36"].setVisible(true);
    screen["Label35"].setCaption("硬幣機");
    screen["Label36"].setLeft(screen["Lab_ConnMode"].left());
    if (s.gShowCoinInfo != 0) {
        for (auto name : kCoinCountLabels) screen[name].setVisible(true);
    }
    // Results are 16-bit; one that does not fit counts as a failure.
    auto fits16 = [](int32_t r) {
        return r >= std::numeric_limits<int16_t>::min() && r <= std::numeric_limits<int16_t>::max();
    };
    CoinMachineLibrary& lib = station().platform().coinMachine();
    station().cash().nri().KeepPostedCoins();
    const int32_t opened = lib.openpaymentmanagerex(kNriOpenMode);
    if (!fits16(opened) || opened != 0) {
        screen["Label36"].setCaption("失敗");
        return;
    }
    const int32_t started = lib.startpaymentmanager(kiosk().windowHandle(StationWindow::Main),
                                                    static_cast<int32_t>(kNriCoinMessage), 1, 0, 0);
    if (fits16(started) && started == 1) {
        screen["Label36"].setCaption("成功");
        station().cash().NriValidatorStarted();
        station().cash().NRI_GetCoinCount();
    } else {
        screen["Label36"].setCaption("失敗");
    }
}

void KioskWindow::ShowIdleScreen() {
    Station& st = station();
    Screen& screen = st.screen();
    const auto& s = st.settings();
    auto& state = st.state();
    // Each step on its own: one that fails is skipped and the next one runs.
    auto step = [&](std::string_view name, const std::function<void()>& fn) { st.guard(name, fn); };

    step("Form_Load IdleState", [&] {
        state.gDoorAlarm = false;
        state.gCardReaderBusy = false;
        st.ui().NavigateIdlePage();
        state.gEnterLock2 = false;
        state.gEnterLock = false;
        screen["Lab_ID"].setCaption("");
        screen["Lab_ID"].setTag("");
        for (auto name : kIdleClearedCaptions) screen[name].setCaption("");
    });
    step("Form_Load TallLayout", [&] {
        if (s.gUser43M == 1) TallLayout();
    });
    step("Form_Load AskReceipt", [&] { state.gAskReceipt = false; });
    step("Form_Load TouchForm", [&] {
        if (s.gEnTouchForm == 1 || s.gIPassCom == 1) {
            st.ui().frm_Touch().Form_Load();
            Control& touch = screen["frm_Touch"];
            touch.setLeft(7680);
            touch.setTop(5401);
            touch.setVisible(true);
        }
    });
    step("Form_Load CardReaders", [&] {
        if (s.gIPassCom != 0 || s.gEMCom != 0) {
            screen["Lab_Message"].setVisible(false);
            screen["Picture5"].setVisible(true);
        }
    });
    step("Form_Load Topmost", [&] {
        kiosk().setTopmost(StationWindow::Main, true);
        if (s.gEnTouchForm != 0 || s.gIPassCom != 0) kiosk().setTopmost(StationWindow::Touch, true);
    });
    step("Form_Load Taskbar", [&] { kiosk().setTaskbarVisible(mTaskbarWnd, false); });
    step("Form_Load HideTouchForm", [&] {
        if (s.gEnTouchForm == 0 && s.gIPassCom == 1) screen["frm_Touch"].setVisible(false);
    });
    step("Form_Load CarInfo", [&] {
        if (s.gShowCarInfo == 0) {
            for (auto name : kCarInfoLabels) screen[name].setVisible(false);
        }
    });
    step("Form_Load EInvoicePrinter", [&] {
        if (s.gEInvoiceCom == 0) {
            screen["Label93"].setVisible(false);
            screen["Label94"].setVisible(false);
        } else {
            st.eInvoice().CheckWPT810State();
        }
    });
    step("Form_Load LoadEMBlackListName", [&] { st.easyCard().LoadEMBlackListName(); });
    step("Form_Load ShowMessage", [&] { st.ui().ShowMessage("程式啟動中"); });
}

void KioskWindow::TallLayout() {
    Screen& screen = station().screen();
    screen["frmMain"].setHeight(kTallScreenHeight);
    for (const auto& row : kTallLayoutTops) screen[row.name].setTop(row.top);
    screen["Picture3"].setTop(screen["Picture3"].top() + kTallPicture3Shift);
    screen["Image4"].setTop(kTallImage4Top);
}

void KioskWindow::ReadSlotSensorAndHints() {
    Station& st = station();
    Screen& screen = st.screen();
    const auto& s = st.settings();
    st.guard("Form_Load AnimatedHints", [&] {
        if (s.gEnGif != 1) return;
        screen["WebBrowser1"].setVisible(false);
        screen["PictureG1"].setPicture(st.path("gif/Metal_Main.gif").string());
        Control& hint = screen["Picture8"];
        hint.setVisible(true);
        hint.setTop(5400);
        hint.setLeft(7920);
        hint.setPicture(st.ui().LoadPicture(
            st.path(s.gEInvoiceCom != 0 ? "gif/E_Invoice.jpg" : "gif/Invoice.jpg").string()));
    });
    st.guard("Form_Load RecordingMarker", [&] { MarkRecordingStop(st, "Form_Load"); });
}

void KioskWindow::InstallKeyboardHook() {
    mKeyHook = kiosk().installKeyboardHook(
        [this](const KeyHookEvent& ev) { return KeyHookProc(0, ev.message, ev); });
}

void KioskWindow::SetKeyHook2() {
    // A hook left in from before is taken out first, so no key reaches the key handler twice
    // and the shut-down's unhook leaves none behind.
    if (mKeyHook != 0) kiosk().removeKeyboardHook(mKeyHook);
    InstallKeyboardHook();
    // Back from the settings screen the station's own window procedure returns too, so that it
    // wins the activation back and credits the coin validator's coins again.
    ReinstallWindowProcedure();
}

void KioskWindow::ReinstallWindowProcedure() {
    if (!wndProcInstalled_) ReplaceWindowProcedure();
}

void KioskWindow::RemoveKeyboardHook() {
    if (mKeyHook != 0) kiosk().removeKeyboardHook(mKeyHook);
    mKeyHook = 0;
}

void KioskWindow::LoadLayoutPicturesAndTimers() {
    Station& st = station();
    const auto& s = st.settings();
    auto& state = st.state();
    std::error_code ec;
    auto existing = [&](std::string_view file) {
        const auto p = st.path(file);
        return std::filesystem::exists(p, ec) ? std::optional<std::string>(p.string())
                                              : std::nullopt;
    };
    st.guard("Form_Load InvoicePicture", [&] {
        const auto file =
            existing(s.gEInvoiceCom != 0 && s.gPrinterCom == 0 ? "PImage/Invoice_MATEL_E.jpg"
                                                               : "PImage/Invoice_MATEL.jpg");
        if (file) st.screen()["Picture9"].setPicture(st.ui().LoadPicture(*file));
    });
    st.guard("Form_Load Timer30", [&] {
        if (s.g680bCom != 0 && s.gAutoSearchCard) st.tickets().Timer30().setEnabled(true);
    });
    st.guard("Form_Load LayoutPictures", [&] {
        struct LayoutPicture {
            std::string_view file;
            std::string* into;
        };
        const LayoutPicture pictures[] = {{"UD_Map.jpg", &state.gTouchPicOBO},
                                          {"Left_OBO.jpg", &state.gBGPic[0]},
                                          {"OBO_R.jpg", &state.gBGPic[1]},
                                          {"Left_900.jpg", &state.gBGPic[2]},
                                          {"Money_R.jpg", &state.gBGPic[3]}};
        for (const auto& p : pictures) {
            if (auto file = existing(p.file)) *p.into = st.ui().LoadPicture(*file);
        }
    });
    st.guard("Form_Load Timer31", [&] {
        if (s.gEnIPassLoop) st.ipass().Timer31().setEnabled(true);
    });
    st.guard("Form_Load PurgeEInvoiceText", [&] { st.eInvoice().PurgeEInvoiceText(); });
    st.guard("Form_Load Timer32", [&] { st.eInvoice().Timer32().setEnabled(true); });
}

void KioskWindow::SetTopmost(std::string_view screen, bool topmost) {
    struct ScreenName {
        std::string_view name;
        StationWindow window;
    };
    constexpr ScreenName kScreens[] = {{"frmMain", StationWindow::Main},
                                       {"frm_Touch", StationWindow::Touch},
                                       {"frmIni", StationWindow::Settings}};
    for (const auto& s : kScreens) {
        if (s.name == screen) kiosk().setTopmost(s.window, topmost);
    }
}

void KioskWindow::ShowCursor(bool show) {
    kiosk().showCursor(show);
}

void KioskWindow::FocusMainScreen() {
    station().screen().setFocus("frmMain");
    // A screen not shown yet cannot take the keyboard (the load runs before the main screen
    // appears); it takes it when it appears.
    if (kiosk().isVisible(StationWindow::Main)) kiosk().setFocus(StationWindow::Main);
}

void KioskWindow::ShowMainScreen() {
    kiosk().showWindow(StationWindow::Main, WindowShow::Show);
    kiosk().setForeground(StationWindow::Main);
}

void KioskWindow::Form_Activate() {
    Station& st = station();
    if (!mActivated) {
        st.state().mDebugMode = false;
        st.screen()["List3"].setVisible(false);
        mActivated = true;
    }
    kiosk().showWindow(StationWindow::Main, WindowShow::Restore);
    ForceForeground(StationWindow::Main);
    Point from{5, 5}, to{6, 6};
    MoveCursor(from, to);
    DoubleClick();
}

bool KioskWindow::ForceForeground(StationWindow w) {
    if (kiosk().isForeground(w)) return true;
    // One program owns every screen here; taking the foreground needs no borrowed input thread.
    const bool ok = kiosk().setForeground(w);
    kiosk().showWindow(w, kiosk().isMinimized(w) ? WindowShow::Restore : WindowShow::Show);
    return ok;
}

void KioskWindow::MoveCursor(Point& from, Point& to) {
    const int dx = to.x >= from.x ? 1 : -1;
    const int dy = to.y >= from.y ? 1 : -1;
    for (int x = from.x;; x += dx) {
        kiosk().setCursorPos(x, from.y);
        if (x == to.x) break;
    }
    for (int y = from.y;; y += dy) {
        kiosk().setCursorPos(to.x, y);
        if (y == to.y) break;
    }
}

void KioskWindow::DoubleClick() {
    kiosk().mouseEvent(MouseAction::LeftDown);
    kiosk().mouseEvent(MouseAction::LeftUp);
    station().Delay(0.1);
    kiosk().mouseEvent(MouseAction::LeftDown);
    kiosk().mouseEvent(MouseAction::LeftUp);
}

int32_t KioskWindow::WindowProc(const WindowMessage& msg) {
    Station& st = station();
    const auto& s = st.settings();
    auto passOn = [&] {
        const auto old = st.state().gOldWndProc;  // a copy: the call may replace it
        return old ? old(msg) : 0;
    };
    if (!kiosk().isVisible(StationWindow::Main) || st.state().gInSettings) {
        // The validator's coins are not credited here (the settings screen's refill).
        st.guard("WindowProc", [&] { st.cash().nri().Drop(msg); });
        return passOn();
    }

    st.guard("WindowProc", [&] {
        if (s.gEnNRI == 0 && LosesActivation(msg)) {
            // A double click on the main screen's corner takes the activation back.
            Point from{0, 0}, to{1, 1};
            MoveCursor(from, to);
            DoubleClick();
        }
    });
    st.guard("WindowProc", [&] {
        if (s.gEnNRI == 0 || msg.message != kNriCoinMessage || msg.wParam != kNriCoinParam) {
            return;
        }
        st.cash().NriCoinPosted(msg, coinCredit);
    });
    return passOn();
}

int32_t KioskWindow::WindowProc2(const WindowMessage& msg) {
    Station& st = station();
    auto passOn = [&] {
        const auto old = st.state().gOldWndProc;  // a copy: the call may replace it
        return old ? old(msg) : 0;
    };
    if (!kiosk().isVisible(StationWindow::Main) || st.state().gInSettings) return passOn();

    st.guard("WindowProc2", [&] {
        if (st.settings().gEnNRI == 0 && LosesActivation(msg) && !st.state().gInSettings) {
            kiosk().setTopmost(StationWindow::Main, true);
            if (st.screen()["frm_Touch"].visible()) kiosk().setTopmost(StationWindow::Touch, true);
            kiosk().setFocus(StationWindow::Touch);
        }
    });
    return passOn();
}

int32_t KioskWindow::KeyHookProc(int32_t nCode, uint32_t wParam, const KeyHookEvent& event) {
    int32_t result = 0;
    if (nCode == 0 && (wParam == kWmKeyDown || wParam == kWmSysKeyDown)) {
        station().state().gKeyHookStruct = event;
        // While the settings screen is up its own fields take the keys; the station's handler
        // gets none.
        if (!station().state().gInSettings) {
            station().guard("KeyHookProc", [&] {
                int16_t keyCode = static_cast<int16_t>(event.vkCode);
                int16_t shift = 0;
                if (keyDown) keyDown(keyCode, shift);
            });
        }
        result = -1;
    }
    return result;
}

void KioskWindow::Form_Unload() {
    // The housekeeping timer asks for the unload every second while the quit flag is up; the
    // first unload runs, the others find it under way.
    if (unloading_) return;
    Station& st = station();
    // A payment under way is finished before anything is taken down (its change paid, its report
    // sent): the unload comes back here once it is.
    bool ready = true;
    st.guard("Form_Unload",
             [&] { ready = st.cash().FinishPaymentBeforeStop(kStopPaymentWaitSeconds); });
    if (!ready) return;
    unloading_ = true;
    const auto& s = st.settings();
    auto step = [&](const std::function<void()>& fn) { st.guard("Form_Unload", fn); };
    // The refused reads summed so far are written down before the lines close.
    step([&] { st.cash().refusedReads().writeSums(); });
    // Reports the car park has whose files the disk would not let go: tried once more.
    step([&] { st.reporting().store().letGoAllDone(); });

    step([&] {
        kiosk().removeKeyboardHook(mKeyHook);
        mKeyHook = 0;
    });
    step([&] { kiosk().setTaskbarVisible(mTaskbarWnd, true); });
    step([&] { st.cash().CloseNriValidator(); });
    step([&] {
        if (st.state().gD3000Handle != 0) st.tickets().D3000_CommClose(st.state().gD3000Handle);
    });
    step([&] {
        if (s.g680bCom != 0) st.tickets().E680_Close_ComPort();
    });
    step([&] {
        if (s.gC310com != 0 && st.tickets().mC310Handle != 0)
            st.tickets().CommClose(st.tickets().mC310Handle);
    });
    step([&] { st.cash().MSComm1().close(); });
    step([&] { st.printing().MSComm2().close(); });
    step([&] { st.server().MSComm_CarLED().close(); });
    step([&] { st.advert().CloseAdvertVideo(); });
    step([&] { RestoreOldWndProc(); });
    step([&] { st.Delay(1); });
    step([&] { st.cash().SwitchOffBeforeExit(); });
    step([&] {
        // Back to the size the display had when the station started, in full colour whatever
        // depth it had then, through the one display-mode routine (its mode list included).
        if (displayModeKept() || mScreenWidth <= 0 || mScreenHeight <= 0) return;
        ChangeResolution(std::to_string(mScreenWidth) + "*" + std::to_string(mScreenHeight) + " " +
                         std::string(kFullColour));
    });
    step([&] { kiosk().setTopmost(StationWindow::Main, false); });
    step([&] { kiosk().setTopmost(StationWindow::Touch, false); });
    step([&] { kiosk().showCursor(true); });
    kiosk().quit();
}

}  // namespace ps
