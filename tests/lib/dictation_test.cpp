// The dictation flow against the fake shell, a fake microphone (through the real recorder) and
// stand-ins for the two models; the registered speech engine where no model is loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/recorder.h"
#include "lib/app_test_support.h"
#include "lib/dictation.h"
#include "lib/persistence.h"
#include "lib/test_app.h"
#include "llm/engine.h"
#include "state/json.h"
#include "stt/engine.h"

namespace voxalune::app {
namespace {

using nlohmann::json;
using state::InjectionMode;
using state::RecordingStatus;
using state::TranscriptEntry;
using testing::FakeShell;
using testing::FakeTextDelivery;
using Event = FakeShell::Event;

// One 16 kHz mono input device; the test hands it blocks as the capture thread would.
class FakeMicrophone : public audio::CaptureHost {
 public:
  // An open stream registers itself as the microphone's live_ in start() and takes itself out in
  // close(). Both hold the microphone's mutex, so deliver() cannot run the callback while the
  // stream is being torn down. The destructor closes too, which keeps live_ from pointing at a
  // destroyed stream. The reference means that the microphone has to outlive its streams.
  struct Stream : audio::CaptureStream {
    Stream(FakeMicrophone& mic, audio::DataCallback data) : mic_(mic), data_(std::move(data)) {}
    ~Stream() override { close(); }
    std::expected<void, std::string> start() override {
      // A refused start returns before live_ is set, so capturing() stays false and deliver()
      // finds no stream.
      if (mic_.start_error) return std::unexpected(*mic_.start_error);
      std::lock_guard lock(mic_.mutex_);
      mic_.live_ = this;
      return {};
    }
    void close() override {
      std::lock_guard lock(mic_.mutex_);
      // The comparison lets a stream that is no longer the live one close without cutting off its
      // successor. It also makes a second close(), the one from the destructor, harmless.
      if (mic_.live_ == this) mic_.live_ = nullptr;
      data_ = nullptr;  // the level channel closes with it
    }
    FakeMicrophone& mic_;
    audio::DataCallback data_;
  };

  // Reports a single format, one channel of floats at exactly 16000 Hz, and a default
  // configuration that matches it. A test can therefore expect the model to see as many samples as
  // it delivered. Stream settings passed to build_input_stream are ignored.
  struct Device : audio::CaptureDevice {
    explicit Device(FakeMicrophone& mic) : mic_(mic) {}
    std::expected<std::string, std::string> name() const override { return std::string("Test microphone"); }
    bool can_capture() const override { return true; }
    std::expected<std::vector<audio::SupportedInputRange>, std::string> supported_input_ranges() const override {
      return std::vector<audio::SupportedInputRange>{{1, 16000, 16000, audio::SampleFormat::F32}};
    }
    std::expected<audio::StreamConfig, std::string> default_input_config() const override {
      return audio::StreamConfig{1, 16000};
    }
    std::expected<std::unique_ptr<audio::CaptureStream>, std::string> build_input_stream(
        const audio::StreamConfig&, audio::DataCallback data, audio::ErrorCallback) const override {
      return std::make_unique<Stream>(mic_, std::move(data));
    }
    FakeMicrophone& mic_;
  };

  // The interface is const, but a stream has to lock the mutex and write live_. Casting the const
  // away is well defined as long as the microphone object itself is not const, as with the one the
  // fixture creates.
  std::unique_ptr<audio::CaptureDevice> default_input_device() const override {
    return std::make_unique<Device>(const_cast<FakeMicrophone&>(*this));
  }
  std::expected<std::vector<std::unique_ptr<audio::CaptureDevice>>, std::string> devices() const override {
    std::vector<std::unique_ptr<audio::CaptureDevice>> list;
    list.push_back(default_input_device());
    return list;
  }

  // A block of samples from the open stream; false when no stream is capturing.
  bool deliver(const std::vector<float>& block) {
    // The callback runs on the caller's thread with the mutex held. It must not start or close a
    // stream itself, because those take the same mutex, which is not recursive.
    std::lock_guard lock(mutex_);
    if (!live_ || !live_->data_) return false;
    live_->data_(block);
    return true;
  }
  bool capturing() {
    std::lock_guard lock(mutex_);
    return live_ != nullptr;
  }

  // Has to be set before the recording starts. It is read when the stream starts, not when the
  // device is listed or the stream is built, so the failure comes at the last step of opening.
  std::optional<std::string> start_error;

 private:
  // Guards live_ and, through it, the callback of the live stream.
  std::mutex mutex_;
  Stream* live_ = nullptr;
};

// The two models as the test wants them; every call is recorded.
class FakeModels {
 public:
  // Keeps the number of samples rather than the samples, which arrive as a span that is not owned
  // here.
  struct Transcription {
    std::size_t samples;
    std::string language;
    std::optional<std::string> previous_text;
  };

  std::expected<std::string, std::string> transcript = std::string("hello world");
  std::optional<std::expected<std::string, std::string>> rewrite;  // none: the text unchanged

  // The functions capture this, so the FakeModels object must outlive what is returned. They read
  // transcript and rewrite when called, so a test can change the answers between two dictations.
  DictationModels models() {
    DictationModels m;
    m.transcribe = [this](const AppHandle&, std::span<const float> samples, const std::string& language,
                          const std::optional<std::string>& previous) {
      std::lock_guard lock(mutex_);
      transcriptions.push_back({samples.size(), language, previous});
      return transcript;
    };
    m.enhance = [this](const AppHandle&, const std::string& text, const std::string& behavior) {
      std::lock_guard lock(mutex_);
      rewrites.emplace_back(text, behavior);
      // value_or turns the plain text into a successful result when no rewrite is set. A rewrite
      // that is set wins even if it is an error or an empty string, so "" comes back as "" and not
      // as the input.
      return rewrite.value_or(text);
    };
    return m;
  }

  std::vector<Transcription> transcriptions;
  std::vector<std::pair<std::string, std::string>> rewrites;

 private:
  std::mutex mutex_;
};

class DictationTest : public ::testing::Test {
 protected:
  DictationTest() {
    app_->recorder = std::make_shared<Guarded<audio::AudioRecorder>>(mic_);
    app_->stt = std::make_shared<Guarded<stt::SttEngine>>();
    app_->llm = std::make_shared<Guarded<llm::LlmEngine>>();
  }
  // A recording still open ends here, so that its forwarding task can end.
  ~DictationTest() override { app_->recorder->lock()->stop(); }

  // Waits until the main thread has run what was queued before (window requests, delivery).
  void settle() { shell_.on_main([] {}); }
  // The guard is a temporary that ends with the statement, and the value is returned as a copy, so
  // no lock is held while the test compares it.
  RecordingStatus status() const { return app_->state->lock()->status; }
  // The state stays locked until change returns. The function should work on the reference it is
  // given and not call status() or history(), which lock the same state.
  void set(std::function<void(state::AppState&)> change) { change(*app_->state->lock()); }
  std::vector<TranscriptEntry> history() const { return app_->state->lock()->history; }

  // A recording of one block of speech-like samples, started and ready to stop.
  void record(std::size_t samples = 1600) {
    // A failed ASSERT inside a helper leaves only the helper, and the test goes on. At 16 kHz the
    // default 1600 samples are a tenth of a second.
    ASSERT_TRUE(start_recording(app_));
    ASSERT_TRUE(mic_->deliver(std::vector<float>(samples, 0.01f)));
  }
  std::expected<std::string, std::string> stop() {
    auto text = stop_recording(app_, models_.models());
    settle();
    return text;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    // Level events are forwarded by a task of their own, so their place among the other events is
    // not fixed. Without them the remaining order can be compared exactly.
    for (const auto& e : shell_.events())
      if (e.name != "audio-level") names.push_back(e.name);
    return names;
  }

  // Has to be declared before the references below, which bind to its parts, because members are
  // initialised in the order of declaration. The Thread mode gives the shell a main thread of its
  // own, which is why settle() is needed.
  testing::TestApp test_{FakeShell::MainThread::Thread};
  testing::LogCapture log_;
  testing::DebugLogTail debug_log_;
  std::shared_ptr<FakeMicrophone> mic_ = std::make_shared<FakeMicrophone>();
  FakeModels models_;
  FakeShell& shell_ = test_.shell;
  FakeTextDelivery& delivery_ = test_.delivery;
  AppHandle& app_ = test_.app;
};

// --- start_recording ---

TEST_F(DictationTest, StartFromIdleRecordsAndForwardsEveryLevel) {
  auto reply = test_.invoke("start_recording");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);
  EXPECT_EQ(status(), RecordingStatus::Recording);
  EXPECT_TRUE(mic_->capturing());
  EXPECT_EQ(test_.sounds.played(), std::vector<std::string>{"start"});
  EXPECT_TRUE(log_.contains("info: start_recording: status -> Recording"));
  // The window and tooltip requests run on the main thread, so they can still be pending when the
  // command has replied.
  settle();
  EXPECT_EQ(shell_.window_requests(), std::vector<std::string>{"show overlay"});
  EXPECT_EQ(shell_.tooltips(), std::vector<std::string>{"Voxalune — Recording..."});

  // One event per captured block, in order, values queued at the stop included.
  const std::vector<float> loud(160, 0.0625f), quiet(160, 0.0f), full(160, 0.5f);
  // A block at 0.0625 is expected as level 0.5, silence as 0 and a block at 0.5 as 1.0. A plain
  // factor of 8 would turn the last one into 4, so the level must stop at 1.0. The inputs are
  // powers of two, or zero, and exact as floats, which permits comparing for equality.
  for (const auto* block : {&loud, &quiet, &full}) ASSERT_TRUE(mic_->deliver(*block));
  // Stopping before the wait is deliberate: levels still queued at this moment must reach the page
  // and not be dropped with the stream.
  ASSERT_TRUE(stop());
  ASSERT_TRUE(shell_.wait_for_event("audio-level", 3));
  EXPECT_EQ(shell_.payloads("audio-level"), (std::vector<json>{0.5, 0.0, 1.0}));
  EXPECT_EQ(shell_.events().front(), (Event{"status-changed", "recording"}));
}

TEST_F(DictationTest, StartWhenNotIdleDoesNothing) {
  // Only the status is set, and no recorder was started. If the command went past its status
  // check, the microphone would open and the checks after the loop would see it.
  for (RecordingStatus busy : {RecordingStatus::Recording, RecordingStatus::Processing}) {
    set([&](state::AppState& s) { s.status = busy; });
    auto reply = test_.invoke("start_recording");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(status(), busy);
  }
  settle();
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_TRUE(test_.sounds.played().empty());
  EXPECT_FALSE(mic_->capturing());
  EXPECT_TRUE(shell_.window_requests().empty());
  // The whole log is compared, so each of the two refused starts leaves exactly one line and
  // nothing else.
  EXPECT_EQ(log_.records(), (std::vector<std::string>{"info: start_recording: skipped — not idle",
                                                      "info: start_recording: skipped — not idle"}));
}

TEST_F(DictationTest, SoundsOffStartsWithoutTheBeep) {
  set([](state::AppState& s) { s.settings.sound_enabled = false; });
  ASSERT_TRUE(start_recording(app_));
  EXPECT_TRUE(test_.sounds.played().empty());
  EXPECT_TRUE(mic_->capturing());
  EXPECT_EQ(shell_.events(), (std::vector<Event>{{"status-changed", "recording"}}));
}

TEST_F(DictationTest, RecorderThatCannotStartLeavesOverlayAndTooltipAlone) {
  mic_->start_error = "device busy";
  auto reply = test_.invoke("start_recording");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "device busy");
  EXPECT_EQ(status(), RecordingStatus::Idle);
  settle();
  // The status is announced before the recorder opens and taken back when that fails, so the page
  // sees both changes. The overlay and the tooltip come only after a successful open, hence the
  // empty lists below.
  EXPECT_EQ(shell_.events(), (std::vector<Event>{{"status-changed", "recording"}, {"status-changed", "idle"}}));
  EXPECT_TRUE(shell_.window_requests().empty());
  EXPECT_TRUE(shell_.tooltips().empty());
}

// --- stop_recording: the early ends ---

TEST_F(DictationTest, StopWithoutSamples) {
  // A stop while idle, and a stop right after the start (nothing captured yet).
  for (bool started : {false, true}) {
    // Both passes must end the same way. Even the stop while idle sends the idle status and hides
    // the overlay, so a page that is out of step is brought back in line.
    SCOPED_TRACE(started);
    shell_.clear_events();
    if (started) {
      ASSERT_TRUE(start_recording(app_));
    }
    auto reply = test_.invoke("stop_recording");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "No audio captured");
    EXPECT_EQ(status(), RecordingStatus::Idle);
    EXPECT_EQ(shell_.events().back(), (Event{"status-changed", "idle"}));
    settle();
    EXPECT_EQ(shell_.window_requests().back(), "hide overlay");
    EXPECT_EQ(shell_.tooltips().back(), "Voxalune — Voice to Text");
    EXPECT_FALSE(mic_->capturing());
  }
}

TEST_F(DictationTest, StopWithoutSpeechModelOrWithAFailingEngine) {
  set([](state::AppState& s) { s.agent_mode = true; });
  // The registered engine, which holds no model: start_recording did not ask.
  record();
  auto reply = test_.invoke("stop_recording");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Whisper model not loaded. Please download a model first.");
  // Checks the names as well as the payloads, to show that neither transcript-ready nor
  // transcript-stats was sent for the failed dictation.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"status-changed", "status-changed", "status-changed"}));
  EXPECT_EQ(shell_.payloads("status-changed"), (std::vector<json>{"recording", "processing", "idle"}));

  // An engine error goes to the page unchanged.
  models_.transcript = std::unexpected(std::string("Whisper transcription failed: boom"));
  // This second recording also proves that the first failure went back to idle. Otherwise the
  // start would be skipped, no stream would be open and the delivery of the block would fail.
  record();
  auto failed = stop();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Whisper transcription failed: boom");
  EXPECT_EQ(status(), RecordingStatus::Idle);
  // Covers both dictations of this test, so each failure must have hidden the overlay that its own
  // start had shown.
  EXPECT_EQ(shell_.window_requests(),
            (std::vector<std::string>{"show overlay", "hide overlay", "show overlay", "hide overlay"}));
  EXPECT_EQ(shell_.tooltips().back(), "Voxalune — Voice to Text");
  // Nothing stored, delivered, or taken from agent mode.
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(delivery_.calls().empty());
  EXPECT_TRUE(app_->state->lock()->agent_mode);
}

TEST_F(DictationTest, BlankTranscriptsEndTheDictationQuietly) {
  set([](state::AppState& s) {
    // Agent mode and one old entry are set up front so that the end of the test can see whether a
    // blank dictation used up the one or touched the other.
    s.agent_mode = true;
    s.history = {TranscriptEntry{"before", 1, 1, 5, false}};
  });
  // Three kinds of blank: no text at all, a bracketed silence marker anywhere in the text, and
  // fewer than two letters. "a1" and "x ." have one letter each and "42" has none. All end with an
  // empty reply and not with an error.
  for (const char* transcript : {"", "  \n ", "[BLANK_AUDIO]", "so (silence) then", "(blank audio)", "a", "42",
                                 "a1", " [Silence] ", "x ."}) {
    SCOPED_TRACE(transcript);
    // Drops the events of the previous transcript, as the payload check below expects exactly one
    // dictation's worth.
    shell_.clear_events();
    models_.transcript = std::string(transcript);
    record();
    auto reply = stop();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, "");
    EXPECT_EQ(shell_.payloads("status-changed"), (std::vector<json>{"recording", "processing", "idle"}));
    EXPECT_EQ(shell_.window_requests().back(), "hide overlay");
  }
  EXPECT_EQ(history(), (std::vector<TranscriptEntry>{{"before", 1, 1, 5, false}}));
  // The file must not even be created, so a blank transcript ends before the history is saved and
  // not with an unchanged copy written out.
  EXPECT_FALSE(std::filesystem::exists(history_path()));
  EXPECT_TRUE(delivery_.calls().empty());
  EXPECT_TRUE(shell_.payloads("transcript-ready").empty());
  // Agent mode waits for the next dictation that gets that far.
  EXPECT_TRUE(app_->state->lock()->agent_mode);
  // The raw text is logged before it is judged blank, so a dictation that produced nothing can
  // still be traced in the log.
  EXPECT_TRUE(log_.contains("info: [STT] language=auto raw=\"[BLANK_AUDIO]\""));
}

TEST(BlankTranscript, LettersOfEveryScriptCount) {
  struct Case {
    const char* text;
    bool blank;
  };
  // Letters are counted as characters and not as bytes: "é!" takes several bytes in UTF-8 but
  // holds one letter, so it is blank, while "日本" holds two. The marker needs its bracket, as plain
  // "silence" is text, but ignores case. "(Blanket)" is blank despite its seven letters, so the
  // beginning of the word is enough.
  for (const Case& c : {Case{"ab", false}, Case{"日本", false}, Case{"日", true}, Case{"é!", true},
                        Case{"Ωμ", false}, Case{"1 2 3", true}, Case{"\u00a0\u2003", true},
                        Case{"hello [blank_audio]", true}, Case{"silence", false}, Case{"[SILENCE]", true},
                        Case{"(Blanket)", true}, Case{"ok", false}}) {
    EXPECT_EQ(is_blank_transcript(c.text), c.blank) << c.text;
  }
}

// --- stop_recording: finished dictations ---

TEST_F(DictationTest, FinishedDictationDeliversStoresAndReports) {
  set([](state::AppState& s) {
    s.settings.injection_mode = InjectionMode::Clipboard;
    s.settings.language = "de";
    s.settings.tone = "neutral";
    s.history = {TranscriptEntry{"an agent answer", 7, 3, std::nullopt, true}};
  });
  models_.transcript = std::string("hello,   world\n");
  // Taken in whole seconds before the recording, which makes it a lower bound for the stored
  // timestamp. The upper bound further down leaves 60 seconds for a slow machine.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  record(3200);
  auto reply = stop();
  ASSERT_TRUE(reply) << reply.error();
  // The cleanup turned "hello,   world\n" into this: the run of spaces became one, the line break
  // went, the first letter was raised and a full stop was added.
  EXPECT_EQ(*reply, "Hello, world.");

  // The model saw the samples, the language as stored and the newest entry's text.
  ASSERT_EQ(models_.transcriptions.size(), 1u);
  EXPECT_EQ(models_.transcriptions[0].samples, 3200u);
  EXPECT_EQ(models_.transcriptions[0].language, "de");
  // The newest entry serves as context even though it is an agent's answer and not something
  // dictated.
  EXPECT_EQ(models_.transcriptions[0].previous_text, "an agent answer");
  EXPECT_TRUE(models_.rewrites.empty());  // the language model is off

  // Delivered on the main thread in the chosen mode.
  EXPECT_EQ(delivery_.calls(),
            (std::vector<FakeTextDelivery::Call>{{"inject", "Hello, world.", InjectionMode::Clipboard, true}}));

  // The history, in memory and on disk.
  const auto entries = history();
  // Has to be an ASSERT, because the checks below index into the list.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "Hello, world.");
  EXPECT_EQ(entries[0].word_count, 2u);
  EXPECT_FALSE(entries[0].is_agent_response);
  EXPECT_GE(entries[0].timestamp, before);
  EXPECT_LE(entries[0].timestamp, before + 60);
  ASSERT_TRUE(entries[0].processing_ms.has_value());
  // Reads the file back, so the saved form must keep every field that the comparison covers,
  // including the older entry without a processing time.
  EXPECT_EQ(load_history(), entries);
  EXPECT_EQ(status(), RecordingStatus::Idle);

  // The events, in order, with their payloads.
  std::vector<Event> events;
  for (const auto& e : shell_.events())
    if (e.name != "audio-level") events.push_back(e);
  // The processing time differs from run to run, so the expected payload takes it from the stored
  // entry. This also requires the event and the history to carry the same number.
  const json stats = {{"processing_ms", *entries[0].processing_ms}, {"word_count", 2}};
  // The text goes out before the status returns to idle, and the statistics follow after it. A
  // page that waits for idle already has the transcript by then.
  EXPECT_EQ(events, (std::vector<Event>{{"status-changed", "recording"},
                                        {"status-changed", "processing"},
                                        {"transcript-ready", "Hello, world."},
                                        {"status-changed", "idle"},
                                        {"transcript-stats", stats}}));
  // rfind with position 0 can only match at the very start, so a result of 0 means that the
  // serialised text begins with this key.
  EXPECT_EQ(shell_.payloads("transcript-stats").at(0).dump().rfind("{\"processing_ms\":", 0), 0u);
  EXPECT_EQ(shell_.window_requests(), (std::vector<std::string>{"show overlay", "hide overlay"}));
  EXPECT_EQ(shell_.tooltips(), (std::vector<std::string>{"Voxalune — Recording...", "Voxalune — Voice to Text"}));

  // The line break is written as an escape, which keeps the log entry on one line, and the spaces
  // show the text as it was before cleanup.
  EXPECT_TRUE(log_.contains("info: [STT] language=de raw=\"hello,   world\\n\""));
  EXPECT_TRUE(log_.contains("info: transcript-ready: emitting text=\"Hello, world.\""));
  EXPECT_FALSE(mic_->capturing());
}

TEST_F(DictationTest, RewritingAndItsFallback) {
  // record is the one [LLM] line expected in the log, and none means that no such line may appear.
  // The rewriter is to run only when enabled and loaded are both true.
  struct Case {
    bool enabled;
    bool loaded;
    std::optional<std::expected<std::string, std::string>> rewrite;
    std::string final_text;
    std::uint32_t words;
    std::optional<std::string> record;
  };
  // The text "unused" would surface in the reply if the rewriter ran while switched off or not
  // loaded. When the rewriter fails, the cleaned transcript is used, so the dictation still
  // succeeds.
  const Case cases[] = {
      {true, true, std::string("Hello there, \"world\"."), "Hello there, \"world\".", 3,
       "info: [LLM] enhanced: \"Hello there, \\\"world\\\".\""},
      {true, true, std::unexpected(std::string("LLM generation failed")), "Hello world.", 2,
       "warning: [LLM] fallback to cleanup: LLM generation failed"},
      {true, false, std::string("unused"), "Hello world.", 2, std::nullopt},
      {false, true, std::string("unused"), "Hello world.", 2, std::nullopt},
      // A rewrite down to nothing is still a finished dictation: typed (nothing), stored, returned.
      {true, true, std::string(""), "", 0, "info: [LLM] enhanced: \"\""},
  };
  set([](state::AppState& s) { s.settings.llm_behavior = "professional"; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.final_text);
    set([&](state::AppState& s) {
      s.settings.llm_enabled = c.enabled;
      s.llm_loaded = c.loaded;
    });
    models_.rewrites.clear();
    models_.rewrite = c.rewrite;
    // A capture for each case, so that the [LLM] line of an earlier one is not taken for this
    // one's.
    testing::LogCapture log;
    record();
    auto reply = stop();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.final_text);
    EXPECT_EQ(history().front().text, c.final_text);
    EXPECT_EQ(history().front().word_count, c.words);
    EXPECT_EQ(delivery_.calls().back().text, c.final_text);
    if (c.enabled && c.loaded) {
      // The rewriter gets the cleaned text, "Hello world.", and not the raw "hello world",
      // together with the behavior from the settings.
      EXPECT_EQ(models_.rewrites, (std::vector<std::pair<std::string, std::string>>{{"Hello world.", "professional"}}));
    } else {
      EXPECT_TRUE(models_.rewrites.empty());
    }
    // The loop checks only the lines it finds. Without this flag a case that should log something
    // would pass with an empty log.
    bool logged = false;
    for (const auto& line : log.records()) {
      if (line.find("[LLM]") == std::string::npos) continue;
      EXPECT_EQ(std::optional<std::string>(line), c.record);
      logged = true;
    }
    EXPECT_EQ(logged, c.record.has_value());
  }
}

TEST_F(DictationTest, AgentModeKeepsTheTextFromTheFocusedWindow) {
  set([](state::AppState& s) { s.agent_mode = true; });
  record();
  auto reply = stop();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "Hello world.");
  EXPECT_TRUE(delivery_.calls().empty());
  // Agent mode lasts for one finished dictation: the stop that skips the delivery also switches it
  // off.
  EXPECT_FALSE(app_->state->lock()->agent_mode);
  EXPECT_EQ(history().front().text, "Hello world.");
  EXPECT_EQ(shell_.payloads("transcript-ready"), std::vector<json>{"Hello world."});
  EXPECT_EQ(shell_.payloads("transcript-stats").size(), 1u);
  EXPECT_TRUE(log_.contains(
      "info: stop_recording: agent_mode=true — skipping injection, frontend will inject AI response"));

  // The next dictation is delivered again.
  record();
  ASSERT_TRUE(stop());
  // The count covers the whole test, so the single call belongs to the second dictation.
  EXPECT_EQ(delivery_.calls().size(), 1u);
}

TEST_F(DictationTest, FailedDeliveryFallsBackToTheClipboard) {
  delivery_.fail_inject("no X display");
  record();
  ASSERT_TRUE(stop());
  // The clipboard is tried after the failed injection, with the same text and no injection mode.
  // The mode of the first call is Type because the test leaves the setting alone.
  EXPECT_EQ(delivery_.calls(), (std::vector<FakeTextDelivery::Call>{
                                   {"inject", "Hello world.", InjectionMode::Type, true},
                                   {"clipboard", "Hello world.", std::nullopt, true}}));
  EXPECT_TRUE(log_.contains("error: Injection failed: no X display, copying to clipboard"));

  // A failing clipboard too is ignored; the command has replied with the text already.
  delivery_.fail_clipboard("clipboard unavailable");
  record();
  auto reply = stop();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "Hello world.");
  // The injection failure set at the top still applies, so each of the two dictations made two
  // attempts, four in all.
  EXPECT_EQ(delivery_.calls().size(), 4u);
}

TEST_F(DictationTest, HistoryKeepsTheHundredNewest) {
  std::vector<TranscriptEntry> full;
  // The newest entry comes first, so "entry 0" is the newest and "entry 99" the oldest. One more
  // dictation makes 101, and "entry 99" has to go.
  for (int i = 0; i < 100; ++i) full.push_back({"entry " + std::to_string(i), 1, 2, 3, false});
  set([&](state::AppState& s) { s.history = full; });
  record();
  ASSERT_TRUE(stop());
  const auto entries = load_history();
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front().text, "Hello world.");
  EXPECT_EQ(entries[1].text, "entry 0");
  EXPECT_EQ(entries.back().text, "entry 98");
  EXPECT_EQ(history(), entries);
}

TEST(WordCount, PiecesBetweenRunsOfWhiteSpace) {
  EXPECT_EQ(word_count("Hello,   world\n"), 2u);
  EXPECT_EQ(word_count(""), 0u);
  EXPECT_EQ(word_count(" \t\n"), 0u);
  // The no-break space and the ideographic space separate words too, so splitting at ASCII white
  // space alone would count one word here instead of three.
  EXPECT_EQ(word_count("one\u00a0two\u3000three"), 3u);
}

// --- the two commands against each other ---

TEST_F(DictationTest, StopDuringTheStartBeepWaitsForTheRecorder) {
  // The stop is sent while the start is between its status change and the recorder start.
  class StopOnBeep : public Sounds {
   public:
    explicit StopOnBeep(testing::TestApp& test) : test_(test) {}
    void play_beep(std::string_view) override {
      // The stop needs a thread of its own, since it waits for the start that is playing this
      // beep. The async policy matters: a deferred call would run only at get(), when the start is
      // already over.
      stopped = std::async(std::launch::async, [this] { return test_.invoke("stop_recording"); });
    }
    // Kept as a member because the destructor of a future from std::async waits for its task. A
    // local one would hold up the beep, and with it the start, until the stop had finished.
    std::future<CommandResult> stopped;

   private:
    testing::TestApp& test_;
  };
  StopOnBeep sounds(test_);
  app_->platform.sounds = &sounds;

  ASSERT_TRUE(test_.invoke("start_recording"));
  auto stopped = sounds.stopped.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "No audio captured");
  // The recorder the start opened was stopped, and the overlay that it showed is hidden again.
  EXPECT_FALSE(mic_->capturing());
  EXPECT_EQ(status(), RecordingStatus::Idle);
  settle();
  // The order is the point: had the stop overtaken the start, the overlay would be shown last and
  // stay on the screen.
  EXPECT_EQ(shell_.window_requests(), (std::vector<std::string>{"show overlay", "hide overlay"}));
  EXPECT_EQ(shell_.tooltips().back(), "Voxalune — Voice to Text");
  // The platform holds a plain pointer, and the local object ends with this test while the
  // application lives on in the fixture.
  app_->platform.sounds = &test_.sounds;
}

}  // namespace
}  // namespace voxalune::app
