#include "core/record_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ps {
namespace {

template <typename T>
constexpr bool kReadsWhole = requires(std::string_view t) {
    WholeNumber<T>(t);
};

// A field read back as a whole number takes the whole text and nothing with a fraction; a
// factor is read with its fraction by a reader of its own.
TEST(RecordFields, AWholeNumberHasNoFractionAndAFactorKeepsIts) {
    EXPECT_FALSE(kReadsWhole<float>) << "a whole-number reader of a type with fractions";
    EXPECT_FALSE(kReadsWhole<double>) << "a whole-number reader of a type with fractions";

    struct Case {
        const char* text;
        std::optional<int64_t> whole;
        std::optional<float> factor;
    };
    const Case cases[] = {
        {"35", 35, 35.0f},
        {"-5", -5, -5.0f},
        {"1.5", std::nullopt, 1.5f},
        {"0.9", std::nullopt, 0.9f},
        {"", std::nullopt, std::nullopt},
        {" 3", std::nullopt, std::nullopt},
        {"3 ", std::nullopt, std::nullopt},
        {"+3", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, 1000.0f},
        {"x", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WholeNumber<int64_t>(c.text), c.whole) << c.text;
        EXPECT_EQ(FractionNumber<float>(c.text), c.factor) << c.text;
    }
}

}  // namespace
}  // namespace ps
