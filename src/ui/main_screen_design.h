// The main screen as designed, before the load changes anything: where each control stands (in
// twips), what it says and whether it shows. The Station applies it when it is made, the way a
// screen's designed properties are in place before its load runs.
#pragma once

namespace ps {

class Screen;

// The main screen is 1440 by 900 pixels: 21600 by 13500 twips at 15 twips per pixel.
inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kMainScreenWidthTwips = 21600;
inline constexpr int kMainScreenHeightTwips = 13500;

void ApplyMainScreenDesign(Screen& screen);

}  // namespace ps
