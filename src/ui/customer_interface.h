// The customer interface: key input, messages, voices, idle and payment screens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/subsystem.h"
#include "platform/event_loop.h"

namespace ps {

class CustomerInterface : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // The key handler every key source ends in (Windows virtual-key codes, shift as given).
    void Form_KeyDown(int16_t& keyCode, int16_t& shift);
    // Customer message line; restarts the return to idle.
    void ShowMessage(const std::string& text);
    void ShowMessage2(const std::string& text);
    // Voice prompts from the Voice folder ("13.mp3").
    void PlayVoice(const std::string& file);
    void PlayVoice2(const std::string& file);
    // Payment and e-invoice frame up (true) or down.
    void ShowFrame2(bool show);

    // Used by server link; filled by its owner.
    void Timer4Off();
    void Timer_ReSetOff();
    void Timer10On();
    void SetTimer_ReSetInterval(int ms);
    void SetBG_Pic(const std::string& mode);
    void PurgePayVideo();
    // Closes the sound the voice player opened last (gVoiceAlias), whichever it is.
    void CloseVoice();
    // Enter while the operator's space-adjust mode is on: the two space counts go to the server
    // and the mode ends. False when the mode is off (Enter goes on to its next guard).
    bool SpaceAdjustSubmit();
    // Enter while a payment is under way: ends the cash intake and reports the cash payment,
    // unless a coin was credited within the last seconds. False when no payment is under way.
    bool CashFinish();
    // The touch screen back on its code-entry picture (hidden unless it stays shown).
    void ShowTouchCodeEntry();
    // Brings the payment frame up once the fee data of a paid answer are complete.
    Timer& Timer16();

    // Used by the kiosk window; filled by its owner.
    // A picture for a control: the file's path when it can be shown, empty when it cannot.
    std::string LoadPicture(const std::string& path);

  private:
    std::unique_ptr<Timer> timer16_;
};

}  // namespace ps
