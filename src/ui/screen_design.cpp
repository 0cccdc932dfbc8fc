#include "ui/screen_design.h"

namespace ps {

namespace {

constexpr ControlDesign kDesign[] = {
    {.name = "Combo1", .visible = false},
    {.name = "Frame1", .visible = false, .top = 960},
    {.name = "Frame2", .visible = false},
    {.name = "Image3", .visible = false},
    {.name = "Lab_CM", .visible = false},
    {.name = "Lab_CardTime", .visible = false},
    // The message line's light text, which it blinks with another light colour on its dark
    // ground.
    {.name = "Lab_Message", .hasForeColor = true, .foreColor = {224, 224, 224}},
    {.name = "Lab_MCoin_Sensor", .visible = false, .hasBackColor = true, .backColor = {255, 0, 0}},
    {.name = "Lab_OBO_Input", .visible = false, .top = 14},
    {.name = "Label1", .caption = "應繳費用"},
    // The operator's exit spot near the top of the main screen, clear of the corner where the
    // station clicks to take the activation back.
    {.name = "Label13", .top = 390, .left = 450, .width = 135, .height = 135},
    {.name = "Label17", .caption = "15分鐘"},
    {.name = "Label3000", .hasBackColor = true, .backColor = {255, 0, 0}},
    {.name = "Label35", .caption = "10元退幣機"},
    {.name = "Label36", .hasForeColor = true, .foreColor = {0, 64, 64}},
    {.name = "Label71(0)", .visible = false},
    {.name = "Label71(1)", .visible = false},
    {.name = "Label71(2)", .visible = false},
    {.name = "Label66", .caption = "折扣卡"},
    {.name = "Label680b", .hasBackColor = true, .backColor = {255, 0, 0}},
    {.name = "Label69", .caption = "5  元退幣機"},
    {.name = "Label75", .caption = "繳費代碼"},
    {.name = "Label76", .caption = "一卡通"},
    {.name = "Label77", .caption = "啟動中"},
    {.name = "Label80", .caption = "悠遊卡"},
    {.name = "Label81", .caption = "啟動中"},
    {.name = "Label83", .visible = false},
    {.name = "Label85", .tag = "統編長度錯誤"},
    // The credit-card terminal's status: shown only where a terminal is set up.
    {.name = "Label95", .visible = false},
    {.name = "Label96",
     .visible = false,
     .caption = "正常",
     .hasForeColor = true,
     .foreColor = {0, 64, 64}},
    {.name = "List1", .visible = false},
    // The advert file list only tells the video which file comes next.
    {.name = "List2", .visible = false},
    {.name = "List3", .visible = false},
    {.name = "Picture4", .visible = false},
    {.name = "Picture5", .visible = false},
    {.name = "Picture6", .visible = false},
    {.name = "Picture7", .visible = false},
    {.name = "Picture8", .visible = false},
    {.name = "Picture9", .visible = false},
    {.name = "frmIni", .visible = false},
    {.name = "frm_Touch", .visible = false},
    // The touch keypad screen: the keypad, the message line and the card panels, which only the
    // fee reply and the card buttons bring up.
    {.name = "frm_Touch.Command_CCC", .visible = false},
    {.name = "frm_Touch.Image3", .visible = false},
    {.name = "frm_Touch.Label1", .caption = "觸控鍵盤"},
    {.name = "frm_Touch.Label11", .caption = "狀態顯示"},
    {.name = "frm_Touch.Label3", .caption = "應扣金額"},
    {.name = "frm_Touch.Label5", .caption = "扣前餘額"},
    {.name = "frm_Touch.Label6", .caption = "扣後餘額"},
    {.name = "frm_Touch.Label65", .caption = "確認"},
    {.name = "frm_Touch.Label67", .caption = "刪除"},
    {.name = "frm_Touch.Label68", .caption = "0"},
    {.name = "frm_Touch.Label69", .caption = "9"},
    {.name = "frm_Touch.Label7", .caption = "狀態"},
    {.name = "frm_Touch.Label70", .caption = "8"},
    {.name = "frm_Touch.Label71", .caption = "7"},
    {.name = "frm_Touch.Label72", .caption = "6"},
    {.name = "frm_Touch.Label73", .caption = "5"},
    {.name = "frm_Touch.Label74", .caption = "4"},
    {.name = "frm_Touch.Label75", .caption = "3"},
    {.name = "frm_Touch.Label76", .caption = "2"},
    {.name = "frm_Touch.Label77", .caption = "1"},
    {.name = "frm_Touch.Label_StartIPassMsg", .caption = "使用多元支付繳款  省時又方便"},
    {.name = "frm_Touch.Lab_Msg", .caption = "請輸入您要繳費的代碼\r\n或放入進場時拿取的卡片"},
    {.name = "frm_Touch.Picture1", .visible = false},
    {.name = "frm_Touch.Picture2", .visible = false},
    {.name = "frm_Touch.Picture5", .visible = false},
    {.name = "frm_Touch.Picture6", .visible = false},
    {.name = "frm_Touch.Picture_CCC", .visible = false},
};

}  // namespace

const ControlDesign* FindControlDesign(std::string_view name) {
    for (const auto& d : kDesign) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

}  // namespace ps
