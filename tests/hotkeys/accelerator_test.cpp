/*
 * Pins down the parser of shortcut texts by its results: equal values for different spellings, one
 * canonical text per key, and an error text for each refusal. Most cases call parse_accelerator
 * directly. The last test runs the command-line program in a shell instead and compares its exit
 * status and output.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "hotkeys/accelerator.h"

namespace voxalune::hotkeys {
namespace {

TEST(Accelerator, SpellingsOfOneCombinationAgree) {
  const auto reference = parse_accelerator("Ctrl+Shift+Space");
  // The loop dereferences this result, so a failed parse has to end the test here.
  ASSERT_TRUE(reference) << reference.error();
  for (const char* text : {"ctrl + shift + space", "Shift+Ctrl+Space", " CONTROL+shift+SPACE ",
                           "CmdOrCtrl+Shift+Space", "commandorcontrol+shift+space"}) {
    auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, *reference) << text;
  }
}

struct CanonicalCase {
  const char* text;
  const char* canonical;
};

TEST(Accelerator, CanonicalFormNamesEveryKeyGroup) {
  // Modifiers come out in the fixed order Ctrl, Alt, Shift, Super whatever the input order, so
  // "super+alt+shift+ctrl+keyq" gives "Ctrl+Alt+Shift+Super+Q". A repeated modifier counts once.
  const CanonicalCase cases[] = {
      {"Space", "Space"},
      {"super+alt+shift+ctrl+keyq", "Ctrl+Alt+Shift+Super+Q"},
      {"Option+Digit7", "Alt+7"},
      {"Cmd+Backquote", "Super+`"},
      {"ctrl+\\", "Ctrl+\\"},
      {"Ctrl+Quote", "Ctrl+'"},
      {"Ctrl+Esc", "Ctrl+Escape"},
      {"Alt+ArrowUp", "Alt+Up"},
      {"F24", "F24"},
      {"f1", "F1"},
      {"Ctrl+NUM0", "Ctrl+Numpad0"},
      {"Ctrl+NUMPLUS", "Ctrl+NumpadAdd"},
      {"Ctrl+numpadplus", "Ctrl+NumpadAdd"},
      {"VolumeUp", "AudioVolumeUp"},
      {"PAUSEBREAK", "Pause"},
      {"Ctrl+MediaTrackPrevious", "Ctrl+MediaTrackPrev"},
      {"Shift+PrintScreen", "Shift+PrintScreen"},
      {"Ctrl+Control+A", "Ctrl+A"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->canonical(), c.canonical) << c.text;
  }
}

TEST(Accelerator, MalformedAcceleratorsAreRefused) {
  // Some entries sit just past an accepted one: F24 parses but F25 does not, and blanks are
  // accepted around the parts of a combination but not before a lone "Space".
  for (const char* text : {"", "Ctrl+Shift", "Ctrl++Space", "Ctrl+Space+", "Space+Ctrl", "Ctrl+!", "Ctrl+é",
                           "ContextMenu", "Ctrl+A+B", "F25", "F0", "Numpad10", " Space", "+", "Ctrl+KeyAB"}) {
    auto parsed = parse_accelerator(text);
    EXPECT_FALSE(parsed) << "\"" << text << "\" parsed as " << (parsed ? parsed->canonical() : "");
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// The accelerator stands between single quotes in the shell command, so it must not contain one
// itself. Standard error is merged into the returned output, which lets a caller look for the
// error message there.
std::pair<int, std::string> run_cli(const std::string& accelerator) {
  const std::string command = std::string(VOXALUNE_BINARY_DIR) + "/src/cli/voxalune-cli accel parse '" +
                              accelerator + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  std::array<char, 256> buffer{};
  while (auto n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  int status = pclose(pipe);
  return {WEXITSTATUS(status), output};
}

TEST(Accelerator, CliWritesCanonicalFormOrError) {
  EXPECT_EQ(run_cli("shift+ctrl+ space"), (std::pair<int, std::string>{0, "Ctrl+Shift+Space\n"}));
  auto [status, output] = run_cli("Ctrl+Shift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("has no key"), std::string::npos) << output;
}

}  // namespace
}  // namespace voxalune::hotkeys
