// The design-time properties of the controls whose first state matters to the station's rules:
// panels that start hidden, a label's hidden second text, a status colour. Every other control
// starts with the defaults of the screen model (shown, empty, black on white).
#pragma once

#include <string_view>

#include "ui/screen.h"

namespace ps {

struct ControlDesign {
    std::string_view name;
    bool visible = true;
    std::string_view caption{};
    std::string_view tag{};
    // Place and size in twips.
    int top = 0;
    int left = 0;
    int width = 0;
    int height = 0;
    bool hasForeColor = false;
    Rgb foreColor{};
    bool hasBackColor = false;
    Rgb backColor{};
};

// The design row of a control, or null when it has none.
const ControlDesign* FindControlDesign(std::string_view name);

}  // namespace ps
