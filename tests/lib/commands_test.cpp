// The router and the simple commands against the fake shell, with a temporary data directory.
#include <gtest/gtest.h>


#include "audio/alsa_mic.h"
#include "audio/recorder.h"
#include "lib/persistence.h"
#include "lib/test_app.h"
#include "state/json.h"
#include "support/log_capture.h"

namespace voxalune::app {
namespace {

using nlohmann::json;
using testing::FakeShell;
using testing::read_file;
using testing::TestApp;

// The arguments go into the struct by position, so they must keep the order of its fields. Passing
// nullopt for words or ms makes an entry without that value.
state::TranscriptEntry entry(std::string text, std::uint64_t timestamp, std::optional<std::uint32_t> words,
                             std::optional<std::uint64_t> ms, bool agent = false) {
  return {std::move(text), timestamp, words, ms, agent};
}

TEST(Commands, TableHoldsTheCommandsWithTheirKinds) {
  const std::pair<const char*, CommandKind> expected[] = {
      {"get_status", CommandKind::Sync},       {"get_settings", CommandKind::Sync},
      {"save_settings", CommandKind::Async},   {"get_history", CommandKind::Sync},
      {"delete_history_entry", CommandKind::Sync}, {"clear_history", CommandKind::Sync},
      {"list_audio_devices", CommandKind::Sync}, {"is_model_loaded", CommandKind::Sync},
      {"is_llm_loaded", CommandKind::Sync},    {"play_sound", CommandKind::Sync},
      {"copy_to_clipboard", CommandKind::Sync}, {"reinject_text", CommandKind::Sync},
      {"is_llm_model_downloaded", CommandKind::Sync}, {"load_model", CommandKind::Async},
      {"load_llm_model", CommandKind::Async},  {"download_model", CommandKind::Async},
      {"download_llm_model", CommandKind::Async}, {"delete_llm_model", CommandKind::Sync},
      {"set_agent_mode", CommandKind::Sync},   {"save_agent_response", CommandKind::Sync},
      {"call_agent_api", CommandKind::Async},  {"get_pending_deep_link", CommandKind::Sync},
      {"clear_pending_deep_link", CommandKind::Sync}, {"get_app_models", CommandKind::Async},
      {"emit_agent_thinking", CommandKind::Sync}, {"start_recording", CommandKind::Async},
      {"stop_recording", CommandKind::Async},  {"update_hotkey", CommandKind::Sync},
      {"update_agent_hotkey", CommandKind::Sync},
  };
  // This pass finds commands that are missing or have the wrong kind; the comparison of names
  // below finds those that were added without being listed here.
  for (const auto& [name, kind] : expected) {
    const Command* command = command_table().find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->kind, kind) << name;
  }
  // These and no others.
  std::vector<std::string> names = command_table().names(), wanted;
  // Both lists are sorted, so the order of registration is not part of the check, but a name that
  // occurs twice would still show.
  for (const auto& [name, kind] : expected) wanted.emplace_back(name);
  std::sort(names.begin(), names.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(names, wanted);
}

TEST(Commands, NamesAreMatchedExactly) {
  TestApp t;
  EXPECT_EQ(t.invoke("get_status").value(), "idle");
  // Four near misses: other case, a trailing blank, a hyphen and camel case. None is normalised,
  // and the refusal repeats the name just as it was given.
  for (const char* name : {"Get_Status", "get_status ", "get-status", "getStatus"}) {
    EXPECT_EQ(t.invoke(name).error(), std::string("Command ") + name + " not found");
  }
}

TEST(Commands, DecodingRefusalsAndUnknownKeys) {
  TestApp t;
  // One entry makes index 0 valid, so a command that took the string "0" as a number would delete
  // it and be noticed below.
  t.app->state->lock()->history = {entry("a", 1, 1, 1)};
  struct Case {
    const char* command;
    json args;
    std::string refusal;
  };
  // The rows separate a missing key from one of the wrong type or range. A key in another spelling
  // counts as missing: sound_type is an unknown key and is ignored, so soundType is reported as
  // absent. Null is a wrong type here, not an absent value.
  const Case cases[] = {
      {"delete_history_entry", json::object(),
       "invalid args `idx` for command `delete_history_entry`: command delete_history_entry missing required key idx"},
      {"delete_history_entry", {{"idx", -1}},
       "invalid args `idx` for command `delete_history_entry`: invalid value: integer `-1`, expected u64"},
      {"delete_history_entry", {{"idx", 1.5}},
       "invalid args `idx` for command `delete_history_entry`: invalid type: floating point `1.5`, expected u64"},
      {"delete_history_entry", {{"idx", "0"}},
       "invalid args `idx` for command `delete_history_entry`: invalid type: string \"0\", expected u64"},
      {"play_sound", json::object(),
       "invalid args `soundType` for command `play_sound`: command play_sound missing required key soundType"},
      {"play_sound", {{"sound_type", "stop"}},
       "invalid args `soundType` for command `play_sound`: command play_sound missing required key soundType"},
      {"copy_to_clipboard", {{"text", 5}},
       "invalid args `text` for command `copy_to_clipboard`: invalid type: integer `5`, expected a string"},
      {"reinject_text", {{"text", nullptr}},
       "invalid args `text` for command `reinject_text`: invalid type: null, expected a string"},
      {"save_settings", json::object(),
       "invalid args `newSettings` for command `save_settings`: command save_settings missing required key newSettings"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.invoke(c.command, c.args).error(), c.refusal) << c.command << " " << c.args.dump();
  }
  // Nothing ran: the history is intact, no file was written, nothing was delivered or played.
  EXPECT_EQ(t.app->state->lock()->history.size(), 1u);
  // Not even the folder exists, because it is created only when something is saved.
  EXPECT_FALSE(std::filesystem::exists(t.app_dir()));
  EXPECT_TRUE(t.delivery.calls().empty());
  EXPECT_TRUE(t.sounds.played().empty());

  // Keys a command does not know are ignored.
  EXPECT_EQ(t.invoke("get_status", {{"verbose", true}, {"idx", "x"}}).value(), "idle");
  // A command that reads no arguments does not look at them, so an array in place of an object is
  // no error.
  EXPECT_EQ(t.invoke("is_model_loaded", json::array()).value(), false);
}

TEST(Commands, StatusAndModelFlags) {
  TestApp t;
  const std::pair<state::RecordingStatus, const char*> statuses[] = {
      {state::RecordingStatus::Idle, "idle"},
      {state::RecordingStatus::Recording, "recording"},
      {state::RecordingStatus::Processing, "processing"}};
  for (const auto& [status, text] : statuses) {
    t.app->state->lock()->status = status;
    EXPECT_EQ(t.invoke("get_status").value(), text);
  }
  EXPECT_EQ(t.invoke("is_model_loaded").value(), false);
  EXPECT_EQ(t.invoke("is_llm_loaded").value(), false);
  {
    // The guard lives in its own block, so that the state is unlocked again before the next
    // command asks for it.
    auto state = t.app->state->lock();
    state->model_loaded = true;
  }
  EXPECT_EQ(t.invoke("is_model_loaded").value(), true);
  // The two flags are independent: loading one model must not report the other as loaded.
  EXPECT_EQ(t.invoke("is_llm_loaded").value(), false);
  t.app->state->lock()->llm_loaded = true;
  EXPECT_EQ(t.invoke("is_llm_loaded").value(), true);
}

TEST(Commands, GetSettingsKeepsFileOrder) {
  TestApp t;
  // The text is compared, not the parsed value, because equality of parsed objects need not notice
  // a change in the order of the keys.
  EXPECT_EQ(t.invoke("get_settings")->dump(),
            R"({"hotkey":"Ctrl+Shift+Space","injection_mode":"Type","whisper_model":"BaseEn","language":"auto",)"
            R"("tone":"neutral","sound_enabled":true,"ai_prompt":"","recording_mode":"Hold","agent_hotkey":null,)"
            R"("llm_enabled":false,"llm_model":"SmolLM2TinyQ8","llm_behavior":"smart"})");
  {
    auto state = t.app->state->lock();
    // An empty hotkey is different from none: it must come back as "", where the default settings
    // above give null.
    state->settings.agent_hotkey = "";
    state->settings.whisper_model = state::WhisperModel::TinyEn;
    state->settings.ai_prompt = "line\nbreak é";
  }
  const auto reply = t.invoke("get_settings");
  // The reply must match the text of the settings serializer, here with a line break and an
  // accented letter in the prompt to cover escaping.
  EXPECT_EQ(reply->dump(), state::settings_to_compact_json(t.app->state->lock()->settings));
  EXPECT_EQ((*reply)["agent_hotkey"], "");
}

TEST(Commands, GetHistoryItemsHaveAlphabeticalKeys) {
  TestApp t;
  EXPECT_EQ(t.invoke("get_history")->dump(), "[]");
  // The three entries cover both values present, only the word count, and neither. Absent values
  // are written as null and the keys are kept, so a page finds the same five keys in each item.
  t.app->state->lock()->history = {entry("newest", 20, 1, 350), entry("agent answer", 10, 2, std::nullopt, true),
                                   entry("old", 5, std::nullopt, std::nullopt)};
  EXPECT_EQ(t.invoke("get_history")->dump(),
            R"([{"is_agent_response":false,"processing_ms":350,"text":"newest","timestamp":20,"word_count":1},)"
            R"({"is_agent_response":true,"processing_ms":null,"text":"agent answer","timestamp":10,"word_count":2},)"
            R"({"is_agent_response":false,"processing_ms":null,"text":"old","timestamp":5,"word_count":null}])");
}

TEST(Commands, DeleteHistoryEntryAndClearHistoryRewriteTheFile) {
  TestApp t;
  const std::vector<state::TranscriptEntry> three = {entry("c", 3, 1, 1), entry("b", 2, 1, 1), entry("a", 1, 1, 1)};
  t.app->state->lock()->history = three;
  const auto history_file = t.app_dir() / "history.json";

  // Past the end: nothing removed, the file written all the same (its folder created first).
  EXPECT_EQ(t.invoke("delete_history_entry", {{"idx", 3}}).value(), nullptr);
  EXPECT_EQ(read_file(history_file), state::history_to_pretty_json(three));
  // The largest value that u64 holds must be accepted and found to be past the end. Adding one to
  // it would wrap to 0, and a bounds check written that way would let it through.
  EXPECT_EQ(t.invoke("delete_history_entry", {{"idx", 18446744073709551615ull}}).value(), nullptr);
  EXPECT_EQ(t.app->state->lock()->history, three);

  // 0 is the newest; the others move up.
  EXPECT_EQ(t.invoke("delete_history_entry", {{"idx", 0}}).value(), nullptr);
  EXPECT_EQ((*t.invoke("get_history"))[0]["text"], "b");
  EXPECT_EQ(t.invoke("delete_history_entry", {{"idx", 1}}).value(), nullptr);
  const std::vector<state::TranscriptEntry> left = {three[1]};
  EXPECT_EQ(t.app->state->lock()->history, left);
  // Memory and file are compared separately, since each deletion has to change both.
  EXPECT_EQ(load_history(history_file), left);

  EXPECT_EQ(t.invoke("clear_history").value(), nullptr);
  EXPECT_TRUE(t.app->state->lock()->history.empty());
  EXPECT_EQ(read_file(history_file), "[]");
  // On an empty history too.
  std::filesystem::remove(history_file);
  EXPECT_EQ(t.invoke("clear_history").value(), nullptr);
  EXPECT_EQ(read_file(history_file), "[]");
}

TEST(Commands, PlaySoundFollowsTheSetting) {
  TestApp t;
  // The command passes the name on as it is and does not check it, so an unknown sound is answered
  // with null like a known one.
  EXPECT_EQ(t.invoke("play_sound", {{"soundType", "stop"}}).value(), nullptr);
  EXPECT_EQ(t.invoke("play_sound", {{"soundType", "beep"}}).value(), nullptr);
  EXPECT_EQ(t.sounds.played(), (std::vector<std::string>{"stop", "beep"}));  // the player ignores "beep"
  t.app->state->lock()->settings.sound_enabled = false;
  // With sound switched off the command still succeeds, but the player is not called: the count
  // stays at 2.
  EXPECT_EQ(t.invoke("play_sound", {{"soundType", "start"}}).value(), nullptr);
  EXPECT_EQ(t.sounds.played().size(), 2u);
}

using Call = testing::FakeTextDelivery::Call;

TEST(Commands, CopyToClipboardRunsItsStepOnTheMainThreadBeforeReplying) {
  TestApp t(FakeShell::MainThread::Thread);
  std::vector<Call> seen_at_reply;
  bool taken = false;
  // The reply may be given on another thread than the test's, so the test waits on a future for
  // it.
  std::promise<CommandResult> replied;
  t.shell.on_main([&] {
    // The deliveries are copied at the moment of the reply. If the command answered before its
    // copy was done, this list would be empty, whereas a look after the wait could miss the wrong
    // order.
    taken = route(t.app, "copy_to_clipboard", {{"text", "hello"}}, [&](CommandResult r) {
      seen_at_reply = t.delivery.calls();
      replied.set_value(std::move(r));
    });
  });
  ASSERT_TRUE(taken);
  EXPECT_EQ(replied.get_future().get().value(), nullptr);
  EXPECT_EQ(seen_at_reply, (std::vector<Call>{{"clipboard", "hello", std::nullopt, true}}));

  // A failed copy is not the page's concern.
  t.delivery.fail_clipboard("no clipboard");
  EXPECT_EQ(t.invoke("copy_to_clipboard", {{"text", "x"}}).value(), nullptr);

  // A handover that fails is reported, unlike a copy that fails: here the step could not be run at
  // all. The count of 2 below stands for "hello" and "x"; "y" never reached the delivery.
  t.shell.refuse_handover("the event loop is gone");
  EXPECT_EQ(t.invoke("copy_to_clipboard", {{"text", "y"}}).error(), "the event loop is gone");
  EXPECT_EQ(t.delivery.calls().size(), 2u);
}

TEST(Commands, ReinjectTextUsesTheModeAndFallsBackToTheClipboard) {
  TestApp t(FakeShell::MainThread::Thread);
  // The pattern gives the level and the message, so the expected record below starts with "error".
  testing::LogCapture log("voxalune_lib", "%l %v");
  t.app->state->lock()->settings.injection_mode = state::InjectionMode::Clipboard;
  EXPECT_EQ(t.invoke("reinject_text", {{"text", "answer"}}).value(), nullptr);
  EXPECT_EQ(t.delivery.calls(), (std::vector<Call>{{"inject", "answer", state::InjectionMode::Clipboard, true}}));

  // Both ways fail, to show that the fallback is tried after the injection and that the page still
  // gets null.
  t.delivery.fail_inject("no focused window");
  t.delivery.fail_clipboard("no clipboard either");
  EXPECT_EQ(t.invoke("reinject_text", {{"text", "again"}}).value(), nullptr);
  // The fake keeps its calls for the whole test, so the first entry is the delivery made before
  // the failures were set.
  EXPECT_EQ(t.delivery.calls(), (std::vector<Call>{{"inject", "answer", state::InjectionMode::Clipboard, true},
                                                   {"inject", "again", state::InjectionMode::Clipboard, true},
                                                   {"clipboard", "again", std::nullopt, true}}));
  // Only the failed injection is logged. The failure of the fallback copy leaves no record and
  // does not change the reply.
  EXPECT_EQ(log.records(),
            (std::vector<std::string>{"error Re-injection failed: no focused window, copying to clipboard"}));

  t.shell.refuse_handover("cannot reach the main loop");
  EXPECT_EQ(t.invoke("reinject_text", {{"text", "z"}}).error(), "cannot reach the main loop");
  // The refused handover adds neither an injection nor a fallback copy, so the count stays at
  // three.
  EXPECT_EQ(t.delivery.calls().size(), 3u);
}

TEST(Commands, ListAudioDevicesGivesNameAndDefaultFlag) {
  test::TempDir dir;
  // The microphone is played from a file, so 1600 samples of silence are written first. The
  // content does not matter, as the devices are only listed.
  test::write_raw(dir / "in.raw", std::vector<std::int16_t>(1600, 0));
  // The test device has to be configured before the listing, which looks up the devices.
  test::use_mono_microphone(dir, dir / "in.raw");
  TestApp t;
  const auto reply = t.invoke("list_audio_devices");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->is_array());
  // The command must pass on the audio layer's own list unchanged, including the order of the
  // devices and of their keys.
  EXPECT_EQ(reply->dump(), audio::to_json(audio::list_input_devices()));
  const std::string text = reply->dump();
  // Two devices are looked for by their exact text, one with the default flag and one without, so
  // that a flag with a fixed value would be noticed.
  EXPECT_NE(text.find(R"({"name":"default","is_default":true})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"name":"micfile","is_default":false})"), std::string::npos) << text;
}

}  // namespace
}  // namespace voxalune::app
