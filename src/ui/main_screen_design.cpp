/*
 * Sets the main screen to its designed state from one fixed table. Each row names a control and
 * gives its caption, its position and size in twips, and whether it shows. ApplyMainScreenDesign
 * walks the rows in order and applies every value to the control the Screen returns for that name.
 * It then gives the ticket slot indicator its colour, which the table has no column for.
 */
#include "ui/main_screen_design.h"

#include <string_view>

#include "ui/screen.h"

namespace ps {
namespace {

// One control's designed state. The four numbers are in twips, so at 15 twips per pixel the
// title's width of 20400 is 1360 pixels.
struct ControlDesign {
    std::string_view name;
    // An empty caption clears whatever text the control held before the design was applied.
    std::string_view caption;
    int left, top, width, height;
    // False leaves the control hidden until other code shows it, as for List3 and Lab_OBO_Input.
    bool visible;
};

// Rows of the payment block: a title, the value and its unit, 1200 twips apart.
constexpr ControlDesign kMainScreenDesign[] = {
    {"frmMain", "", 0, 0, kMainScreenWidthTwips, kMainScreenHeightTwips, true},
    {"Lab_Title", "", 600, 240, 20400, 900, true},
    {"Lab_Message", "", 600, 1200, 12600, 1500, true},
    {"Label1", "應繳費用", 600, 3000, 3000, 900, true},
    {"Lab_NeedPay2", "", 3900, 2820, 3600, 1080, true},
    {"Label11", "元", 7700, 3000, 900, 900, true},
    {"Label2", "已付金額", 600, 4200, 3000, 900, true},
    {"Lab_Pay", "", 3900, 4020, 3600, 1080, true},
    {"Label12", "元", 7700, 4200, 900, 900, true},
    {"Label34", "尚需金額", 600, 5400, 3000, 900, true},
    {"Lab_NeedPay", "", 3900, 5220, 3600, 1080, true},
    {"Label32", "元", 7700, 5400, 900, 900, true},
    {"Label33", "", 8700, 5400, 2400, 900, true},
    {"Label5", "繳費代碼", 600, 6600, 3000, 900, true},
    {"Lab_ID", "", 3900, 6420, 5400, 1080, true},
    {"Lab_InPut", "", 3900, 7620, 5400, 900, true},
    {"Label6", "進場時間", 600, 8700, 3000, 900, true},
    {"Lab_LogInT", "", 3900, 8700, 5400, 900, true},
    {"Lab_LogInTH", "", 9400, 8700, 2400, 900, true},
    {"Label7", "收費模式", 600, 9800, 3000, 900, true},
    {"Lab_Mode", "", 3900, 9800, 5400, 900, true},
    {"Label10", "剩餘秒數", 600, 10900, 3000, 900, true},
    {"Label9", "", 3900, 10900, 2400, 900, true},
    {"Label4", "連線狀態", 600, 12000, 3000, 700, true},
    {"Lab_ConnMode", "", 3900, 12000, 3000, 700, true},
    {"Label35", "10元退幣機", 7200, 12000, 2400, 700, true},
    {"Label36", "", 9700, 12000, 1800, 700, true},
    {"Label75", "繳費代碼", 12600, 3000, 3000, 900, true},
    {"Lab_Discount", "", 8700, 6600, 2400, 900, true},
    {"Lab_Rebate", "", 8700, 4200, 3000, 900, true},
    {"Label74", "", 11200, 6600, 1800, 900, false},
    {"Label25", "", 600, 12900, 6000, 500, true},
    {"Label57", "", 17400, 240, 1800, 900, true},
    {"Label93", "發票機", 12600, 12000, 1800, 700, true},
    {"Label94", "", 14500, 12000, 2400, 700, true},
    {"Label76", "一卡通", 17100, 12000, 1800, 700, true},
    {"Label77", "啟動中", 19000, 12000, 1800, 700, true},
    {"Label71(0)", "", 12600, 12700, 1200, 600, false},
    {"Label71(1)", "", 13900, 12700, 1200, 600, false},
    {"Label71(2)", "", 15200, 12700, 1200, 600, false},
    {"Lab_MCoin_Sensor", "", 20900, 120, 300, 300, false},
    {"Frame1", "", 600, 960, 11400, 1200, false},
    {"Label17", "15分鐘", 4200, 1200, 1800, 900, false},
    {"Frame2", "", 0, 14400, 21600, 13500, true},
    {"Picture1", "", 12600, 4200, 8400, 6600, true},
    {"Picture3", "", 12600, 4200, 8400, 3600, true},
    {"Picture5", "", 12600, 4200, 8400, 6600, false},
    {"Picture6", "", 12600, 4200, 8400, 6600, false},
    {"Picture8", "", 7920, 5400, 4200, 3000, false},
    {"Picture9", "", 12600, 9000, 8400, 2700, true},
    {"Image4", "", 0, 6480, 12000, 5400, false},
    {"WebBrowser1", "", 12600, 1200, 8400, 2700, true},
    {"PictureG1", "", 12600, 1200, 8400, 2700, false},
    {"Combo1", "", 12600, 12900, 6000, 500, false},
    {"List1", "", 0, 0, 3000, 3000, false},
    {"List3", "", 12600, 3000, 8400, 9000, false},
    {"Lab_CardTime", "", 0, 0, 6000, 500, false},
    {"Lab_OBO_Input", "", 3900, 7620, 5400, 900, false},
    {"Label83", "", 0, 0, 3000, 500, false},
    {"frm_Touch", "", 7680, 5401, 7200, 7200, false},
    {"frmIni", "", 0, 0, kMainScreenWidthTwips, kMainScreenHeightTwips, false},
};

}  // namespace

// Each row sets all six properties, so a listed control ends with exactly its designed values.
// Controls not named in the table are left as they are.
void ApplyMainScreenDesign(Screen& screen) {
    for (const auto& d : kMainScreenDesign) {
        // The reference means each setter below acts on the control the screen holds for this
        // name.
        Control& c = screen[d.name];
        c.setCaption(std::string(d.caption));
        c.setLeft(d.left);
        c.setTop(d.top);
        c.setWidth(d.width);
        c.setHeight(d.height);
        // Visibility is set last, after the caption, position and size are already in place.
        c.setVisible(d.visible);
    }
    // The ticket slot's indicator is a small red square.
    screen["Lab_MCoin_Sensor"].setBackColor(Rgb{255, 0, 0});
}

}  // namespace ps
