#include "ui/screen_design.h"

namespace ps {

namespace {

constexpr ControlDesign kDesign[] = {
    {.name = "Frame1", .visible = false, .top = 960},
    {.name = "Frame2", .visible = false},
    {.name = "Image3", .visible = false},
    {.name = "Lab_OBO_Input", .visible = false, .top = 14},
    {.name = "Label1", .caption = "應繳費用"},
    {.name = "Label36", .hasForeColor = true, .foreColor = {0, 64, 64}},
    {.name = "Label85", .tag = "統編長度錯誤"},
    {.name = "List3", .visible = false},
    {.name = "Picture4", .visible = false},
    {.name = "Picture6", .visible = false},
    {.name = "Picture7", .visible = false},
    {.name = "Picture9", .visible = false},
    {.name = "frmIni", .visible = false},
    {.name = "frm_Touch", .visible = false},
    {.name = "frm_Touch.Picture2", .visible = false},
};

}  // namespace

const ControlDesign* FindControlDesign(std::string_view name) {
    for (const auto& d : kDesign) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

}  // namespace ps
