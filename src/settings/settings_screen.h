// The operator's settings screen frmIni as a model: every control of the layout table lives in the
// screen model as "frmIni." and its name (a text box's text and a label's or button's caption in
// its caption, a box's, option's, slider's or tab control's state in its value, a list's choice
// in its list index). The screen fills them from the settings variables when it opens, runs the
// rules that tie them together whenever one changes (from the operator or from its own steps
// alike), saves them into Client.ini and the running station, runs the maintenance commands of
// the printers, the coin machines and the mains relay, and closes. The view draws these controls
// and hands the operator's changes to the setters below; it keeps nothing of its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "station/subsystem.h"

namespace ps {

class Control;
struct LayoutRow;
struct Settings;

// Label17 while the coin refill is off.
inline constexpr std::string_view kRefillClosed = "關閉中";

class SettingsScreen : public Subsystem {
  public:
    explicit SettingsScreen(Station& station);
    ~SettingsScreen() override;

    // True while the settings screen is shown on the display.
    bool Visible();
    // The keypad's way in: fills the screen when it is not loaded yet, then shows it, modeless.
    void Show();

    SerialPort& MSComm_110V();  // 110 V power relay (RTS line)
    Timer& Timer_110V();

    // A control of the screen in the screen model.
    Control& ctl(std::string_view control);

    // The operator's changes, each as a click does it: the control's handler runs when its state
    // changes. A value that the control cannot take is refused (false).
    void SetText(std::string_view control, std::string text);
    bool SetCheck(std::string_view control, int state);
    void ChooseOption(std::string_view control);
    bool ChooseEntry(std::string_view control, int index);
    bool SetSlider(std::string_view control, int position);
    void SetTab(int tab);
    // A key released in a text box (Esc, 27, closes the screen).
    void Text1_KeyUp(std::string_view control, int keyCode);
    // The answer to the question the screen asked last (the NRI zeroing).
    void AnswerQuestion(bool yes);

    // The screen's own events.
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    bool loaded() const { return loaded_; }

    // The buttons (a click on "frmIni.CommandN" in the screen model runs them).
    void Command1_Click();  // save
    void Command2_Click();  // leave
    void Command3_Click();  // end the program
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    void Command9_Click();
    void Command10_Click();
    void Command11_Click();
    void Command12_Click();
    void Command13_Click();
    void Command14_Click();
    void Command15_Click();
    void Command16_Click();
    void Command17_Click();
    void Command18_Click();
    void Command19_Click();
    void Command20_Click();
    void Command21_Click();
    void Command22_Click();
    void Command23_Click();
    void Timer_110V_Timer();
    // The money in the changer's tubes from the count labels, into Label6(5).
    void CalTubeTotal();

    // What the screen told the operator last: a message box or a yes/no question. The view shows
    // each as it comes ("frmIni.MsgBox" and "frmIni.Question" in the screen model).
    struct Message {
        std::string title;
        std::string text;
    };
    const Message& lastMessage() const { return lastMessage_; }
    int messageCount() const { return messageCount_; }

  private:
    const Settings& settings();
    void Reset();
    void FillKey(std::string_view key);
    void ShowTubesOnScreen();
    void RefillStop();
    void CheckClicked(std::string_view control);
    void OptionChosen(std::string_view control);
    void MsgBox(std::string title, std::string text);
    void Ask(std::string title, std::string text, std::function<void()> onYes);
    // The state a control of a key shows, to tell later whether the operator changed it.
    std::string ShownState(const LayoutRow& row);
    // The text the save writes for a key; nullopt when the key keeps its stored text.
    std::optional<std::string> TextToWrite(const LayoutRow& row);
    void Refuse(std::string_view key, const std::string& text, std::string_view why);
    void LabelCommand(std::string_view command);
    void ZeroNriTubes(int which);

    std::unique_ptr<SerialPort> mscomm110V_;
    std::unique_ptr<Timer> timer110V_;
    bool loaded_ = false;
    // Keys whose stored value the screen could not show, with what their control showed then,
    // until a save writes them.
    std::map<std::string, std::string, std::less<>> unshown_;
    Message lastMessage_;
    int messageCount_ = 0;
    std::function<void()> onYes_;
};

}  // namespace ps
