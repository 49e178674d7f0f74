// The overlay's position on a screen of 1920 x 1080 physical pixels at scale 2 (logical 960 x 540).
#include "shell/program_fixture.h"

namespace voxalune::shell::testing {
namespace {

class ScaledScreenTest : public ProgramTest {};

TEST_F(ScaledScreenTest, OverlayPositionUsesLogicalPixels) {
  ASSERT_STREQ(std::getenv("GDK_SCALE"), "2");
  auto monitor = shell().primary_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->width, 960);
  EXPECT_EQ(monitor->height, 540);
  WebWindow* overlay = shell().window("overlay");
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(overlay->requested_position());
  EXPECT_EQ(overlay->requested_position()->x, 365);
  EXPECT_EQ(overlay->requested_position()->y, 438);
  EXPECT_FALSE(overlay->visible());
}

}  // namespace
}  // namespace voxalune::shell::testing
