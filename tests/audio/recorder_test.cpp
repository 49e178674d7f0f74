// The recorder's arithmetic and its choices, on a fake capture host that records what the
// recorder asks of it and lets the test deliver blocks as the capture thread would.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/log_capture.h"
#include "audio/recorder.h"
#include "audio/resample.h"

namespace voxalune::audio {
namespace {

// Output i is read at position i·ratio, between its two neighbours, and positions past the last
// sample hold that sample. Ratio 0.5 on {0, 1} reads 0, 0.5, 1 and 1.5, giving 0, 0.5, 1, 1. The
// length is the input size divided by the ratio, rounded up: 7 / 2.75625 is about 2.54, so three
// samples. The results are compared exactly, so the expected values are built with the same float
// arithmetic.
TEST(ResampleLinear, MatchesTheTable) {
  struct Case {
    std::vector<float> in;
    double ratio;
    std::vector<float> out;
  };
  const std::vector<Case> cases = {
      {{}, 3.0, {}},
      {{0.7f}, 3.0, {0.7f}},
      {{0.0f, 1.0f}, 0.5, {0.0f, 0.5f, 1.0f, 1.0f}},
      {{0.1f, 0.2f, 0.3f, 0.4f}, 1.0, {0.1f, 0.2f, 0.3f, 0.4f}},
      // 44.1 kHz: positions 0, 2.75625, 5.5125 → in[0], in[2] + 0.75625·(in[3] − in[2]), …
      {{0, 1, 2, 3, 4, 5, 6}, 2.75625, {0.0f, 2.0f + static_cast<float>(2.75625 - 2.0), 5.0f + static_cast<float>(5.5125 - 5.0)}},
  };
  for (const auto& c : cases) EXPECT_EQ(resample_linear(c.in, c.ratio), c.out) << "ratio " << c.ratio;
}

// 480 / 3 is exactly 160, but 1024 / 3 is 341.33 and becomes 342. Because each block is rounded
// alone, two blocks of 1024 yield 684 samples, where one block of 2048 would yield 683.
TEST(ResampleLinear, EachBlockRoundsUpOnItsOwn) {
  std::vector<float> block(480);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i) / 480.0f;
  auto out = resample_linear(block, 3.0);
  ASSERT_EQ(out.size(), 160u);
  // With ratio 3.0 every position is a whole index, so no interpolation blurs the comparison:
  // out[159] is block[477] itself.
  for (std::size_t j = 0; j < out.size(); ++j) EXPECT_EQ(out[j], block[3 * j]);
  EXPECT_EQ(resample_linear(std::vector<float>(1024, 0.5f), 3.0).size(), 342u);
}

TEST(Downmix, AveragesEachFrame) {
  // The expected value repeats the sum and division in float, because 0.3f need not have the same
  // bits as (0.2f + 0.4f) / 2.0f. The next line checks the decimal value with a tolerance instead.
  EXPECT_EQ(downmix(std::vector<float>{0.2f, 0.4f, -1.0f, 1.0f}, 2), (std::vector<float>{(0.2f + 0.4f) / 2.0f, 0.0f}));
  EXPECT_NEAR(downmix(std::vector<float>{0.2f, 0.4f}, 2)[0], 0.3f, 1e-7);
  // A trailing incomplete frame is still divided by the full channel count.
  EXPECT_EQ(downmix(std::vector<float>{0.5f, 0.25f, 0.75f, 0.75f}, 3), (std::vector<float>{0.5f, 0.25f}));
  // One channel leaves nothing to average, so the samples come back unchanged.
  EXPECT_EQ(downmix(std::vector<float>{0.1f, 0.2f}, 1), (std::vector<float>{0.1f, 0.2f}));
}

// The level grows with amplitude and is capped: 0.0625 gives 0.5, 0.125 gives 1.0, and 0.5 also
// gives 1.0 rather than 4.0. The pair 0.0625 and -0.0625 still gives 0.5, so opposite signs must
// not cancel.
TEST(BlockLevel, MatchesTheTable) {
  struct Case {
    std::vector<float> block;
    float level;
  };
  // A block holding a NaN must report 1.0. A NaN level could not pass EXPECT_EQ, since NaN is
  // unequal even to itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {std::vector<float>(160, 0.125f), 1.0f}, {std::vector<float>(160, 0.0625f), 0.5f},
      {std::vector<float>(160, 0.5f), 1.0f},   {std::vector<float>(160, 0.0f), 0.0f},
      {{0.0625f, -0.0625f}, 0.5f},             {{nan, 0.0f}, 1.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(block_level(c.block), c.level);
}

// --- the fake host -----------------------------------------------------------------------

struct Journal {
  // Streams of one host share this list, so the order of starts and closes across different
  // streams can be compared.
  std::vector<std::string> events;
  std::vector<StreamConfig> built;
};

// Keeps the recorder's callbacks and runs them when the test asks. The journal is held by
// reference, so the host that owns it must outlive the stream.
class FakeStream : public CaptureStream {
 public:
  FakeStream(Journal& journal, std::string name, DataCallback data, ErrorCallback error, bool start_fails)
      : journal_(journal), name_(std::move(name)), data_(std::move(data)), error_(std::move(error)), start_fails_(start_fails) {}
  // A stream that is dropped without an explicit close still leaves its "close" event.
  ~FakeStream() override { close(); }
  std::expected<void, std::string> start() override {
    // Written before the failure is decided, so a stream that refuses to start still shows up as
    // started.
    journal_.events.push_back("start " + name_);
    if (start_fails_) return std::unexpected(std::string("device busy"));
    return {};
  }
  void close() override {
    // An explicit close followed by destruction must leave one event, not two.
    if (closed_) return;
    closed_ = true;
    journal_.events.push_back("close " + name_);
    // Dropping the callbacks releases whatever they captured. After this, deliver and fail must
    // not be called on the stream.
    data_ = nullptr;
    error_ = nullptr;
  }
  // Runs the callback on the calling thread and returns when it is done, so tests can look at the
  // results at once without waiting.
  void deliver(std::vector<float> block) { data_(block); }
  void fail(const std::string& text) { error_(text); }

 private:
  Journal& journal_;
  std::string name_;
  DataCallback data_;
  ErrorCallback error_;
  bool start_fails_;
  bool closed_ = false;
};

// Tests fill this with designated initializers, which must follow the declaration order. Fields
// left out describe a capturing, unnamed device with a 48 kHz stereo default and no listed ranges.
struct FakeDeviceRecipe {
  std::optional<std::string> name = std::nullopt;
  bool capture = true;
  std::vector<SupportedInputRange> ranges = {};
  std::optional<StreamConfig> default_config = StreamConfig{2, 48000};
  bool build_fails = false;
  bool start_fails = false;
};

// The device list and the switches are read on each call, so a test can change them between two
// starts of the same recorder.
class FakeHost : public CaptureHost {
 public:
  std::vector<FakeDeviceRecipe> devices_;
  // An index into devices_, used without a bounds check: a value must be below the list's size.
  // Without a value there is no default device.
  std::optional<std::size_t> default_index = 0;
  bool listing_fails = false;
  Journal journal;
  // Not owned: the stream belongs to whoever built it, and the pointer is good only while that
  // owner keeps it. Each successful build overwrites it, even if the stream then fails to start.
  FakeStream* last_stream = nullptr;

  class Device : public CaptureDevice {
   public:
    Device(FakeHost& host, const FakeDeviceRecipe& recipe) : host_(host), recipe_(recipe) {}
    std::expected<std::string, std::string> name() const override {
      if (!recipe_.name) return std::unexpected(std::string("no name"));
      return *recipe_.name;
    }
    bool can_capture() const override { return recipe_.capture; }
    std::expected<std::vector<SupportedInputRange>, std::string> supported_input_ranges() const override {
      return recipe_.ranges;
    }
    std::expected<StreamConfig, std::string> default_input_config() const override {
      if (!recipe_.default_config) return std::unexpected(std::string("no default configuration"));
      return *recipe_.default_config;
    }
    std::expected<std::unique_ptr<CaptureStream>, std::string> build_input_stream(const StreamConfig& config, DataCallback data,
                                                                                 ErrorCallback error) const override {
      // Recorded before the build can fail, so built counts attempts and not only streams that
      // came into being.
      host_.journal.built.push_back(config);
      if (recipe_.build_fails) return std::unexpected(std::string("cannot deliver 32-bit float"));
      auto stream = std::make_unique<FakeStream>(host_.journal, recipe_.name.value_or("?"), std::move(data), std::move(error),
                                                 recipe_.start_fails);
      // The address has to be taken here, before ownership passes to the caller.
      host_.last_stream = stream.get();
      return stream;
    }

   private:
    FakeHost& host_;
    // A copy, so a device already handed out does not change when the test edits devices_.
    FakeDeviceRecipe recipe_;
  };

  std::unique_ptr<CaptureDevice> default_input_device() const override {
    if (!default_index) return nullptr;
    // The interface's method is const, but a device has to write to the journal and last_stream.
    // The cast is well defined because the tests create their hosts as non-const objects.
    return std::make_unique<Device>(const_cast<FakeHost&>(*this), devices_[*default_index]);
  }
  std::expected<std::vector<std::unique_ptr<CaptureDevice>>, std::string> devices() const override {
    if (listing_fails) return std::unexpected(std::string("listing failed"));
    std::vector<std::unique_ptr<CaptureDevice>> list;
    // Devices that cannot capture are listed too; leaving them out is the job of the code under
    // test.
    for (const auto& recipe : devices_) list.push_back(std::make_unique<Device>(const_cast<FakeHost&>(*this), recipe));
    return list;
  }
};

// Contains 16 kHz, so it allows direct capture although its format is not float. The stereo range
// below offers neither one channel nor 16 kHz.
const SupportedInputRange kMono16Bit{1, 8000, 48000, SampleFormat::I16};
const SupportedInputRange kStereo48k{2, 48000, 48000, SampleFormat::F32};

// The stereo range is listed first and is float, yet the mono range wins: one channel at 16,000 Hz
// is what gets built.
TEST(AudioRecorderChoice, OneChannelRangeWithSixteenKilohertzIsUsedWhateverItsFormat) {
  auto host = std::make_shared<FakeHost>();
  host->devices_ = {{.name = "mic", .ranges = {kStereo48k, kMono16Bit}}};
  AudioRecorder recorder(host);
  auto levels = Channel<float>::make();
  ASSERT_TRUE(recorder.start(std::nullopt, levels));
  ASSERT_EQ(host->journal.built.size(), 1u);
  EXPECT_EQ(host->journal.built[0].channels, 1);
  EXPECT_EQ(host->journal.built[0].rate, 16000u);

  // Blocks are taken as delivered: no resampling, levels on the block itself.
  host->last_stream->deliver(std::vector<float>(100, 0.0625f));
  host->last_stream->deliver({});
  host->last_stream->deliver({0.25f, -0.25f});
  // 0.0625 maps to 0.5, and the block at 0.25 is over the cap and maps to 1.0. The two-sample
  // block gets a level of its own instead of being joined to the one before.
  EXPECT_EQ(levels->try_receive(), 0.5f);
  EXPECT_EQ(levels->try_receive(), 1.0f);
  EXPECT_EQ(levels->try_receive(), std::nullopt);  // the empty block sends nothing
  std::vector<float> samples = recorder.stop();
  // 100 + 0 + 2 samples, in the order of delivery.
  ASSERT_EQ(samples.size(), 102u);
  EXPECT_EQ(samples[99], 0.0625f);
  EXPECT_EQ(samples[101], -0.25f);
  // Stop closes the level channel, which tells its reader that no more levels will come. It also
  // takes the samples away, so a second stop has nothing to return.
  EXPECT_TRUE(levels->closed());
  EXPECT_TRUE(recorder.stop().empty());
}

// The ratio is the native rate over 16,000. At 48 kHz it is 3, so of the four frames 0.3, 0, 0,
// 0.3 the first and fourth stay. At 32 kHz it is 2, so samples 0 and 2 of three stay.
TEST(AudioRecorderChoice, WithoutAMonoRangeTheDefaultConfigurationIsDownmixedAndResampled) {
  struct Case {
    std::vector<SupportedInputRange> ranges;
    StreamConfig fallback;
    std::vector<float> block;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      // 48 kHz stereo: 0.2/0.4 become 0.3, and every third frame is kept.
      {{kStereo48k}, {2, 48000}, {0.2f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.0f}, {(0.2f + 0.4f) / 2.0f, (0.6f + 0.0f) / 2.0f}},
      // 16 kHz stereo: down-mixed, and resampling with ratio 1.0 changes nothing.
      {{SupportedInputRange{2, 16000, 16000, SampleFormat::I16}}, {2, 16000}, {0.5f, 0.1f, -0.2f, 0.0f}, {(0.5f + 0.1f) / 2.0f, -0.2f / 2.0f}},
      // A mono range that stops short of 16 kHz does not count.
      {{SupportedInputRange{1, 22050, 48000, SampleFormat::F32}}, {1, 32000}, {0.1f, 0.2f, 0.3f}, {0.1f, 0.3f}},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<FakeHost>();
    host->devices_ = {{.name = "mic", .ranges = c.ranges, .default_config = c.fallback}};
    voxalune::testing::LogCapture log("voxalune_lib::audio", "%l %v");
    AudioRecorder recorder(host);
    // The level channel is optional: null records without reporting levels.
    ASSERT_TRUE(recorder.start(std::nullopt, nullptr));
    EXPECT_EQ(host->journal.built.at(0).rate, c.fallback.rate);
    EXPECT_EQ(host->journal.built.at(0).channels, c.fallback.channels);
    host->last_stream->deliver(c.block);
    EXPECT_EQ(recorder.stop(), c.expected);
    EXPECT_NE(log.text().find("info Device does not support 16kHz mono; using native " + std::to_string(c.fallback.rate) +
                              "Hz " + std::to_string(c.fallback.channels) + "ch and resampling"),
              std::string::npos)
        << log.text();
  }
}

TEST(AudioRecorderStart, NamedDevices) {
  auto host = std::make_shared<FakeHost>();
  host->devices_ = {{.name = "speaker", .capture = false, .ranges = {kMono16Bit}},
                    {.name = std::nullopt, .ranges = {kMono16Bit}},
                    {.name = "speaker", .ranges = {kMono16Bit}},
                    {.name = "usb", .ranges = {kMono16Bit}}};
  AudioRecorder recorder(host);
  // The first capturing device of that name, byte for byte.
  ASSERT_TRUE(recorder.start("speaker", nullptr));
  EXPECT_EQ(host->journal.events, (std::vector<std::string>{"start speaker"}));
  recorder.stop();

  auto levels = Channel<float>::make();
  // Differs from "speaker" only in case and must not match. The search also goes past the device
  // whose name cannot be read: the error is "not found", not "no name".
  auto missing = recorder.start("Speaker", levels);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Device 'Speaker' not found");
  // A start that fails closes the channel it was given, so a reader is not left waiting for
  // levels.
  EXPECT_TRUE(levels->closed());

  host->listing_fails = true;
  auto unlisted = recorder.start("usb", nullptr);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error(), "listing failed");
}

// The devices fail at different steps: "no-config" before a stream is built, "no-float" while
// building, "busy" when started. That is why only "busy" leaves events in the journal.
TEST(AudioRecorderStart, FailuresKeepThePreviousStreamAndCloseTheLevelChannel) {
  auto host = std::make_shared<FakeHost>();
  host->devices_ = {{.name = "good", .ranges = {kMono16Bit}},
                    {.name = "no-float", .ranges = {kMono16Bit}, .build_fails = true},
                    {.name = "busy", .ranges = {kMono16Bit}, .start_fails = true},
                    {.name = "no-config", .ranges = {kStereo48k}, .default_config = std::nullopt}};
  AudioRecorder recorder(host);
  ASSERT_TRUE(recorder.start("good", nullptr));
  // Kept separately because building the "busy" stream moves last_stream on.
  FakeStream* good = host->last_stream;

  for (const auto& [device, text] : std::vector<std::pair<std::string, std::string>>{
           {"no-float", "cannot deliver 32-bit float"}, {"busy", "device busy"}, {"no-config", "no default configuration"}}) {
    auto levels = Channel<float>::make();
    auto result = recorder.start(device, levels);
    ASSERT_FALSE(result) << device;
    EXPECT_EQ(result.error(), text);
    EXPECT_TRUE(levels->closed()) << device;
    EXPECT_TRUE(recorder.is_capturing());
  }
  // The stream that failed to start was closed; the first one still records.
  EXPECT_EQ(host->journal.events, (std::vector<std::string>{"start good", "start busy", "close busy"}));
  // The first stream's callback must still reach the recorder's buffer after three failed starts.
  good->deliver({0.5f});
  EXPECT_EQ(recorder.stop(), std::vector<float>{0.5f});

  host->default_index.reset();
  auto none = recorder.start(std::nullopt, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No default input device");
}

// Opening first is what lets a failed start leave the running stream alone. Closing "a" before "b"
// had started would lose the recording if "b" failed.
TEST(AudioRecorderStart, ARestartOpensTheNewStreamBeforeClosingTheOldOne) {
  auto host = std::make_shared<FakeHost>();
  host->devices_ = {{.name = "a", .ranges = {kMono16Bit}}, {.name = "b", .ranges = {kMono16Bit}}};
  AudioRecorder recorder(host);
  auto first_levels = Channel<float>::make();
  ASSERT_TRUE(recorder.start("a", first_levels));
  host->last_stream->deliver({0.1f});
  ASSERT_TRUE(recorder.start("b", nullptr));
  EXPECT_EQ(host->journal.events, (std::vector<std::string>{"start a", "start b", "close a"}));
  // The replaced stream's level channel is closed with it, even though the new recording has no
  // channel.
  EXPECT_TRUE(first_levels->closed());
  host->last_stream->deliver({0.2f});
  // Start does not clear the buffer: stop hands over both recordings.
  EXPECT_EQ(recorder.stop(), (std::vector<float>{0.1f, 0.2f}));
}

// An error report from the stream is only logged: it does not end the capture, and the block
// delivered after it is still in the result.
TEST(AudioRecorderStart, StreamErrorsAreLoggedAndCaptureGoesOn) {
  auto host = std::make_shared<FakeHost>();
  host->devices_ = {{.name = "mic", .ranges = {kMono16Bit}}};
  voxalune::testing::LogCapture log("voxalune_lib::audio", "%l %v");
  AudioRecorder recorder(host);
  ASSERT_TRUE(recorder.start(std::nullopt, nullptr));
  host->last_stream->fail("overrun");
  host->last_stream->deliver({0.25f});
  EXPECT_EQ(recorder.stop(), std::vector<float>{0.25f});
  const std::string text = log.text();
  EXPECT_NE(text.find("info Audio recording started on device: mic\n"), std::string::npos) << text;
  EXPECT_NE(text.find("error Audio stream error: overrun\n"), std::string::npos) << text;
  EXPECT_NE(text.find("info Audio recording stopped, captured 1 samples\n"), std::string::npos) << text;
}

// The mark goes by name, not by device: with "mic" as the default, both devices called "mic" are
// marked. Devices that cannot capture or have no readable name are left out, and a failed listing
// gives an empty list.
TEST(ListInputDevices, MarksEveryDeviceBearingTheDefaultName) {
  struct Case {
    std::vector<FakeDeviceRecipe> devices;
    std::optional<std::size_t> default_index;
    bool listing_fails;
    std::vector<DeviceInfo> expected;
  };
  const std::vector<Case> cases = {
      {{{.name = "mic"}, {.name = "usb"}, {.name = "mic"}},
       0,
       false,
       {{"mic", true}, {"usb", false}, {"mic", true}}},
      {{{.name = "out", .capture = false}, {.name = std::nullopt}, {.name = "usb"}}, 2, false, {{"usb", true}}},
      // No default device: the default name is empty, so only an empty name matches.
      {{{.name = "usb"}, {.name = ""}}, std::nullopt, false, {{"usb", false}, {"", true}}},
      {{{.name = "usb"}}, 0, true, {}},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.devices_ = c.devices;
    host.default_index = c.default_index;
    host.listing_fails = c.listing_fails;
    EXPECT_EQ(list_input_devices(host), c.expected);
  }
}

TEST(DeviceInfoJson, IsACompactArray) {
  EXPECT_EQ(to_json({}), "[]");
  // Quotes, backslashes and control characters are escaped, while "ü" passes through as it is. In
  // the input literal the space after \x01 matters, as a hex escape takes in every hex digit that
  // follows it.
  EXPECT_EQ(to_json({{"default", true}, {"Mic \"2\"\n\x01 ü\\", false}}),
            "[{\"name\":\"default\",\"is_default\":true},{\"name\":\"Mic \\\"2\\\"\\n\\u0001 ü\\\\\",\"is_default\":false}]");
  EXPECT_EQ(to_json({{"\x1f", false}}), "[{\"name\":\"\\u001f\",\"is_default\":false}]");
}

}  // namespace
}  // namespace voxalune::audio
