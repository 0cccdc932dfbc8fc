// The settings screen: its controls generated from the layout table, the fill when it opens, the
// rules between controls, and the three ways it closes.
#include "settings/settings_screen.h"

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "core/conversions.h"
#include "core/settings_loader.h"
#include "core/settings_table.h"
#include "settings/settings_layout.h"
#include "station/command_tables.h"
#include "station/kiosk_window.h"
#include "station/station.h"

namespace ps {
namespace {

// Every control is addressed on the shared screen under this prefix, so ctl("Command15") reaches
// "frmIni.Command15"; the form itself is reached without it as "frmIni".
constexpr std::string_view kPrefix = "frmIni.";
// The key code Text1_KeyUp takes as the request to close the screen from a text box.
constexpr int kEscKey = 27;
constexpr int kFirstTab = 0;
// Reset leaves the tab control on this tab; Form_Load switches it to kFirstTab once
// EISendWarningCount has been filled.
constexpr int kTabBeforeFill = 6;
// SetSlider refuses positions outside 0 to this value, and FillKey then records the key as
// unshown.
constexpr int kSliderMax = 100;

// Ticking one box of a pair clears the other.
struct ExclusivePair {
    std::string_view ticked;
    std::string_view cleared;
};
// Each pair is listed in both directions, so whichever box is ticked clears the other. The
// clearing goes through SetCheck with 0, whose CheckClicked returns at once, so the two entries
// never bounce back and forth.
constexpr ExclusivePair kExclusivePairs[] = {
    {"Check13", "Check20"}, {"Check20", "Check13"}, {"Check19", "Check8"},
    {"Check8", "Check19"},  {"Check27", "Check33"}, {"Check33", "Check27"},
};

// These boxes are visible only while Option6 is chosen, both at the fill and when the operator
// switches between Option5 and Option6.
constexpr std::string_view kNoteChannelBoxes[] = {"Check26(0)", "Check26(1)", "Check26(2)",
                                                  "Check26(3)", "Check26(4)", "Check26(5)"};

struct ButtonHandler {
    std::string_view control;
    void (SettingsScreen::*click)();
};
// The constructor binds each entry to the click of "frmIni." plus its control, guarded under the
// name "CommandN_Click".
constexpr ButtonHandler kButtons[] = {
    {"Command1", &SettingsScreen::Command1_Click},
    {"Command2", &SettingsScreen::Command2_Click},
    {"Command3", &SettingsScreen::Command3_Click},
    {"Command4", &SettingsScreen::Command4_Click},
    {"Command5", &SettingsScreen::Command5_Click},
    {"Command6", &SettingsScreen::Command6_Click},
    {"Command7", &SettingsScreen::Command7_Click},
    {"Command8", &SettingsScreen::Command8_Click},
    {"Command9", &SettingsScreen::Command9_Click},
    {"Command10", &SettingsScreen::Command10_Click},
    {"Command11", &SettingsScreen::Command11_Click},
    {"Command12", &SettingsScreen::Command12_Click},
    {"Command13", &SettingsScreen::Command13_Click},
    {"Command14", &SettingsScreen::Command14_Click},
    {"Command15", &SettingsScreen::Command15_Click},
    {"Command16", &SettingsScreen::Command16_Click},
    {"Command17", &SettingsScreen::Command17_Click},
    {"Command18", &SettingsScreen::Command18_Click},
    {"Command19", &SettingsScreen::Command19_Click},
    {"Command20", &SettingsScreen::Command20_Click},
    {"Command21", &SettingsScreen::Command21_Click},
    {"Command22", &SettingsScreen::Command22_Click},
    {"Command23", &SettingsScreen::Command23_Click},
};

// A caption change on any of these four labels reruns CalTubeTotal.
constexpr std::string_view kTubeCounts[] = {"Label6(1)", "Label6(2)", "Label6(3)", "Label6(4)"};

// Only spaces are stripped from either end; tabs and other whitespace stay.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// The timer ticks after 5000 ms and runs Timer_110V_Timer, which ends a mains cut that Command22
// started. The final Reset puts every control in its pre-fill state before the first Show.
SettingsScreen::SettingsScreen(Station& station) : Subsystem(station) {
    timer110V_ = station.loop().createTimer("Timer_110V");
    timer110V_->setInterval(5000);
    timer110V_->onTick(station.guarded("Timer_110V_Timer", [this] { Timer_110V_Timer(); }));
    Screen& screen = station.screen();
    for (const auto& b : kButtons) {
        const std::string handler = std::string(b.control) + "_Click";
        screen.onClick(std::string(kPrefix) + std::string(b.control),
                       station.guarded(handler, [this, click = b.click] { (this->*click)(); }));
    }
    for (auto count : kTubeCounts) {
        screen.onChange(std::string(kPrefix) + std::string(count), Prop::Caption,
                        station.guarded("Label6_Change", [this] { CalTubeTotal(); }));
    }
    Reset();
}

SettingsScreen::~SettingsScreen() = default;

SerialPort& SettingsScreen::MSComm_110V() {
    return lazyPort(mscomm110V_);
}

Timer& SettingsScreen::Timer_110V() {
    return *timer110V_;
}

const Settings& SettingsScreen::settings() {
    return station().settings();
}

Control& SettingsScreen::ctl(std::string_view control) {
    return station().screen()[std::string(kPrefix) + std::string(control)];
}

bool SettingsScreen::Visible() {
    return station().platform().kiosk().isVisible(StationWindow::Settings);
}

void SettingsScreen::Show() {
    // The fill runs at each opening: the closing discards the screen, so an open screen was
    // filled when it opened and is only shown again.
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
    Control& form = station().screen()["frmIni"];
    form.setCaption(std::string(kSettingsTitle));
    form.setVisible(true);
    station().platform().kiosk().showWindow(StationWindow::Settings, WindowShow::Show);
    Form_Activate();
}

// Puts every layout control and frame back to the layout's defaults: texts empty, checks and
// options from row.chosen, combos refilled with no entry chosen and row.text as caption, sliders
// at 0, buttons and labels with their captions.
void SettingsScreen::Reset() {
    for (const auto& row : SettingsLayout()) {
        Control& c = ctl(row.control);
        c.setVisible(!row.hidden);
        c.setEnabled(true);
        switch (row.kind) {
            case ControlKind::Text:
                c.setCaption("");
                break;
            case ControlKind::Check:
            case ControlKind::Option:
                c.setCaption(std::string(row.caption));
                c.setValue(row.chosen ? 1 : 0);
                break;
            case ControlKind::Combo:
                c.clearItems();
                for (auto item : row.items) c.addItem(std::string(item));
                c.setListIndex(-1);
                c.setCaption(std::string(row.text));
                break;
            case ControlKind::Slider:
                c.setValue(0);
                break;
            case ControlKind::Button:
            case ControlKind::Label:
                c.setCaption(std::string(row.caption));
                break;
        }
    }
    for (const auto& f : SettingsFrames()) {
        ctl(f.name).setCaption(std::string(f.caption));
        ctl(f.name).setVisible(!f.hidden);
    }
    ctl("SSTab1").setValue(kTabBeforeFill);
    // The unshown keys of the last opening are forgotten, so the next fill records its own.
    unshown_.clear();
    // A question left unanswered when the screen closed can no longer run its action.
    onYes_ = nullptr;
}

void SettingsScreen::SetText(std::string_view control, std::string text) {
    ctl(control).setCaption(std::move(text));
}

// Accepts states 0 to 2 and returns false for any other, which FillKey counts as a value the box
// could not show. Setting the value it already has returns true without running the pair rule.
bool SettingsScreen::SetCheck(std::string_view control, int state) {
    if (state < 0 || state > 2) return false;
    Control& c = ctl(control);
    if (c.value() == state) return true;
    c.setValue(state);
    CheckClicked(control);
    return true;
}

// Only a tick clears the partner: setting Check13 to 1 sets Check20 to 0, while setting Check13 to
// 0 leaves Check20 alone.
void SettingsScreen::CheckClicked(std::string_view control) {
    if (ctl(control).value() != 1) return;
    for (const auto& pair : kExclusivePairs) {
        if (pair.ticked == control) SetCheck(pair.cleared, 0);
    }
}

// Ignores a control that is not an option or is already chosen; otherwise it sets every option
// sharing the row's key to 0 except this one, set to 1, then applies the rules of OptionChosen.
void SettingsScreen::ChooseOption(std::string_view control) {
    const LayoutRow* row = FindLayoutRow(control);
    if (!row || row->kind != ControlKind::Option || ctl(control).value() == 1) return;
    for (const auto& r : SettingsLayout()) {
        if (r.kind == ControlKind::Option && r.key == row->key)
            ctl(r.control).setValue(r.control == control ? 1 : 0);
    }
    OptionChosen(control);
}

void SettingsScreen::OptionChosen(std::string_view control) {
    // The integrated coin acceptor has no 10-dollar change hopper of the classic board.
    if (control == "Option4") SetCheck("Check7", 0);
    // The note channels belong to the framed protocol only; their states stay as they are.
    if (control == "Option5" || control == "Option6") {
        const bool framed = ctl("Option6").value() == 1;
        for (auto box : kNoteChannelBoxes) ctl(box).setVisible(framed);
    }
}

// Takes -1 to clear the choice or an index into the combo's items; anything else is refused with
// false. At -1 a combo that is not editable loses its caption, while an editable one keeps its
// typed text.
bool SettingsScreen::ChooseEntry(std::string_view control, int index) {
    Control& c = ctl(control);
    if (index < -1 || index >= static_cast<int>(c.items().size())) return false;
    c.setListIndex(index);
    const LayoutRow* row = FindLayoutRow(control);
    if (index >= 0) {
        c.setCaption(c.items()[static_cast<size_t>(index)]);
    } else if (row && !row->editable) {
        c.setCaption("");
    }
    return true;
}

bool SettingsScreen::SetSlider(std::string_view control, int position) {
    if (position < 0 || position > kSliderMax) return false;
    ctl(control).setValue(position);
    return true;
}

// A tab number outside the layout's tabs is ignored.
void SettingsScreen::SetTab(int tab) {
    if (tab >= 0 && tab < static_cast<int>(SettingsTabs().size())) ctl("SSTab1").setValue(tab);
}

// Only Esc in a text box of the layout closes the screen; other keys and controls do nothing here.
void SettingsScreen::Text1_KeyUp(std::string_view control, int keyCode) {
    const LayoutRow* row = FindLayoutRow(control);
    if (!row || row->kind != ControlKind::Text || keyCode != kEscKey) return;
    station().guard("Text1_KeyUp", [this] { Form_Unload(); });
}

// Formats the running station's value of the key and puts it into its control. When the control
// cannot take it, the key is entered in unshown_ with an empty state, which Form_Load fills in
// after the whole fill.
void SettingsScreen::FillKey(std::string_view key) {
    const LayoutRow* row = RowOfKey(key);
    const SettingRow* setting = FindSetting(key);
    if (!row || !setting) return;
    const SettingField field = setting->field(station().settings());
    const std::string text = FormatSetting(field);
    bool shown = true;
    switch (row->kind) {
        case ControlKind::Text:
            SetText(row->control, key == "EInvoiceIP" ? Trimmed(text) : text);
            break;
        case ControlKind::Check: {
            // The note channel boxes show only with the framed protocol chosen.
            for (auto box : kNoteChannelBoxes) {
                if (box == row->control) ctl(box).setVisible(ctl("Option6").value() == 1);
            }
            // The text goes through Val and is cut to an int, so a stored "3" is refused by
            // SetCheck and the key becomes unshown.
            shown = SetCheck(row->control, static_cast<int>(Val(text)));
            break;
        }
        case ControlKind::Option: {
            const LayoutRow* match = nullptr;
            const LayoutRow* otherwise = nullptr;
            for (const auto& r : SettingsLayout()) {
                if (r.kind != ControlKind::Option || r.key != row->key) continue;
                // The last option with an equal value wins; with none, the row marked otherwise is
                // chosen, and with neither the key is unshown.
                if (r.value == text) match = &r;
                if (r.otherwise) otherwise = &r;
            }
            if (!match) match = otherwise;
            shown = match != nullptr;
            if (match) ChooseOption(match->control);
            break;
        }
        case ControlKind::Combo:
            if (row->editable) {
                SetText(row->control, text);
            } else {
                int index = -1;
                // A stored text that is not one of the items, for example a removed entry, leaves
                // the combo at -1 and the key unshown.
                for (size_t i = 0; i < row->items.size(); ++i) {
                    if (row->items[i] == text) index = static_cast<int>(i);
                }
                shown = index >= 0 && ChooseEntry(row->control, index);
            }
            break;
        case ControlKind::Slider:
            shown = SetSlider(row->control, static_cast<int>(Val(text)));
            break;
        case ControlKind::Button:
        case ControlKind::Label:
            break;
    }
    // operator[] enters the key with an empty state if it is not there yet.
    if (!shown) unshown_[std::string(key)];
}

// With the changer's port open, a CR asks for its status and the half-second wait lets the answer
// reach the tube arrays before the four counts and states are shown. With NRI enabled, the counts
// are shown as they stand in the station's state, with no new read.
void SettingsScreen::ShowTubesOnScreen() {
    Cash& cash = station().cash();
    State& st = station().state();
    if (cash.MSComm17().isOpen()) {
        // The changer's answer to the status request lands in the tube arrays during the wait.
        cash.MSComm17().write(std::string(1, '\x0D'));
        station().Delay(0.5);
        for (int t = 0; t < 4; ++t) {
            ctl(kTubeCounts[t]).setCaption(std::to_string(st.gCoinTube[t]));
            ctl("Label5(" + std::to_string(4 + t) + ")")
                .setCaption(TubeStateText(st.gCoinTubeState[t], st.gCoinTube[t]));
        }
    }
    if (settings().gEnNRI != 0) {
        for (int t = 0; t < 4; ++t) ctl(kTubeCounts[t]).setCaption(std::to_string(st.gCoinTube[t]));
    }
}

void SettingsScreen::Form_Load() {
    Station& st = station();
    // Every step runs through the station's guard under the name Form_Load, one by one, so each of
    // them is entered even when an earlier one did not complete.
    auto step = [&](const std::function<void()>& fn) { st.guard("Form_Load", fn); };
    step([&] {
        Control& printers = ctl("Combo1");
        printers.clearItems();
        for (auto& name : st.platform().systemPrinter().printers()) printers.addItem(name);
    });
    for (auto key : SettingsFillOrder()) {
        step([&] { FillKey(key); });
        // These side steps run right after the named key has been filled, so they depend on the
        // order of SettingsFillOrder.
        if (key == "MachineID") step([&] { st.kiosk().ShowCursor(true); });
        if (key == "WarningPort") step([&] { st.state().gDoorAlarm = false; });
        if (key == "PrintBillLoginTime") step([&] { ShowTubesOnScreen(); });
        if (key == "EISendWarningCount") {
            step([&] { ctl("SSTab1").setValue(kFirstTab); });
            step([&] {
                if (settings().gPrinterCom != 0) ctl("Command12").setVisible(true);
            });
        }
    }
    // What a control shows of a value it could not take, to keep the stored value at the save
    // unless the operator changes it.
    for (auto& [key, state] : unshown_) state = ShownState(*RowOfKey(key));
    step([&] { st.kiosk().SetTopmost("frmIni", true); });
}

void SettingsScreen::Form_Activate() {
    // The operator at the station acknowledges a latched door alarm.
    station().state().gDoorAlarm = false;
}

// The stop frame goes to the changer only while its port is open and Label17 does not already show
// refill as closed.
void SettingsScreen::RefillStop() {
    Cash& cash = station().cash();
    if (ctl("Label17").caption() != kRefillClosed && cash.MSComm17().isOpen())
        cash.MSComm17().write(Bytes(station().tables().gCF7000StopFrame));
}

// Each step is guarded on its own; Reset and clearing loaded_ come last, so the next Show runs
// Form_Load again on a screen back at its defaults.
void SettingsScreen::Form_Unload() {
    Station& st = station();
    KioskWindow& kiosk = st.kiosk();
    auto step = [&](const std::function<void()>& fn) { st.guard("Form_Unload", fn); };
    step([&] { st.state().gInSettings = false; });
    step([&] { RefillStop(); });
    step([&] { kiosk.ShowCursor(false); });
    step([&] {
        if (st.screen()["frmMain"].visible()) kiosk.SetTopmost("frmMain", true);
        if (st.screen()["frm_Touch"].visible()) kiosk.SetTopmost("frm_Touch", true);
    });
    step([&] { kiosk.SetKeyHook2(); });
    step([&] { kiosk.ReinstallWindowProcedure(); });
    // The screen goes with everything on it: a mains cut under way ends with it, so the relay
    // is never left cutting the supply with no timer to give it back.
    step([&] {
        if (timer110V_->enabled()) Timer_110V_Timer();
    });
    step([&] {
        st.screen()["frmIni"].setVisible(false);
        st.platform().kiosk().showWindow(StationWindow::Settings, WindowShow::Hide);
    });
    Reset();
    loaded_ = false;
}

void SettingsScreen::Command2_Click() {
    RefillStop();
    Form_Unload();
}

void SettingsScreen::Command3_Click() {
    Form_Unload();
    // The quit request is set only after the screen has been closed.
    station().state().gQuitProgram = true;
}

// The counter in the box's value goes up at each message, so two equal messages in a row still
// change the control.
void SettingsScreen::MsgBox(std::string title, std::string text) {
    lastMessage_ = {std::move(title), std::move(text)};
    ++messageCount_;
    Control& box = ctl("MsgBox");
    box.setCaption(lastMessage_.title);
    box.setTag(lastMessage_.text);
    box.setValue(messageCount_);
}

// A new question replaces the action of any question still unanswered.
void SettingsScreen::Ask(std::string title, std::string text, std::function<void()> onYes) {
    lastMessage_ = {std::move(title), std::move(text)};
    ++messageCount_;
    onYes_ = std::move(onYes);
    Control& box = ctl("Question");
    box.setCaption(lastMessage_.title);
    box.setTag(lastMessage_.text);
    box.setValue(messageCount_);
}

void SettingsScreen::AnswerQuestion(bool yes) {
    // The action is taken out and cleared before it runs, so an action that asks again keeps its
    // new action, and a no answer only drops it.
    auto onYes = std::move(onYes_);
    onYes_ = nullptr;
    if (yes && onYes) station().guard("AnswerQuestion", onYes);
}

// For options this is the name of the chosen control of the key, or empty with none chosen; for
// other controls it is caption, value and list index, as in "abc|0|-1", compared by TextToWrite at
// the save.
std::string SettingsScreen::ShownState(const LayoutRow& row) {
    if (row.kind == ControlKind::Option) {
        for (const auto& r : SettingsLayout()) {
            if (r.kind == ControlKind::Option && r.key == row.key && ctl(r.control).value() == 1)
                return std::string(r.control);
        }
        return {};
    }
    const Control& c = ctl(row.control);
    return c.caption() + "|" + std::to_string(c.value()) + "|" + std::to_string(c.listIndex());
}

}  // namespace ps
