/*
 * Defines AdvertVideo's start-up and advert video methods; each body is empty, so a call does
 * nothing.
 */
#include "core/advert_video.h"

#include "core/station.h"

namespace ps {

void AdvertVideo::StartAdvertVideo() {}

void AdvertVideo::CheckHoppersAtStartup() {}

void AdvertVideo::HideKeypadLabels() {}

void AdvertVideo::CloseAdvertVideo() {}

}  // namespace ps
