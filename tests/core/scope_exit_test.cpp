#include "core/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ps {
namespace {

// A handler's flags are cleared however it leaves, the last one held first, exactly once.
TEST(ScopeExit, RunsOnceAtTheEndInReverseOrderAlsoWhenAStepFails) {
    for (const bool fails : {false, true}) {
        std::string order;
        try {
            const ScopeExit first([&] { order += "1"; });
            const ScopeExit second([&] { order += "2"; });
            EXPECT_EQ(order, "");
            if (fails) throw std::runtime_error("step failed");
        } catch (const std::runtime_error&) {
            order += "c";
        }
        EXPECT_EQ(order, fails ? "21c" : "21") << "fails=" << fails;
    }
}

}  // namespace
}  // namespace ps
