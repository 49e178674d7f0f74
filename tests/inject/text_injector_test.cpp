// Delivery into a real GTK entry of this test on its own Xvfb display: typing, paste and
// copy, read back from the entry and, for the clipboard, by another program (xclip).
#include "inject/text_injector.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "inject/clipboard_manager.h"
#include "inject/desktop.h"
#include "inject/input.h"

namespace voxalune::inject {
namespace {

using state::InjectionMode;
using test::EntryWindow;

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::init_gtk()) << "no X display";
    window_.emplace();
    ASSERT_TRUE(window_->focused()) << "the entry did not get the keyboard focus";
  }
  void TearDown() override { window_.reset(); }

  EntryWindow& entry() { return *window_; }

 private:
  std::optional<EntryWindow> window_;
};

// Texts each mode must deliver byte for byte: punctuation, accents, and characters that are
// on no key of the keyboard (CJK, emoji) and are typed through a remapped spare key.
const std::string kTexts[] = {
    "Hello, world! (1+1=2)", "Hé café à l'été", "日本語のテキスト", "🎤 ok 👍", "Ünïcødé—“quotes” ends",
};

TEST_F(Delivery, TypeDeliversExactlyTheText) {
  const auto keyboard = test::keyboard_mapping();
  for (const auto& text : kTexts) {
    entry().set_text("");
    auto result = TextInjector::inject(text, InjectionMode::Type);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(entry().text(), text);
  }
  // The keys lent to characters are given back once the receiver has had the time to read them.
  EXPECT_TRUE(test::run_until([&] { return test::keyboard_mapping() == keyboard; }))
      << "keys lent to characters were not given back";
}

// More distinct characters that are on no key than the keyboard has spare keys.
TEST_F(Delivery, TypeDeliversMoreStrangeCharactersThanThereAreSpareKeys) {
  const std::string text = "一二三四五六七八九十百千万円日月火水木金土春夏秋冬東西南北";
  ASSERT_GT(test::spare_keycodes(), 0);
  ASSERT_LT(test::spare_keycodes(), 30);
  auto result = TextInjector::inject(text, InjectionMode::Type);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(entry().text(), text);
}

// A receiver busy elsewhere, as applications are on a loaded machine: it takes in its events
// only when asked to, and looks each key up in the keyboard mapping as the server has it then.
class LateReader {
 public:
  LateReader() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 40, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~LateReader() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  LateReader(const LateReader&) = delete;
  LateReader& operator=(const LateReader&) = delete;

  bool open() const { return display_ != nullptr; }
  // Reads what has come (and what goes on coming, within a limit against hangs) until the text
  // says `expected`; what it says then.
  std::string read_until(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + voxalune::testing::hang_limit(std::chrono::seconds(5));
    while (text_ != expected && std::chrono::steady_clock::now() < deadline) {
      if (XPending(display_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
      if (event.type == KeyPress) append(XLookupKeysym(&event.xkey, 0));
    }
    return text_;
  }

 private:
  // Characters on no key are typed as Unicode keysyms (0x01000000 + the code point).
  void append(KeySym sym) {
    if ((sym & 0xff000000) != 0x01000000) return;
    const auto c = static_cast<char32_t>(sym & 0x00ffffff);
    if (c < 0x80) {
      text_ += static_cast<char>(c);
    } else if (c < 0x800) {
      text_ += {static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f))};
    } else if (c < 0x10000) {
      text_ += {static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
                static_cast<char>(0x80 | (c & 0x3f))};
    } else {
      text_ += {static_cast<char>(0xf0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3f)),
                static_cast<char>(0x80 | ((c >> 6) & 0x3f)), static_cast<char>(0x80 | (c & 0x3f))};
    }
  }

  Display* display_;
  Window window_ = 0;
  std::string text_;
};

// A receiver that reaches its keys half a second after the typing has ended still finds the
// characters on them: the lent keys are not emptied as soon as a quick receiver has read them.
TEST(DeliveryToALateReader, FindsTheCharactersStillOnTheirKeys) {
  ASSERT_TRUE(test::init_gtk()) << "no X display";
  ASSERT_GE(test::spare_keycodes(), 3);
  LateReader reader;
  ASSERT_TRUE(reader.open());
  const std::string text = "日本語";
  auto result = TextInjector::inject(text, InjectionMode::Type);
  ASSERT_TRUE(result) << result.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // busy elsewhere
  EXPECT_EQ(reader.read_until(text), text);
}

TEST_F(Delivery, TypeAppendsNothingAndLeavesTheClipboardAlone) {
  ASSERT_TRUE(TextInjector::copy_to_clipboard("on the clipboard"));
  entry().set_text("");
  ASSERT_TRUE(TextInjector::inject("one", InjectionMode::Type));
  ASSERT_TRUE(TextInjector::inject("two", InjectionMode::Type));
  EXPECT_EQ(entry().text(), "onetwo");
  EXPECT_EQ(test::read_clipboard_with_xclip().out, "on the clipboard");
}

TEST_F(Delivery, TypeOfEmptyTextSucceedsAndTypesNothing) {
  entry().set_text("kept");
  auto result = TextInjector::inject("", InjectionMode::Type);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(entry().text(), "kept");
}

TEST_F(Delivery, TypeRefusesTextThatIsNotUtf8BeforeTypingAnything) {
  entry().set_text("kept");
  auto result = TextInjector::inject("abc\xff\xfe def", InjectionMode::Type);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not type the text: it is not valid UTF-8");
  EXPECT_EQ(entry().text(), "kept");
}

// The hotkey's modifiers may still be down when delivery starts: without lifting them Shift
// would change the letters, Control would turn them into shortcuts (Ctrl+A selects all,
// Ctrl+Shift+V pastes nothing). They are down again afterwards.
TEST_F(Delivery, HeldControlAndShiftNeitherSwallowNorChangeTheText) {
  for (auto mode : {InjectionMode::Type, InjectionMode::Clipboard}) {
    SCOPED_TRACE(std::string(state::spelling(mode)));
    entry().set_text("");
    test::xdotool({"keydown", "ctrl", "shift"});
    ASSERT_TRUE(test::key_is_down(XK_Control_L));
    ASSERT_TRUE(test::key_is_down(XK_Shift_L));
    auto result = TextInjector::inject("abc é 1", mode);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(entry().text(), "abc é 1");
    EXPECT_TRUE(test::key_is_down(XK_Control_L));
    EXPECT_TRUE(test::key_is_down(XK_Shift_L));
    test::xdotool({"keyup", "ctrl", "shift"});
  }
}

TEST_F(Delivery, ClipboardPastesExactlyTheTextAndKeepsIt) {
  for (const auto& text : kTexts) {
    entry().set_text("");
    auto result = TextInjector::inject(text, InjectionMode::Clipboard);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(entry().text(), text);
    auto pasted = test::read_clipboard_with_xclip();
    EXPECT_EQ(pasted.status, 0) << pasted.err;
    EXPECT_EQ(pasted.out, text);
  }
  EXPECT_FALSE(test::key_is_down(XK_Control_L)) << "Control is left pressed";
}

TEST_F(Delivery, ClipboardOfEmptyTextStillSendsCtrlV) {
  ASSERT_TRUE(TextInjector::copy_to_clipboard("old"));
  entry().set_text("kept");
  auto result = TextInjector::inject("", InjectionMode::Clipboard);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(entry().pastes(), 1);
  EXPECT_EQ(entry().text(), "kept");
  auto pasted = test::read_clipboard_with_xclip();
  EXPECT_EQ(pasted.status, 0) << pasted.err;
  EXPECT_EQ(pasted.out, "");
}

TEST_F(Delivery, CopyOnlyReplacesTheClipboardAndSendsNoKeys) {
  for (auto copy : {+[](const std::string& text) { return TextInjector::inject(text, InjectionMode::CopyOnly); },
                    +[](const std::string& text) { return TextInjector::copy_to_clipboard(text); }}) {
    ASSERT_TRUE(copy("old content"));
    entry().set_text("kept");
    auto result = copy("new 日本 🎤");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(test::read_clipboard_with_xclip().out, "new 日本 🎤");
    EXPECT_EQ(entry().text(), "kept");
    EXPECT_EQ(entry().pastes(), 0);
  }
}

// Where a clipboard manager runs, the text is handed to it, so that it stays on the clipboard
// after the program has gone.
TEST_F(Delivery, ClipboardTextIsHandedToTheClipboardManager) {
  test::ClipboardManager manager;
  entry().set_text("");
  ASSERT_TRUE(TextInjector::inject("pasted 日本", InjectionMode::Clipboard));
  EXPECT_EQ(manager.saved(), "pasted 日本");
  EXPECT_EQ(entry().text(), "pasted 日本");
  ASSERT_TRUE(TextInjector::inject("copied 🎤", InjectionMode::CopyOnly));
  EXPECT_EQ(manager.saved(), "copied 🎤");
  ASSERT_TRUE(TextInjector::copy_to_clipboard(""));
  EXPECT_EQ(manager.saved(), "");
}

// A key name that X does not know is refused with the layer's text and sends nothing (libxdo
// itself skips it and reports success); a known key still goes through.
TEST_F(Delivery, UnknownKeyNamesAreRefused) {
  {
    auto input = detail::InputConnection::open();
    ASSERT_TRUE(input) << input.error();
    EXPECT_EQ(input->press("NoSuchKey"), std::unexpected(std::string("Could not press the key NoSuchKey")));
    EXPECT_EQ(input->click("NoSuchKey"), std::unexpected(std::string("Could not click the key NoSuchKey")));
    EXPECT_EQ(input->release("NoSuchKey"), std::unexpected(std::string("Could not release the key NoSuchKey")));
    ASSERT_TRUE(input->click("a"));
  }
  ASSERT_TRUE(test::run_until([&] { return entry().text() == "a"; })) << entry().text();
}

// Without an X display every mode fails with the layer's own text, and so does the copy
// that callers fall back to.
TEST(DeliveryWithoutDisplay, EveryModeAndTheFallbackCopyFail) {
  struct Case {
    const char* display;  // nullptr: DISPLAY unset
    std::string input_error;
    std::string clipboard_error;
  };
  const Case cases[] = {
      {nullptr, "Could not open the X display for input simulation: DISPLAY is not set",
       "Could not open the X display for the clipboard: DISPLAY is not set"},
      {":4242", "Could not open the X display \":4242\" for input simulation",
       "Could not open the X display \":4242\" for the clipboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display == nullptr ? "DISPLAY unset" : c.display);
    if (c.display == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", c.display, 1);
    }
    auto typed = TextInjector::inject("text", InjectionMode::Type);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error(), c.input_error);
    for (auto mode : {InjectionMode::Clipboard, InjectionMode::CopyOnly}) {
      auto result = TextInjector::inject("text", mode);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.clipboard_error);
    }
    auto copied = TextInjector::copy_to_clipboard("text");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), c.clipboard_error);
  }
}

}  // namespace
}  // namespace voxalune::inject
