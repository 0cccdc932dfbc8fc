// Reads the bar codes and QR codes of a printed picture back with libzbar, as a phone at the
// tax office would: each symbol's type name and text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/einvoice_proof.h"

namespace ps::test {

// The picture scaled by `scale` (thin bars read better wider), each symbol as (type, text).
std::vector<std::pair<std::string, std::string>> ReadPictureCodes(const MonoImage& picture,
                                                                  int scale = 2);

}  // namespace ps::test
