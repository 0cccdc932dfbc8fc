// The customer interface: key input, messages, voices, idle and payment screens.
#pragma once

#include <cstdint>
#include <string>

#include "core/subsystem.h"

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

    // Used by the kiosk window; filled by its owner.
    // A picture for a control: the file's path when it can be shown, empty when it cannot.
    std::string LoadPicture(const std::string& path);
};

}  // namespace ps
