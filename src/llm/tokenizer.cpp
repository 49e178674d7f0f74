/*
 * Turns text into token ids and back, using the parts described by one tokenizer.json document.
 * from_file passes the file's bytes to from_json, which checks and builds the parts and fills a
 * single Impl that encode, decode and token_to_id then share. Encoding has a fixed order: added
 * tokens matched as written, normalizing of the text between them, added tokens matched in the
 * normalized text, pre-tokenizing, then BPE on each piece. Decoding looks up each id, joins the
 * token texts and, for ByteLevel, maps their characters back to bytes. Faults in the document come
 * back as error texts, whether they began as error values or as exceptions.
 */
#include "llm/tokenizer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "llm/tokenizer_parts.h"
#include "util/utf8.h"

namespace voxalune::llm {

namespace {

// Together with std::equal_to<>, is_transparent lets the containers be searched with a
// string_view, without building a std::string for each lookup.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

enum class Decoder { kNone, kByteLevel };

// A missing decoder arrives here as null, just like an explicit null, and both give kNone.
std::expected<Decoder, std::string> read_decoder(const nlohmann::json& j) {
  if (j.is_null()) return Decoder::kNone;
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) return std::unexpected("decoder without a type");
  const auto type = j["type"].get<std::string>();
  if (type == "ByteLevel") return Decoder::kByteLevel;
  return std::unexpected("unsupported decoder type \"" + type + "\"");
}

// A fault in the file found deep inside; caught in from_json.
struct BadFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A missing or null key gives the fallback. A wrong type throws instead of returning, so it may
// only be called under from_json's try block.
bool flag(const nlohmann::json& j, const char* key, bool fallback, const std::string& where) {
  if (!j.contains(key) || j[key].is_null()) return fallback;
  if (!j[key].is_boolean()) throw BadFile(where + ": \"" + key + "\" is not true or false");
  return j[key].get<bool>();
}

// The index counts from 0, but messages count from 1: index 0 is reported as "added token 1".
std::expected<detail::AddedToken, std::string> read_added_token(const nlohmann::json& j, std::size_t index) {
  const std::string where = "added token " + std::to_string(index + 1);
  if (!j.is_object()) return std::unexpected(where + " is not an object");
  // is_number_unsigned turns away negative and fractional ids before get converts them; UINT32_MAX
  // itself still passes.
  if (!j.contains("id") || !j["id"].is_number_unsigned() || j["id"].get<std::uint64_t>() > UINT32_MAX)
    return std::unexpected(where + " has no valid id");
  if (!j.contains("content") || !j["content"].is_string()) return std::unexpected(where + " has no content");
  detail::AddedToken t;
  t.id = static_cast<std::uint32_t>(j["id"].get<std::uint64_t>());
  t.content = j["content"].get<std::string>();
  t.special = flag(j, "special", false, where);
  t.single_word = flag(j, "single_word", false, where);
  t.lstrip = flag(j, "lstrip", false, where);
  t.rstrip = flag(j, "rstrip", false, where);
  // The default depends on special, so special has to be read first: a special token is matched as
  // written unless the file says otherwise.
  t.normalized = flag(j, "normalized", !t.special, where);
  return t;
}

}  // namespace

struct Tokenizer::Impl {
  detail::Normalizer normalizer;
  detail::PreTokenizer pre_tokenizer;
  detail::Bpe model;
  Decoder decoder = Decoder::kNone;
  // Kept in file order and only appended to while loading, since added_by_id stores indexes into
  // it.
  std::vector<detail::AddedToken> added;
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> added_ids;  // content → id
  std::unordered_map<std::uint32_t, std::size_t> added_by_id;                              // id → index in added
  std::unordered_set<std::string, StringHash, std::equal_to<>> special_contents;
  detail::AddedTokenMatcher raw_matcher;         // added tokens matched before normalizing
  detail::AddedTokenMatcher normalized_matcher;  // and after it

  Impl(detail::Normalizer n, detail::PreTokenizer p, detail::Bpe m)
      : normalizer(std::move(n)), pre_tokenizer(std::move(p)), model(std::move(m)) {}

  // Added tokens win over a vocabulary entry with the same id. The view points into storage owned
  // by this Impl, so it must not outlive it.
  std::optional<std::string_view> token_of(std::uint32_t id) const {
    if (const auto it = added_by_id.find(id); it != added_by_id.end()) return added[it->second].content;
    return model.id_to_token(id);
  }

  std::expected<void, std::string> encode_plain(std::string_view text, std::vector<std::uint32_t>& ids) const;
};

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it.
Tokenizer::~Tokenizer() = default;

std::expected<Tokenizer, std::string> Tokenizer::from_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open \"" + path + "\": " + std::strerror(errno));
  std::string text;
  // The last block is usually short: read then fails, but gcount still tells how much arrived. A
  // file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
  std::array<char, 1 << 16> buffer;
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  // Reaching the end also sets the stream's fail bit, so only bad() tells a real read error from a
  // normal end.
  if (in.bad()) return std::unexpected("cannot read \"" + path + "\": " + std::strerror(errno));
  return from_json(text);
}

std::expected<Tokenizer, std::string> Tokenizer::from_json(std::string_view json_text) {
  try {
    // The document, with the model's vocabulary and merges read aside.
    auto file = detail::read_tokenizer_file(json_text);
    if (!file) return std::unexpected("not a valid JSON document");
    const nlohmann::json& doc = file->document;
    if (!doc.is_object()) return std::unexpected("not a tokenizer.json object");
    // A shared null value, so that field can return a reference for a missing key and callers
    // treat missing and null alike.
    static const nlohmann::json kAbsent;
    const auto field = [&](const char* key) -> const nlohmann::json& {
      const auto it = doc.find(key);
      return it != doc.end() ? *it : kAbsent;
    };

    // The model: BPE only (older files leave its type out).
    const auto& model_json = field("model");
    if (!model_json.is_object()) return std::unexpected("no \"model\" object");
    if (model_json.contains("type")) {
      const auto& type = model_json["type"];
      if (!type.is_string()) return std::unexpected("model type is not a string");
      if (type.get<std::string>() != "BPE")
        return std::unexpected("unsupported model type \"" + type.get<std::string>() + "\" (only BPE is supported)");
    }
    // The lists are passed as a mutable reference and the vocabulary is moved out of them, so
    // file->model cannot build a second model.
    auto model = detail::Bpe::from_json(model_json, file->model);
    if (!model) return std::unexpected(model.error());

    // Normalizer, pre-tokenizer, decoder. The post-processor only adds special tokens,
    // which encode never does, and truncation and padding do not apply to single texts here.
    auto normalizer = detail::Normalizer::from_json(field("normalizer"));
    if (!normalizer) return std::unexpected(normalizer.error());
    auto pre_tokenizer = detail::PreTokenizer::from_json(field("pre_tokenizer"));
    if (!pre_tokenizer) return std::unexpected(pre_tokenizer.error());
    auto decoder = read_decoder(field("decoder"));
    if (!decoder) return std::unexpected(decoder.error());

    auto impl = std::make_unique<Impl>(std::move(*normalizer), std::move(*pre_tokenizer), std::move(*model));
    impl->decoder = *decoder;

    // Added tokens, with the ids the file gives them.
    const auto& added_json = field("added_tokens");
    if (!added_json.is_null() && !added_json.is_array()) return std::unexpected("\"added_tokens\" is not a list");
    // A null value has size 0, so a document without added tokens skips the loop.
    for (std::size_t i = 0; i < added_json.size(); ++i) {
      auto token = read_added_token(added_json[i], i);
      if (!token) return std::unexpected(token.error());
      if (token->content.empty()) continue;
      if (token->special) impl->special_contents.insert(token->content);
      impl->added_ids.insert_or_assign(token->content, token->id);
      // Takes the index before push_back, so size() is the place the token is about to get. If an
      // id appears twice, the later token is the one found.
      impl->added_by_id.insert_or_assign(token->id, impl->added.size());
      // The move comes last because the lines above still read the token's content and id.
      impl->added.push_back(std::move(*token));
    }
    for (const auto& token : impl->added) {
      // The text will have been normalized by the time this pattern is searched for, so the
      // pattern goes through the same normalizer. The token's own content stays as written, and
      // that is what decode returns.
      if (token.normalized && !impl->normalizer.empty()) {
        std::string pattern = token.content;
        impl->normalizer.apply(pattern);
        impl->normalized_matcher.add(pattern, token);
      } else if (token.normalized) {
        impl->normalized_matcher.add(token.content, token);
      } else {
        impl->raw_matcher.add(token.content, token);
      }
    }
    return Tokenizer(std::move(impl));
  } catch (const BadFile& e) {
    // BadFile derives from std::exception, so its handler must stay first; otherwise its message
    // would get the "unexpected content" prefix.
    return std::unexpected(e.what());
  } catch (const std::exception& e) {
    return std::unexpected(std::string("unexpected content: ") + e.what());
  }
}

// The pre-tokenizer starts from one piece holding the whole text and splits it in place. If it
// fails, nothing from this text has been added to ids.
std::expected<void, std::string> Tokenizer::Impl::encode_plain(std::string_view text,
                                                               std::vector<std::uint32_t>& ids) const {
  std::vector<std::string> pieces{std::string(text)};
  if (auto r = pre_tokenizer.run(pieces); !r) return r;
  for (const auto& piece : pieces) model.encode_word(piece, ids);
  return {};
}

std::expected<std::vector<std::uint32_t>, std::string> Tokenizer::encode(std::string_view text) const {
  if (!utf8::is_valid(text)) return std::unexpected("the text is not valid UTF-8");
  std::vector<std::uint32_t> ids;
  using Parts = std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>>;
  // Added tokens that are matched as written.
  Parts raw;
  impl_->raw_matcher.split(text, raw);
  for (const auto& [part, id] : raw) {
    if (id) {
      ids.push_back(*id);
      continue;
    }
    // Normalize the text between them, then find the added tokens matched after normalizing.
    std::string normalized(part);
    impl_->normalizer.apply(normalized);
    Parts parts;
    // The parts are views into normalized, which therefore has to live, unchanged, until the inner
    // loop ends.
    impl_->normalized_matcher.split(normalized, parts);
    for (const auto& [plain, plain_id] : parts) {
      if (plain_id) {
        ids.push_back(*plain_id);
        continue;
      }
      // Pre-tokenize and run the model on each piece.
      if (auto r = impl_->encode_plain(plain, ids); !r) return std::unexpected(r.error());
    }
  }
  return ids;
}

std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view token) const {
  if (const auto it = impl_->added_ids.find(token); it != impl_->added_ids.end()) return it->second;
  return impl_->model.token_to_id(token);
}

std::expected<std::string, std::string> Tokenizer::decode(std::span<const std::uint32_t> ids, bool skip_special) const {
  // Ids that name no token are left out, as are special tokens when asked.
  std::vector<std::string_view> tokens;
  tokens.reserve(ids.size());
  for (auto id : ids) {
    const auto token = impl_->token_of(id);
    if (!token) continue;
    // The test is on the token's text, not its id, so a vocabulary entry spelled like a special
    // token is left out too.
    if (skip_special && impl_->special_contents.contains(*token)) continue;
    tokens.push_back(*token);
  }
  std::string out;
  if (impl_->decoder == Decoder::kNone) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i) out += ' ';
      out += tokens[i];
    }
    return out;
  }
  // ByteLevel: each character stands for one byte; a token with any other character
  // (an added token such as a chat marker in another script) stands for its own UTF-8.
  std::string bytes;
  for (const auto token : tokens) {
    // Remembers where this token's bytes begin, so that a partly mapped token can be undone.
    const std::size_t start = bytes.size();
    bool all_mapped = true;
    for (std::size_t i = 0; i < token.size();) {
      const int b = detail::byte_level_byte(detail::next_code_point(token, i));
      if (b < 0) {
        all_mapped = false;
        break;
      }
      bytes += static_cast<char>(b);
    }
    // If the fourth character has no byte, the three bytes already added are replaced by the
    // token's whole text.
    if (!all_mapped) bytes.replace(start, std::string::npos, token);
  }
  // Repair waits until all tokens are joined, because one character may be spread over several: C3
  // from one token and A9 from the next form a valid "é" only together.
  return utf8::lossy(bytes);
}

}  // namespace voxalune::llm
