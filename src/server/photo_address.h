// The web address of an entry photo on the central server, built from the path the server
// names ("2021\12\A1.jpg"). The path comes from outside: ".." and "." are refused, each segment
// is percent-encoded, and the address is bounded in length.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ps {

inline constexpr size_t kMaxPhotoPath = 260;

std::optional<std::string> PhotoAddress(std::string_view serverHost, std::string_view photoPath);

}  // namespace ps
