// The entry-photo address built from a path the server names.
#include "server/photo_address.h"

#include <gtest/gtest.h>

namespace ps {
namespace {

// Each backslash becomes a path separator and each segment is percent-encoded separately, so a
// space becomes %20, # becomes %23, ? becomes %3F, and 入口 becomes the six escaped bytes of its
// UTF-8 form.
TEST(PhotoAddress, TurnsBackslashesIntoSegmentsAndEncodesThem) {
    EXPECT_EQ(PhotoAddress("10.1.1.5", "2021\\12\\A1.jpg"),
              "HTTP://10.1.1.5:6688/PhotoIN/2021/12/A1.jpg");
    EXPECT_EQ(PhotoAddress("h", "a b\\#1?x.jpg"), "HTTP://h:6688/PhotoIN/a%20b/%231%3Fx.jpg");
    EXPECT_EQ(PhotoAddress("h", "入口\\1.jpg"), "HTTP://h:6688/PhotoIN/%E5%85%A5%E5%8F%A3/1.jpg");
}

// A parent step, a nested climb, a single-dot segment, an empty path, a lone separator and a
// control byte are all refused, and so is one byte over kMaxPhotoPath.
TEST(PhotoAddress, RefusesPathsThatLeaveThePhotoFolder) {
    for (const char* bad :
         {"..\\x.jpg", "2021\\..\\..\\admin", "a\\.\\b.jpg", "", "\\", "a\x01.jpg"}) {
        EXPECT_FALSE(PhotoAddress("h", bad)) << bad;
    }
    EXPECT_FALSE(PhotoAddress("h", std::string(kMaxPhotoPath + 1, 'a')));
    EXPECT_TRUE(PhotoAddress("h", std::string(kMaxPhotoPath, 'a')));
}

}  // namespace
}  // namespace ps
