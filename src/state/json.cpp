/*
 * Writes the records as JSON by hand, in a fixed member order, and reads them back in two stages.
 * Text first goes through a SAX parse that builds a DOM and stops at a repeated key wherever the
 * caller's predicate says the key matters. The DOM is then turned into a record field by field,
 * and the first refusal ends the reading with an error text. Objects are read by key and arrays by
 * position, so the order of the key tables and the switch indices have to agree. Optional fields
 * absent from the input keep the value of a default-constructed record.
 */
#include "state/json.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "util/utf8.h"

namespace voxalune::state {
namespace {

using nlohmann::json;

// ---- Writing -----------------------------------------------------------------------------

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// An absent count is written as null, so the member appears in the output either way.
template <typename Int>
void append_optional_int(std::string& out, const std::optional<Int>& value) {
  if (value) {
    out += std::to_string(*value);
  } else {
    out += "null";
  }
}

// The members of one object: separators, line breaks and indentation for both forms.
class ObjectWriter {
 public:
  // level is the nesting depth of the braces themselves. Members are indented one step deeper:
  // level 1 puts them at four spaces and the closing brace at two.
  ObjectWriter(std::string& out, bool pretty, int level) : out_(out), pretty_(pretty), level_(level) {
    out_ += '{';
  }
  // Starts a member; the caller appends its value.
  std::string& key(std::string_view name) {
    // The comma goes before a member and not after it, so the last one needs no special case.
    if (!first_) out_ += ',';
    first_ = false;
    if (pretty_) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(2 * (level_ + 1)), ' ');
    }
    append_json_string(out_, name);
    out_ += pretty_ ? ": " : ":";
    return out_;
  }
  // The closing brace is written here and not by a destructor, so an object left without this call
  // is unfinished JSON.
  void close() {
    if (pretty_) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(2 * level_), ' ');
    }
    out_ += '}';
  }

 private:
  // The writer appends to the caller's string, which must outlive it. key() returns the same
  // string, so a value has to be appended before the next key() call.
  std::string& out_;
  bool pretty_;
  int level_;
  bool first_ = true;
};

// Serves both forms. The member order is that of kSettingsKeys, which is also the order of the
// array form on reading.
std::string settings_to_json(const Settings& s, bool pretty) {
  std::string out;
  ObjectWriter object(out, pretty, 0);
  append_json_string(object.key("hotkey"), s.hotkey);
  append_json_string(object.key("injection_mode"), spelling(s.injection_mode));
  append_json_string(object.key("whisper_model"), spelling(s.whisper_model));
  append_json_string(object.key("language"), s.language);
  append_json_string(object.key("tone"), s.tone);
  append_bool(object.key("sound_enabled"), s.sound_enabled);
  append_json_string(object.key("ai_prompt"), s.ai_prompt);
  append_json_string(object.key("recording_mode"), spelling(s.recording_mode));
  if (s.agent_hotkey) {
    append_json_string(object.key("agent_hotkey"), *s.agent_hotkey);
  } else {
    object.key("agent_hotkey") += "null";
  }
  append_bool(object.key("llm_enabled"), s.llm_enabled);
  append_json_string(object.key("llm_model"), spelling(s.llm_model));
  append_json_string(object.key("llm_behavior"), s.llm_behavior);
  object.close();
  return out;
}

// ---- Parsing -----------------------------------------------------------------------------

// Whether the value of an object member belongs to the record being read (a repeated key in it
// rejects the whole value) or is skipped unread. depth is that of the object holding the key:
// 1 for the outermost value.
using KeyIsRead = bool (*)(std::size_t depth, std::string_view key);

// Builds the value like nlohmann's own DOM parser, and rejects a repeated key in every object
// that belongs to the record.
class StrictDomBuilder : public nlohmann::json_sax<json> {
 public:
  // The predicate is a plain function pointer, so the lambdas passed for it cannot capture
  // anything.
  explicit StrictDomBuilder(KeyIsRead key_is_read) : key_is_read_(key_is_read) {}

  bool null() override { return place(json(nullptr)); }
  bool boolean(bool value) override { return place(json(value)); }
  bool number_integer(number_integer_t value) override { return place(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return place(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return place(json(value)); }
  bool string(string_t& value) override { return place(json(std::move(value))); }
  bool binary(binary_t& value) override { return place(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Looks the name up in the object built so far, so a repeat is found before its value is parsed.
  // Returning false makes sax_parse stop, and error_ then holds the reason.
  bool key(string_t& name) override {
    Frame& frame = stack_.back();
    if (frame.strict && frame.container->contains(name)) {
      error_ = "duplicate field `" + name + "`";
      return false;
    }
    // The stack size is the depth of the object holding the key. In settings text {"x": {"a": 1,
    // "a": 2}}, "x" is unknown at depth 1, so the inner object is opened as not strict and its
    // repeated "a" passes.
    next_strict_ = frame.strict && key_is_read_(stack_.size(), name);
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; keep line, column and cause.
    std::string_view what = ex.what();
    if (auto tag_end = what.find("] "); !what.empty() && what.front() == '[' && tag_end != what.npos)
      what.remove_prefix(tag_end + 2);
    error_ = std::string(what);
    return false;
  }

  // Moves the value out of the builder, so it is meant for one call, after a parse that succeeded.
  json take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    // Points into the tree under root_. The pointer stays good while its frame is on the stack: a
    // parent array gets its next element only after the child is closed, so it cannot reallocate
    // under an open child.
    json* container;
    bool strict;
  };

  // Decides whether a container about to be opened is checked for repeated keys. The outermost one
  // is, an array hands its own setting on to its elements, and an object hands on what key()
  // decided for the current member.
  bool child_strict() const {
    if (stack_.empty()) return true;
    const Frame& top = stack_.back();
    return top.container->is_array() ? top.strict : next_strict_;
  }

  // Stores the value as the root, as the next array element or under the current key. It returns
  // the stored place, because open() needs the address inside the tree and not that of its
  // argument.
  json* put(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& top = *stack_.back().container;
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    json& slot = top[key_];  // in a skipped object a repeated key keeps its last value
    slot = std::move(value);
    return &slot;
  }

  bool place(json&& value) {
    put(std::move(value));
    return true;
  }

  bool open(json&& container) {
    // Has to be asked before the push below, since child_strict() looks at the parent on top of
    // the stack.
    const bool strict = child_strict();
    json* placed = put(std::move(container));
    stack_.push_back({placed, strict});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  KeyIsRead key_is_read_;
  json root_;
  std::vector<Frame> stack_;
  // The latest key, used by put() for the value that follows, as next_strict_ is by
  // child_strict(). One of each is enough for all levels: a nested object's keys overwrite them
  // only after that object has been stored under the outer key.
  std::string key_;
  bool next_strict_ = true;
  std::string error_;
};

// First stage of the readers that start from text. sax_parse by default also demands the end of
// the input after the value, so trailing text counts as a parse error.
std::expected<json, std::string> parse_with(std::string_view text, KeyIsRead key_is_read) {
  StrictDomBuilder builder(key_is_read);
  if (!json::sax_parse(text.begin(), text.end(), &builder)) {
    // The builder's text names the repeated key or the syntax error. The fixed text covers a
    // failure that left no message.
    return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return builder.take_root();
}

// ---- Reading values ----------------------------------------------------------------------

using Error = std::unexpected<std::string>;

// For a value of the wrong JSON type: 5 in place of a string gives "invalid type: integer `5`,
// expected a string". Integers out of range are called "invalid value" instead.
Error invalid_type(const json& value, std::string_view expected) {
  return Error("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

std::string quoted_field(std::string_view name) { return "`" + std::string(name) + "`"; }

std::expected<std::string, std::string> read_string(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

// An integer from 0 to max; nlohmann keeps non-negative integers as unsigned, so a signed one
// is negative (or "-0"). Numbers with a fraction or an exponent are floating point.
std::expected<std::uint64_t, std::string> read_unsigned(const json& value, std::uint64_t max,
                                                        std::string_view expected) {
  // With the u32 limit, 4294967295 is accepted, while 4294967296 and -1 are refused as invalid
  // values. 1.0 is refused as an invalid type, although it is a whole number.
  std::uint64_t number = 0;
  if (value.type() == json::value_t::number_unsigned) {
    number = value.get<std::uint64_t>();
  } else if (value.type() == json::value_t::number_integer && value.get<std::int64_t>() == 0) {
    number = 0;
  } else if (value.type() == json::value_t::number_integer) {
    return Error("invalid value: " + describe_json_value(value) + ", expected " + std::string(expected));
  } else {
    return invalid_type(value, expected);
  }
  if (number > max) return Error("invalid value: " + describe_json_value(value) + ", expected " + std::string(expected));
  return number;
}

// "`TinyEn`, `BaseEn`, ...": the written spellings of an enumeration, for a refusal text.
template <typename Enum, std::size_t N>
std::string variants(const Enum (&all)[N]) {
  std::string text;
  for (Enum value : all) {
    if (!text.empty()) text += ", ";
    text += quoted_field(spelling(value));
  }
  return text;
}

// These lists only feed the refusal text. What is accepted is decided by the matching _from
// function, so a new enumerator has to be added here as well to be named in the message.
constexpr InjectionMode kAllInjectionModes[] = {InjectionMode::Type, InjectionMode::Clipboard,
                                                InjectionMode::CopyOnly};
constexpr RecordingMode kAllRecordingModes[] = {RecordingMode::Hold, RecordingMode::Toggle};

// An enumeration: its spelling (or an accepted alias) as a string, or a one-key object whose
// key is such a spelling and whose value is null. Numbers are never read as enumerations.
template <typename Enum, std::size_t N>
std::expected<Enum, std::string> read_enum(const json& value, std::optional<Enum> (*from)(std::string_view),
                                           const Enum (&all)[N]) {
  // Points into value, so no copy is made. {"Hold": null} yields the same name as "Hold", while
  // {"Hold": 1} ends in the refusal "invalid type: map, expected a string".
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = &value.begin().key();
  } else {
    return invalid_type(value, "a string");
  }
  if (auto parsed = from(*name)) return *parsed;
  // Only the spellings are listed, so an accepted alias such as "Tiny" does not show up in the
  // message.
  return Error("unknown variant " + quoted_field(*name) + ", expected one of " + variants(all));
}

constexpr std::size_t kSettingsFields = 12;
// A key's position is the index read_settings_field switches on and the field's place in the array
// form. Moving a key therefore means changing the switch, and it changes how arrays are read.
constexpr std::array<std::string_view, kSettingsFields> kSettingsKeys{
    "hotkey",         "injection_mode", "whisper_model", "language",    "tone",      "sound_enabled",
    "ai_prompt",      "recording_mode", "agent_hotkey",  "llm_enabled", "llm_model", "llm_behavior"};
// Has to stay the position of "ai_prompt" in kSettingsKeys. The alias lookup and the check for a
// doubly given prompt both use it.
constexpr std::size_t kAiPrompt = 6;
constexpr std::string_view kAiPromptAlias = "claude_prompt";

// Maps a key to its index, the alias to that of ai_prompt. An empty result marks an unknown key,
// which the parse predicate uses to skip repeats and settings_from_value uses to pass over the
// member.
std::optional<std::size_t> settings_field(std::string_view key) {
  if (key == kAiPromptAlias) return kAiPrompt;
  for (std::size_t i = 0; i < kSettingsFields; ++i)
    if (kSettingsKeys[i] == key) return i;
  return std::nullopt;
}

// Joins a reader to its field: a value that was read is moved in, a refusal leaves the field as it
// was and passes its text on.
template <typename T>
std::expected<void, std::string> assign(T& field, std::expected<T, std::string> read) {
  if (!read) return Error(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// The index must be below kSettingsFields, as both callers ensure. The default case is index 11,
// llm_behavior, and would also catch a new index that was given no case of its own.
std::expected<void, std::string> read_settings_field(Settings& s, std::size_t index, const json& value) {
  switch (index) {
    case 0: return assign(s.hotkey, read_string(value));
    case 1: return assign(s.injection_mode, read_enum(value, injection_mode_from, kAllInjectionModes));
    case 2: return assign(s.whisper_model, read_enum(value, whisper_model_from, kAllWhisperModels));
    case 3: return assign(s.language, read_string(value));
    case 4: return assign(s.tone, read_string(value));
    case 5: return assign(s.sound_enabled, read_bool(value));
    case 6: return assign(s.ai_prompt, read_string(value));
    case 7: return assign(s.recording_mode, read_enum(value, recording_mode_from, kAllRecordingModes));
    case 8:
      // This is the only setting that accepts null, which clears it. The writer puts null for an
      // empty agent_hotkey, so its own output can be read back.
      if (value.is_null()) {
        s.agent_hotkey.reset();
        return {};
      }
      if (!value.is_string()) return invalid_type(value, "a string or null");
      s.agent_hotkey = value.get<std::string>();
      return {};
    case 9: return assign(s.llm_enabled, read_bool(value));
    case 10: return assign(s.llm_model, read_enum(value, llm_model_from, kAllLlmModels));
    default: return assign(s.llm_behavior, read_string(value));
  }
}

// Where in the record a refusal was found: "`hotkey`: ...".
std::string at_field(std::string_view key) { return quoted_field(key) + ": "; }

// ---- History -----------------------------------------------------------------------------

constexpr std::array<std::string_view, 5> kEntryKeys{"text", "timestamp", "word_count", "processing_ms",
                                                     "is_agent_response"};

bool is_entry_key(std::string_view key) {
  for (auto k : kEntryKeys)
    if (k == key) return true;
  return false;
}

// Reads field `index` of an entry; null counts as missing for the two counts only.
std::expected<void, std::string> read_entry_field(TranscriptEntry& e, std::size_t index, const json& value) {
  // The case numbers are positions in kEntryKeys, with default standing for 4, is_agent_response.
  switch (index) {
    case 0: return assign(e.text, read_string(value));
    case 1: return assign(e.timestamp, read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64"));
    case 2: {
      // Leaves the field as the new entry has it, with the same result as a missing member.
      if (value.is_null()) return {};
      auto count = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
      if (!count) return Error(std::move(count.error()));
      // The cast loses nothing, since read_unsigned has already limited the number to 32 bits.
      e.word_count = static_cast<std::uint32_t>(*count);
      return {};
    }
    case 3: {
      if (value.is_null()) return {};
      auto ms = read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
      if (!ms) return Error(std::move(ms.error()));
      e.processing_ms = *ms;
      return {};
    }
    default: return assign(e.is_agent_response, read_bool(value));
  }
}

// Accepts an entry as an array by position or an object by key: ["hi", 5] and {"text": "hi",
// "timestamp": 5} give the same record. Unknown members of an object are ignored, but an array
// with more than five elements is refused.
std::expected<TranscriptEntry, std::string> read_entry(const json& value) {
  TranscriptEntry entry;
  if (value.is_array()) {
    if (value.size() < 2 || value.size() > kEntryKeys.size())
      return Error("invalid length " + std::to_string(value.size()) + ", expected 2 to 5 elements");
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_entry_field(entry, i, value[i]); !read) return Error(at_field(kEntryKeys[i]) + read.error());
    }
    return entry;
  }
  if (!value.is_object()) return invalid_type(value, "struct TranscriptEntry");
  // Goes through the table and not through the members, so with several faults the one reported is
  // the first in the order of kEntryKeys.
  for (std::size_t i = 0; i < kEntryKeys.size(); ++i) {
    auto member = value.find(kEntryKeys[i]);
    if (member == value.end()) {
      // Only text and timestamp, indices 0 and 1, are required. The lower limit of two elements in
      // the array form expresses the same rule.
      if (i < 2) return Error("missing field " + quoted_field(kEntryKeys[i]));
      continue;
    }
    if (auto read = read_entry_field(entry, i, *member); !read) return Error(at_field(kEntryKeys[i]) + read.error());
  }
  return entry;
}

}  // namespace

// ---- Public ------------------------------------------------------------------------------

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const utf8::Step step = utf8::step(text, i);
    if (!step.valid) {
      // These three bytes are U+FFFD in UTF-8. One is written for each invalid step, whatever
      // number of bytes that step covers.
      out += "\xEF\xBF\xBD";
    } else if (step.length > 1) {
      out.append(text.substr(i, step.length));
    } else {
      const char c = text[i];
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
          } else {
            out += c;
          }
      }
    }
    // Invalid steps advance by their length too, so the loop relies on utf8::step returning at
    // least 1 for them.
    i += step.length;
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string describe_json_value(const nlohmann::json& value) {
  using json = nlohmann::json;
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // The string is escaped again, so a line feed in the input appears as \n and the refusal text
    // stays on one line.
    case json::value_t::string: return "string " + json_string(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string settings_to_pretty_json(const Settings& settings) { return settings_to_json(settings, true); }
std::string settings_to_compact_json(const Settings& settings) { return settings_to_json(settings, false); }

std::string history_to_pretty_json(std::span<const TranscriptEntry> history) {
  // Without this return an empty list would come out with a line feed between its brackets.
  if (history.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < history.size(); ++i) {
    const TranscriptEntry& e = history[i];
    // The separator and indentation have to come before the ObjectWriter, whose constructor writes
    // the opening brace at once.
    out += i == 0 ? "\n  " : ",\n  ";
    ObjectWriter object(out, true, 1);
    append_json_string(object.key("text"), e.text);
    object.key("timestamp") += std::to_string(e.timestamp);
    append_optional_int(object.key("word_count"), e.word_count);
    append_optional_int(object.key("processing_ms"), e.processing_ms);
    append_bool(object.key("is_agent_response"), e.is_agent_response);
    object.close();
  }
  out += "\n]";
  return out;
}

std::string deep_link_auth_to_compact_json(const DeepLinkAuth& auth) {
  std::string out;
  ObjectWriter object(out, false, 0);
  append_json_string(object.key("token"), auth.token);
  object.key("user_id") += std::to_string(auth.user_id);
  append_json_string(object.key("name"), auth.name);
  append_json_string(object.key("email"), auth.email);
  object.close();
  return out;
}

std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text) {
  // Answering true for every key keeps nested objects strict at all depths, so a repeat is refused
  // wherever it occurs.
  return parse_with(text, [](std::size_t, std::string_view) { return true; });
}

std::expected<Settings, std::string> settings_from_text(std::string_view text) {
  // Members of the settings object are read; the values of unknown keys are skipped.
  auto value = parse_with(text, [](std::size_t depth, std::string_view key) {
    // Deeper keys can simply answer true: key() asks only inside objects that are already strict,
    // and those under an unknown key are not.
    return depth != 1 || settings_field(key).has_value();
  });
  if (!value) return Error(std::move(value.error()));
  return settings_from_value(*value);
}

std::expected<Settings, std::string> settings_from_value(const nlohmann::json& value) {
  Settings settings;
  if (value.is_array()) {
    // A shorter array is allowed: ["F9"] sets the hotkey and leaves the other eleven fields at
    // their defaults. The 12 in the message is written out and has to follow kSettingsFields by
    // hand.
    if (value.size() > kSettingsFields)
      return Error("invalid length " + std::to_string(value.size()) + ", expected at most 12 elements");
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_settings_field(settings, i, value[i]); !read)
        return Error(at_field(kSettingsKeys[i]) + read.error());
    }
    return settings;
  }
  if (!value.is_object()) return invalid_type(value, "struct Settings");
  bool have_ai_prompt = false;
  // nlohmann's default object type is sorted by key, so among several bad members the
  // alphabetically first is reported, whatever their order in the text.
  for (const auto& [key, member] : value.items()) {
    auto index = settings_field(key);
    if (!index) continue;
    if (*index == kAiPrompt) {
      // To the parser the alias is a different key, so {"ai_prompt": "a", "claude_prompt": "b"}
      // gets past its check and is caught here.
      if (have_ai_prompt) return Error("duplicate field `ai_prompt`");
      have_ai_prompt = true;
    }
    // The message uses the key as it was given, so a bad value under the alias is reported as
    // `claude_prompt`.
    if (auto read = read_settings_field(settings, *index, member); !read) return Error(at_field(key) + read.error());
  }
  return settings;
}

std::expected<std::vector<TranscriptEntry>, std::string> history_from_text(std::string_view text) {
  // Entry objects sit at depth 2 (inside the outer array); their unknown keys are skipped.
  auto value = parse_with(text, [](std::size_t depth, std::string_view key) {
    return depth != 2 || is_entry_key(key);
  });
  if (!value) return Error(std::move(value.error()));
  if (!value->is_array()) return invalid_type(*value, "a sequence of history entries");
  std::vector<TranscriptEntry> history;
  history.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    auto entry = read_entry((*value)[i]);
    // One bad entry rejects the whole list. The message counts from 1, so index 0 is reported as
    // "history entry 1".
    if (!entry) return Error("history entry " + std::to_string(i + 1) + ": " + entry.error());
    history.push_back(std::move(*entry));
  }
  return history;
}

}  // namespace voxalune::state
