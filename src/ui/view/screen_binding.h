// Keeps Qt widgets in step with controls of the screen model: the binding hears every change of
// the model and calls back for the controls it was given, and lets go when it is destroyed.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "ui/screen.h"

namespace ps {

class ScreenBinding {
public:
    using Update = std::function<void(const Control&)>;

    explicit ScreenBinding(Screen& screen);
    ~ScreenBinding();
    ScreenBinding(const ScreenBinding&) = delete;
    ScreenBinding& operator=(const ScreenBinding&) = delete;

    // Calls update now and on every later change of the named control.
    void bind(const std::string& name, Update update);

private:
    Screen& screen_;
    int subscription_;
    std::multimap<std::string, Update, std::less<>> updates_;
};

}  // namespace ps
