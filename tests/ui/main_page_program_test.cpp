// The main page in the real program, in this process under Xvfb: what a person sees and does
// on the sign-in screen, the update notice and the Record tab.
#include <gtest/gtest.h>

#include "shell/program_fixture.h"
#include "support/temp_dir.h"
#include "ui/page_driver.h"

namespace voxalune::shell::testing {
namespace {

namespace fs = std::filesystem;

class MainPageProgramTest : public ProgramTest {
 protected:
  void prepare() override {
    compositor_ = std::make_unique<Compositor>();
    ASSERT_TRUE(compositor_->running()) << "xcompmgr did not take over the screen";
  }
  void TearDown() override {
    ProgramTest::TearDown();
    compositor_.reset();
  }
  fs::path shot(const std::string& name) { return scratch_.path() / name; }

  voxalune::testing::TempDir scratch_{"voxalune-main-page"};
  std::unique_ptr<Compositor> compositor_;
};

TEST_F(MainPageProgramTest, AFreshStartShowsTheSignInScreen) {
  ASSERT_TRUE(wait_for_text(shell(), "Welcome back")) << visible_text(shell());
  const std::string text = visible_text(shell());
  EXPECT_NE(text.find("Voice-to-text, 100% offline"), std::string::npos) << text;
  EXPECT_NE(text.find("Sign in to continue to Voxalune."), std::string::npos) << text;
  // Labels are shown in upper case.
  EXPECT_NE(text.find("EMAIL"), std::string::npos) << text;
  EXPECT_NE(text.find("Need help?"), std::string::npos) << text;

  // An empty password is refused before anything is sent.
  ASSERT_TRUE(type_into(shell(), "Email", "rona@example.test"));
  ASSERT_TRUE(click(shell(), "Sign In"));
  ASSERT_TRUE(wait_for_text(shell(), "Please enter your email and password."));

  // The page background and the brand gradient on the submit button, once the banner is drawn
  // and the entry fade is over.
  auto button = centre_of_named(shell(), "Sign In");
  ASSERT_TRUE(button);
  const fs::path png = shot("sign-in.png");
  Rgb background, fill;
  const bool painted = shows(shell(), png, [&](const fs::path& shot) {
    background = png_pixel(shot, 4, 300);
    fill = png_pixel(shot, button->first - 100, button->second);
    return background.near(0x08, 0x08, 0x10) && fill.r > 200 && fill.b < 120;
  });
  keep_screenshot(png, "main-sign-in.png");
  EXPECT_TRUE(painted) << "background " << background << ", button " << fill;
}

}  // namespace
}  // namespace voxalune::shell::testing
