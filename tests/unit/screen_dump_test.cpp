// The two dumps of the screen: the text of the cells and, beside it, their
// attribute bytes with the adapter that shows them.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/host/screen_dump.h"
#include "headless_fixture.h"

namespace {

TEST(ScreenDumpTest, AttributesBesideTheText) {
  for (const bool mono : {false, true}) {
    fixture::TempFolder hd;
    PlatformConfig config = fixture::MachineOn(hd.Path());
    config.MonoVideo = mono;
    std::string text, attributes;
    fixture::Run(config, "", [&] {
      WriteHighlighted(3, 2, "Hi", 480);  // black on light grey
      text = ScreenSnapshot();
      attributes = AttributeSnapshot();
    });
    // 25 lines of 160 digits and the video line.
    ASSERT_EQ(attributes.size(), 25u * 161 + (mono ? 11 : 13)) << mono;
    EXPECT_EQ(attributes.substr(161, 8), "07077070") << mono;  // row 2, columns 1-4
    EXPECT_EQ(attributes.substr(25 * 161), mono ? "video mono\n" : "video colour\n");
    EXPECT_EQ(text.substr(81, 4), "  Hi");
  }
}

}  // namespace
