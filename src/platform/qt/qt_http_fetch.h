// The bounded HTTP GET on Qt Network.
#pragma once

#include <memory>

#include "platform/http_fetch.h"

namespace ps {

std::unique_ptr<HttpFetch> MakeQtHttpFetch();

}  // namespace ps
