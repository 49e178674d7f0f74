// The records' JSON forms: exact written text, and the strict readers' accepts and rejects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "state/json.h"

namespace voxalune::state {
namespace {

// Pins the JSON of settings, history and deep-link records as literal text, then checks what the
// readers make of good and bad input. Writer output is fed back into the matching reader, so a
// fault on either side shows up as an unequal record. The reader tests are tables: an accepting
// row pairs a text with the record it must give, a rejecting row is just the text. A reader's
// result is tested as a bool before it is dereferenced, and error() holds the message on failure.
// The tests share no mutable state, so their order does not matter.
constexpr const char* kDefaultSettingsPretty =
    "{\n"
    "  \"hotkey\": \"Ctrl+Shift+Space\",\n"
    "  \"injection_mode\": \"Type\",\n"
    "  \"whisper_model\": \"BaseEn\",\n"
    "  \"language\": \"auto\",\n"
    "  \"tone\": \"neutral\",\n"
    "  \"sound_enabled\": true,\n"
    "  \"ai_prompt\": \"\",\n"
    "  \"recording_mode\": \"Hold\",\n"
    "  \"agent_hotkey\": null,\n"
    "  \"llm_enabled\": false,\n"
    "  \"llm_model\": \"SmolLM2TinyQ8\",\n"
    "  \"llm_behavior\": \"smart\"\n"
    "}";

// The key order is part of the contract: moving a field in the writer breaks both literals. An
// unset agent_hotkey is written as null, not left out.
TEST(SettingsJson, DefaultsInBothForms) {
  EXPECT_EQ(settings_to_pretty_json(Settings::defaults()), kDefaultSettingsPretty);
  EXPECT_EQ(settings_to_compact_json(Settings::defaults()),
            R"({"hotkey":"Ctrl+Shift+Space","injection_mode":"Type","whisper_model":"BaseEn","language":"auto",)"
            R"("tone":"neutral","sound_enabled":true,"ai_prompt":"","recording_mode":"Hold","agent_hotkey":null,)"
            R"("llm_enabled":false,"llm_model":"SmolLM2TinyQ8","llm_behavior":"smart"})");
}

// Each field gets a value that differs from its default. A field that the writer or the reader
// forgot would come back as the default and fail the comparison.
TEST(SettingsJson, EveryFieldSurvivesBothFormsUnchanged) {
  Settings s;
  s.hotkey = "Alt+\"F1\"\\";
  s.injection_mode = InjectionMode::CopyOnly;
  s.whisper_model = WhisperModel::LargeV3Turbo;
  s.language = "de";
  s.tone = "formal\ttone";
  s.sound_enabled = false;
  s.ai_prompt = "line one\nline two — café 日本 🎤\x01\x1f";
  s.recording_mode = RecordingMode::Toggle;
  // Present but empty, which must stay distinct from the unset default: this is written as "" and
  // not as null.
  s.agent_hotkey = "";
  s.llm_enabled = true;
  s.llm_model = LlmModel::Qwen25_05BQ4;
  s.llm_behavior = "concise";
  for (const std::string& text : {settings_to_pretty_json(s), settings_to_compact_json(s)}) {
    auto read = settings_from_text(text);
    ASSERT_TRUE(read) << read.error() << "\n" << text;
    EXPECT_EQ(*read, s);
  }
  // The round trip would still pass if writer and reader shared the same mistake, so the text
  // itself is compared too.
  EXPECT_EQ(settings_to_compact_json(s),
            R"({"hotkey":"Alt+\"F1\"\\","injection_mode":"CopyOnly","whisper_model":"LargeV3Turbo",)"
            R"("language":"de","tone":"formal\ttone","sound_enabled":false,)"
            R"("ai_prompt":"line one\nline two — café 日本 🎤\u0001\u001f","recording_mode":"Toggle",)"
            R"("agent_hotkey":"","llm_enabled":true,"llm_model":"Qwen25_05BQ4","llm_behavior":"concise"})");
}

TEST(JsonString, EscapesAndInvalidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The expected column includes the surrounding quotes. The row with a leading zero byte passes
  // its length, 4, because a C string would end at once, and "\xff" "b" is split because b would
  // otherwise be read as a further hex digit. E6 97 is a valid start of a three-byte character, so
  // the pair gives one U+FFFD; F4 90 can start nothing, so F4 90 80 80 gives four. In the last row
  // the quote after the cut-off character is not swallowed but escaped as usual.
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f é 日 🎤", "\"\x7f é 日 🎤\""},
      // Bytes that are not UTF-8 become U+FFFD, one per maximal ill-formed part.
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xe6\x97", "\"\xEF\xBF\xBD\""},                       // cut-off character
      {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},           // overlong
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xf4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      {"\xe6\x97\"", "\"\xEF\xBF\xBD\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;

  // The reader refuses raw bytes that are not UTF-8, so the writer has to replace them or it would
  // produce settings that cannot be read again. The text does not come back unchanged: FF and FE
  // each turn into one U+FFFD.
  Settings s;
  s.hotkey = "\xff\xfe";
  auto read = settings_from_text(settings_to_pretty_json(s));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->hotkey, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HistoryJson, WrittenForms) {
  // An empty list is written without a line break between the brackets.
  EXPECT_EQ(history_to_pretty_json({}), "[]");
  // The second entry holds the largest 64-bit and 32-bit unsigned values, which would change on
  // the way through a signed or floating-point number. Its processing_ms of 0 must be written as
  // 0, since only a missing value becomes null.
  const std::vector<TranscriptEntry> history = {
      {"hi", 5, std::nullopt, std::nullopt, false},
      {"two\nlines é", 18446744073709551615ull, 4294967295u, 0, true},
  };
  EXPECT_EQ(history_to_pretty_json(history),
            "[\n"
            "  {\n"
            "    \"text\": \"hi\",\n"
            "    \"timestamp\": 5,\n"
            "    \"word_count\": null,\n"
            "    \"processing_ms\": null,\n"
            "    \"is_agent_response\": false\n"
            "  },\n"
            "  {\n"
            "    \"text\": \"two\\nlines é\",\n"
            "    \"timestamp\": 18446744073709551615,\n"
            "    \"word_count\": 4294967295,\n"
            "    \"processing_ms\": 0,\n"
            "    \"is_agent_response\": true\n"
            "  }\n"
            "]");
  auto read = history_from_text(history_to_pretty_json(history));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, history);
}

// The id is signed and written as a bare number, so -5 keeps its sign and gets no quotes.
TEST(DeepLinkAuthJson, CompactWithNegativeId) {
  EXPECT_EQ(deep_link_auth_to_compact_json({"tok\"en", -5, "Ann Lee", "a@b.c"}),
            R"({"token":"tok\"en","user_id":-5,"name":"Ann Lee","email":"a@b.c"})");
}

using SettingsChange = std::function<void(Settings&)>;

// A row says only how the result differs from the defaults, so the comparison of whole records
// also proves that no other field moved.
TEST(SettingsReader, Accepts) {
  struct Case {
    const char* text;
    SettingsChange change;  // applied to the defaults: the expected record
  };
  // A record may be an object or an array of values in written order; a short array leaves the
  // remaining fields at their defaults, so ["F1"] sets just the hotkey. A variant may be a string
  // or an object with the variant as its one key and null as its value. Older names such as
  // claude_prompt and Tiny are still read. Unknown keys are skipped, and a key repeated inside a
  // skipped value, like "a" in "extra", does no harm, although the same repeat at the top level is
  // refused.
  const std::vector<Case> cases = {
      {"{}", [](Settings&) {}},
      {"[]", [](Settings&) {}},
      {" \n\t{}\r\n ", [](Settings&) {}},
      {R"({"claude_prompt":"x"})", [](Settings& s) { s.ai_prompt = "x"; }},
      {R"({"whisper_model":"Tiny"})", [](Settings& s) { s.whisper_model = WhisperModel::TinyEn; }},
      {R"({"whisper_model":"Medium"})", [](Settings& s) { s.whisper_model = WhisperModel::MediumEn; }},
      {R"({"whisper_model":{"Small":null}})", [](Settings& s) { s.whisper_model = WhisperModel::SmallEn; }},
      {R"({"injection_mode":"CopyOnly"})", [](Settings& s) { s.injection_mode = InjectionMode::CopyOnly; }},
      {R"({"recording_mode":{"Toggle":null}})", [](Settings& s) { s.recording_mode = RecordingMode::Toggle; }},
      {R"({"agent_hotkey":null})", [](Settings&) {}},
      {R"({"agent_hotkey":""})", [](Settings& s) { s.agent_hotkey = ""; }},
      {R"({"Hotkey":"F2","HOTKEY":"F3"})", [](Settings&) {}},  // keys match in their exact case only
      {R"({"extra":[1,{"a":1,"a":2}],"tone":"formal","more":{"b":[],"b":null}})",
       [](Settings& s) { s.tone = "formal"; }},
      {R"(["F1"])", [](Settings& s) { s.hotkey = "F1"; }},
      {R"(["F1","Clipboard",{"LargeV3":null},"fr","casual",false,"p","Toggle","F9",true,"SmolLM2SmallQ4","x"])",
       [](Settings& s) {
         // The braces follow the member order of Settings, which matches the positions in the
         // array above. Reordering the members would break this row.
         s = {"F1", InjectionMode::Clipboard, WhisperModel::LargeV3, "fr", "casual", false, "p",
              RecordingMode::Toggle, "F9", true, LlmModel::SmolLM2SmallQ4, "x"};
       }},
      {R"(["F1","Type","BaseEn","auto","neutral",true,"","Hold",null])", [](Settings& s) { s.hotkey = "F1"; }},
  };
  for (const auto& c : cases) {
    // Default construction must give the same values that the reader uses for absent keys, as the
    // `{}` row compares the two directly.
    Settings expected;
    c.change(expected);
    auto read = settings_from_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, expected) << c.text;
  }
}

// Older names exist for reading only: once such settings are written again, the current key and
// variant name replace them.
TEST(SettingsReader, AliasIsWrittenBackUnderItsOwnName) {
  auto read = settings_from_text(R"({"claude_prompt":"x","whisper_model":"Tiny"})");
  ASSERT_TRUE(read) << read.error();
  const std::string text = settings_to_pretty_json(*read);
  EXPECT_NE(text.find("\"ai_prompt\": \"x\""), std::string::npos);
  // The old key must be gone altogether. If it stood next to ai_prompt, the reader would refuse
  // the text as a duplicate.
  EXPECT_EQ(text.find("claude_prompt"), std::string::npos);
  EXPECT_NE(text.find("\"whisper_model\": \"TinyEn\""), std::string::npos);
}

TEST(SettingsReader, Rejects) {
  // An older name and its current one count as the same field, so giving both is a duplicate in
  // either order. Variant names must match in case, and the object form needs exactly one key with
  // null as its value. Null is fine for agent_hotkey but not for hotkey or whisper_model. An array
  // may be short but not longer than the twelve fields, and the values it does give must have the
  // right type. Text after the document, a lone surrogate escape and a raw FF byte are refused as
  // well.
  const std::vector<const char*> cases = {
      R"({"ai_prompt":"a","claude_prompt":"b"})",
      R"({"claude_prompt":"b","ai_prompt":"a"})",
      R"({"hotkey":"a","hotkey":"b"})",
      R"({"extra":1,"extra":2})",
      R"({"whisper_model":"tinyen"})",
      R"({"whisper_model":"TINYEN"})",
      R"({"whisper_model":0})",
      R"({"whisper_model":"Large"})",
      R"({"injection_mode":1})",
      R"({"recording_mode":"hold"})",
      R"({"llm_model":"Tiny"})",
      R"({"llm_model":"smollm2tinyq8"})",
      R"({"whisper_model":{"Tiny":1}})",
      R"({"whisper_model":{"Tiny":null,"Base":null}})",
      R"({"whisper_model":{"Tiny":null,"Tiny":null}})",
      R"({"whisper_model":{}})",
      R"({"whisper_model":null})",
      R"({"sound_enabled":"true"})",
      R"({"sound_enabled":1})",
      R"({"hotkey":null})",
      R"({"hotkey":5})",
      R"({"agent_hotkey":5})",
      R"({"agent_hotkey":false})",
      R"({"language":["en"]})",
      R"([1])",
      R"(["F1",null])",
      R"(["a","Type","BaseEn","auto","neutral",true,"","Hold",null,false,"SmolLM2TinyQ8","smart","extra"])",
      R"("settings")",
      "5",
      "null",
      "true",
      "",
      "  ",
      "{",
      "{} {}",
      "{} x",
      "[] ,",
      R"({"hotkey":"\ud800"})",
      "{\"hotkey\":\"\xff\"}",
  };
  for (const char* text : cases) {
    auto read = settings_from_text(text);
    ASSERT_FALSE(read) << "accepted: " << text;
    // A refusal has to come with a reason, whatever its wording; the exact texts are pinned in the
    // next test.
    EXPECT_FALSE(read.error().empty()) << text;
  }
}

// Messages start with the field in backticks, then say what was found and what was expected. The
// list of variants shows current names only, so Tiny is accepted by the reader but not offered
// here.
TEST(SettingsReader, ErrorTextsNameTheCause) {
  EXPECT_EQ(settings_from_text(R"({"sound_enabled":"true"})").error(),
            "`sound_enabled`: invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(settings_from_text(R"({"injection_mode":1})").error(),
            "`injection_mode`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(settings_from_text(R"({"whisper_model":"tinyen"})").error(),
            "`whisper_model`: unknown variant `tinyen`, expected one of `TinyEn`, `BaseEn`, `SmallEn`, "
            "`MediumEn`, `LargeV3Turbo`, `LargeV3`");
  EXPECT_EQ(settings_from_text(R"({"tone":"a","tone":"b"})").error(), "duplicate field `tone`");
  // The duplicate is reported under the current name, even though claude_prompt is the key that
  // came second.
  EXPECT_EQ(settings_from_text(R"({"ai_prompt":"a","claude_prompt":"b"})").error(), "duplicate field `ai_prompt`");
  // Only the position is checked, not the rest of the message. In "{} x" the x is the fourth
  // character, hence column 4.
  EXPECT_NE(settings_from_text("{} x").error().find("line 1, column 4"), std::string::npos);
}

// This reader starts from an already parsed value and must follow the same rules as the text
// reader: arrays by position, older names, unknown keys skipped.
TEST(SettingsReader, FromParsedValue) {
  using nlohmann::json;
  auto from_array = settings_from_value(json::array({"F1", "Clipboard"}));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->hotkey, "F1");
  EXPECT_EQ(from_array->injection_mode, InjectionMode::Clipboard);
  // The array stops after two values, so the third field keeps its default.
  EXPECT_EQ(from_array->whisper_model, WhisperModel::BaseEn);

  auto from_object = settings_from_value(json{{"claude_prompt", "p"}, {"unknown", {1, 2}}, {"llm_enabled", true}});
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_EQ(from_object->ai_prompt, "p");
  EXPECT_TRUE(from_object->llm_enabled);

  // A json object holds one value per key, so a plainly repeated key is already lost at this
  // point. Two names for one field can still arrive together and must be caught here.
  EXPECT_FALSE(settings_from_value(json{{"ai_prompt", "a"}, {"claude_prompt", "b"}}));
  EXPECT_FALSE(settings_from_value(json(7)));
  EXPECT_FALSE(settings_from_value(json(nullptr)));
  EXPECT_FALSE(settings_from_value(json{{"whisper_model", 1}}));
}

// Stricter than settings_from_text: a repeated key is refused at any depth, even in places the
// settings reader would skip. White space around the document is allowed, a second value after it
// is not.
TEST(StrictParse, RepeatedKeysAnywhereAndTrailingText) {
  auto ok = parse_json_strict(R"( {"newSettings":{"hotkey":"F1"},"x":[{"a":1}]} )");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["newSettings"]["hotkey"], "F1");
  EXPECT_FALSE(parse_json_strict(R"({"a":{"b":1,"b":2}})"));
  EXPECT_FALSE(parse_json_strict(R"([{"b":1,"b":2}])"));
  EXPECT_FALSE(parse_json_strict("{} 1"));
  EXPECT_FALSE(parse_json_strict(""));
}

TEST(HistoryReader, Accepts) {
  struct Case {
    const char* text;
    std::vector<TranscriptEntry> expected;
  };
  // Only text and timestamp are required, and the other fields may be absent or, for the two
  // numbers, null. Object keys may come in any order, while an array entry lists text, timestamp,
  // word_count, processing_ms and is_agent_response and may stop after the second. The large
  // numbers are the upper limits of u64 and u32. "Text" with a capital is an unknown key, so its 5
  // is ignored.
  const std::vector<Case> cases = {
      {"[]", {}},
      {R"([{"text":"hi","timestamp":5}])", {{"hi", 5, std::nullopt, std::nullopt, false}}},
      {R"([{"text":"a","timestamp":1,"word_count":null,"processing_ms":null,"is_agent_response":true}])",
       {{"a", 1, std::nullopt, std::nullopt, true}}},
      {R"([{"is_agent_response":false,"processing_ms":18446744073709551615,"word_count":4294967295,"timestamp":0,"text":""}])",
       {{"", 0, 4294967295u, 18446744073709551615ull, false}}},
      {R"([{"text":"a","timestamp":1,"extra":{"x":1,"x":2},"Text":5}])", {{"a", 1, std::nullopt, std::nullopt, false}}},
      {R"([["t",7]])", {{"t", 7, std::nullopt, std::nullopt, false}}},
      {R"([["t",7,null,null]])", {{"t", 7, std::nullopt, std::nullopt, false}}},
      {R"([["t",7,3,250,true],{"text":"u","timestamp":6,"word_count":1}])",
       {{"t", 7, 3u, 250u, true}, {"u", 6, 1u, std::nullopt, false}}},
  };
  for (const auto& c : cases) {
    auto read = history_from_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(HistoryReader, OneBadEntryRejectsTheList) {
  // Ends in a comma so that it can stand in front of each bad entry. With a good entry first, a
  // reader that merely dropped the bad one would return a list of one and fail the test.
  const std::string good = R"({"text":"ok","timestamp":1},)";
  // Numbers must be written as integers, so 1.0 and 1e3 are refused although their values are
  // whole. 18446744073709551616 and 4294967296 are each one above the u64 and u32 limits.
  // is_agent_response may be left out but not be null, unlike word_count and processing_ms.
  // Repeated keys are refused even when the key is unknown.
  const std::vector<std::string> bad_entries = {
      R"({"text":"a","timestamp":1,"is_agent_response":null})",
      R"({"text":"a","timestamp":1.5})",
      R"({"text":"a","timestamp":1.0})",
      R"({"text":"a","timestamp":1e3})",
      R"({"text":"a","timestamp":-1})",
      R"({"text":"a","timestamp":18446744073709551616})",
      R"({"text":"a","timestamp":"5"})",
      R"({"text":"a","timestamp":null})",
      R"({"text":"a","timestamp":1,"word_count":-1})",
      R"({"text":"a","timestamp":1,"word_count":4294967296})",
      R"({"text":"a","timestamp":1,"word_count":2.5})",
      R"({"text":"a","timestamp":1,"processing_ms":-3})",
      R"({"text":"a","timestamp":1,"is_agent_response":"true"})",
      R"({"text":"a"})",
      R"({"timestamp":1})",
      R"({"text":null,"timestamp":1})",
      R"({"text":"a","timestamp":1,"text":"b"})",
      R"({"text":"a","timestamp":1,"extra":1,"extra":2})",
      R"(["a"])",
      R"(["a",1,null,null,false,"six"])",
      R"(["a",1,null,null,null])",
      R"("just text")",
      R"(5)",
      R"(null)",
  };
  for (const auto& entry : bad_entries) {
    const std::string text = "[" + good + entry + "]";
    EXPECT_FALSE(history_from_text(text)) << "accepted: " << text;
  }
  // The outermost value must be a list and the only value in the text: a single entry without
  // brackets is not taken as a list of one.
  for (const char* text : {"{}", R"({"text":"a","timestamp":1})", "", "[", "[] x", "[],[]"})
    EXPECT_FALSE(history_from_text(text)) << "accepted: " << text;
}

// Entries are counted from 1, so the second element is "history entry 2". A number of the wrong
// kind, 1.5, is an invalid type, while an integer beyond the limit, 4294967296, is an invalid
// value.
TEST(HistoryReader, ErrorTextsNameTheEntryAndField) {
  EXPECT_EQ(history_from_text(R"([{"text":"a","timestamp":1},{"text":"b","timestamp":1.5}])").error(),
            "history entry 2: `timestamp`: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(history_from_text(R"([{"text":"a","timestamp":1,"word_count":4294967296}])").error(),
            "history entry 1: `word_count`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(history_from_text(R"([{"text":"a"}])").error(), "history entry 1: missing field `timestamp`");
}

// Neither parsing nor skipping may use a stack frame per nesting level, since 200000 of them could
// exhaust the stack and end the whole test program.
TEST(Readers, DeeplyNestedSkippedValueDoesNotOverflowTheStack) {
  const std::size_t depth = 200000;
  // The brackets are balanced, so this is valid JSON and must be accepted; only the depth of the
  // unknown value is unusual.
  const std::string text = R"({"tone":"t","deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  auto read = settings_from_text(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->tone, "t");
}

}  // namespace
}  // namespace voxalune::state
