// The advert video on Qt: a media player drawing into a video widget inside the advert area.
// It shows the video only when the machine can (a real display, an advert area, a working media
// back end); otherwise it says so once on the console and shows nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/video.h"

class QWidget;

namespace ps {

// advertArea gives the widget the video is drawn in (null while there is none yet); log takes
// the one line said when the video cannot be shown.
std::unique_ptr<Video> MakeQtVideo(std::function<QWidget*()> advertArea,
                                   std::function<void(const std::string&)> log);

}  // namespace ps
