// A table row's words as a test name: gtest takes letters, digits and underscores only.
#pragma once

#include <cctype>
#include <string>

namespace ps::test {

inline std::string CaseName(std::string words) {
    for (auto& ch : words)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return words;
}

}  // namespace ps::test
