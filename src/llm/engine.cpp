/*
 * Rewrites a transcript with a local chat model, choosing the highest-scoring token at each step.
 * load_model builds the tokenizer and the weights as locals and stores them only once both have
 * succeeded. enhance_text wraps the text in a chat prompt, feeds the whole prompt at position 0,
 * then feeds each chosen token back at the next position until the stop token or the budget ends
 * the loop. The decoded answer is cleaned, and the input comes back unchanged when it is too short
 * or the answer is too small to use. Failures are returned as strings that name the failing step.
 */
#include "llm/engine.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "util/handle.h"
#include "util/log.h"
#include "util/text.h"

namespace voxalune::llm {
namespace {

// Each prompt demands the bare text because the answer is used as it comes: clean_output cuts end
// markers and outer white space, but no labels or explanations.
constexpr std::string_view kSmartPrompt =
    "Fix the grammar of this voice transcript. Remove filler words: um, uh, like, basically, "
    "you know, I mean, right, honestly. Fix verb tenses, subject-verb agreement, and awkward "
    "phrasing. Keep all original ideas — do not add or remove content. Output ONLY the "
    "corrected sentence. No explanation. No labels.";
constexpr std::string_view kTechPrompt =
    "Fix the grammar of this software engineering voice note. Remove filler words: um, uh, "
    "like, basically, you know. Preserve every technical term exactly as written: API, CLI, "
    "SDK, function names, variable names, package names, URLs, version numbers, acronyms. Do "
    "not simplify or rephrase any technical concept. Output ONLY the corrected text. No "
    "explanation. No labels.";
constexpr std::string_view kCasualPrompt =
    "Lightly clean this voice transcript. Remove only clear fillers: um, uh. Fix obvious "
    "grammar mistakes. Keep contractions, slang, and informal language. Change as little as "
    "possible. Output ONLY the cleaned text. No explanation. No labels.";
constexpr std::string_view kCreativePrompt =
    "Polish this voice transcript for clarity and narrative flow. Fix grammar and "
    "punctuation. Remove only obvious fillers: um, uh. Keep the speaker's voice, metaphors, "
    "vivid language, and emotional tone intact. Improve sentence rhythm only where it sounds "
    "awkward. Output ONLY the polished text. No explanation. No labels.";
constexpr std::string_view kProfessionalPrompt =
    "Rewrite this voice transcript in formal business English. Fix all grammar and "
    "punctuation. Remove fillers: um, uh, like, basically, you know, I mean. Replace "
    "informal words: gonna→going to, wanna→want to, kinda→kind of. Remove redundant phrases. "
    "Be concise and direct. Output ONLY the rewritten text. No explanation. No labels.";
// Serves any behaviour name that system_prompt doesn't list, including an empty one.
constexpr std::string_view kDefaultPrompt =
    "Fix grammar and remove filler words in this transcript. Output ONLY the corrected text.";

constexpr std::uint32_t kFallbackStopToken = 2;
// With two tokens a word, the lower bound applies below 20 words and the upper one above 150.
constexpr std::size_t kMinBudget = 40;
constexpr std::size_t kMaxBudget = 300;
// Counted in bytes after trimming, not in characters: "fix it" has 6 and is returned as it is,
// "gonna go" has 8 and goes to the model.
constexpr std::size_t kMinRewriteBytes = 8;

// The logger is fetched on the first call and kept for the life of the process, so the returned
// reference stays valid.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto instance = voxalune::log::get("voxalune_lib::llm");
  return instance;
}


// True for anything stat can reach, a directory included; a file that can't be read is only
// noticed when it is opened.
bool path_exists(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The fixed pieces.

std::string_view system_prompt(std::string_view behavior) {
  if (behavior == "smart") return kSmartPrompt;
  if (behavior == "tech") return kTechPrompt;
  if (behavior == "casual") return kCasualPrompt;
  if (behavior == "creative") return kCreativePrompt;
  if (behavior == "professional") return kProfessionalPrompt;
  return kDefaultPrompt;
}

std::string chat_prompt(std::string_view system, std::string_view text) {
  std::string prompt;
  prompt.reserve(system.size() + text.size() + 64);
  prompt += "<|im_start|>system\n";
  prompt += system;
  prompt += "<|im_end|>\n<|im_start|>user\n";
  prompt += text;
  // The assistant turn is left open so that the model's next tokens are the answer itself.
  prompt += "<|im_end|>\n<|im_start|>assistant\n";
  return prompt;
}

std::size_t token_budget(std::string_view text) {
  // Five words give 10, raised to 40; 60 words give 120; 200 words give 400, cut to 300.
  return std::clamp(text::count_words(text) * 2, kMinBudget, kMaxBudget);
}

std::uint32_t stop_token(const Tokenizer& tokenizer) {
  // The order matters when a tokenizer knows several markers: the one that closes turns in
  // chat_prompt is tried first.
  for (std::string_view marker : {"<|im_end|>", "</s>", "<|endoftext|>"}) {
    if (auto id = tokenizer.token_to_id(marker)) return *id;
  }
  return kFallbackStopToken;
}

std::expected<std::uint32_t, std::string> greedy_choice(std::span<const float> logits) {
  if (logits.empty()) return std::unexpected("no logits to choose from");
  // IEEE total order as signed integers: flip the magnitude bits of negative values.
  auto key = [](float value) {
    auto bits = std::bit_cast<int32_t>(value);
    // For a negative value the shift gives all ones, halved to 0x7FFFFFFF, so all bits but the
    // sign flip; positive values are left alone. Example: -1.0 turns from 0xBF800000 into
    // 0xC07FFFFF and -2.0 from 0xC0000000 into 0xBFFFFFFF, and as signed integers the first is now
    // the larger. In this order -0.0 is below +0.0, and a NaN with a clear sign bit is above
    // infinity.
    return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
  };
  std::size_t best = 0;
  int32_t best_key = key(logits[0]);
  // The scores {1, 3, 3} select id 2. Integer keys make the result well defined even when a NaN is
  // present, where float comparisons would all be false.
  for (std::size_t id = 1; id < logits.size(); ++id) {
    const int32_t k = key(logits[id]);
    if (k >= best_key) {  // on a tie the later, higher id wins
      best = id;
      best_key = k;
    }
  }
  return static_cast<std::uint32_t>(best);
}

std::string clean_output(std::string_view decoded) {
  std::string_view kept = decoded;
  // A marker that isn't found gives npos, and substr then keeps the whole view. "Hi
  // there.<|im_end|> more" becomes "Hi there.".
  kept = kept.substr(0, kept.find("<|im_end|>"));
  kept = kept.substr(0, kept.find("</s>"));
  return std::string(text::trim_white_space(kept));
}

// ---------------------------------------------------------------------------------------------
// The engine.

LlmEngine::LlmEngine() = default;
// The options are kept and handed to the weights on every later load_model.
LlmEngine::LlmEngine(ModelWeights::Options options) : options_(options) {}
LlmEngine::LlmEngine(LlmEngine&&) noexcept = default;
LlmEngine& LlmEngine::operator=(LlmEngine&&) noexcept = default;
LlmEngine::~LlmEngine() = default;

// Both go together, so that enhance_text never finds one without the other; it reports "LLM not
// loaded" until the next successful load.
void LlmEngine::unload() {
  model_weights_.reset();
  tokenizer_.reset();
}

// The previous model stays in place until the new one is complete, so a failed load leaves it
// usable, and during a reload the old and new weights exist side by side.
std::expected<void, std::string> LlmEngine::load_model(std::filesystem::path model_path,
                                                       std::filesystem::path tokenizer_path,
                                                       std::string_view architecture) {
  // Announce.
  logger()->info("Loading LLM (arch={}) from: {}", architecture, text::quoted(model_path.native()));

  // Both files must exist, the model first.
  if (!path_exists(model_path)) return std::unexpected("LLM model file not found: " + text::quoted(model_path.native()));
  if (!path_exists(tokenizer_path)) return std::unexpected("Tokenizer not found: " + text::quoted(tokenizer_path.native()));

  // The tokenizer.
  auto tokenizer = Tokenizer::from_file(tokenizer_path.string());
  if (!tokenizer) return std::unexpected("Tokenizer load failed: " + tokenizer.error());

  // The model file, closed on every way out.
  Handle<std::FILE, std::fclose> file(std::fopen(model_path.c_str(), "rb"));
  if (!file) {
    // Saved at once, since building the message could change errno.
    const int error = errno;
    return std::unexpected(std::string("Cannot open model file: ") + std::strerror(error));
  }

  // Its GGUF content.
  auto content = GgufContent::read(file.get());
  if (!content) return std::unexpected("GGUF read failed: " + content.error());

  // The variant.
  const bool qwen2 = architecture == "qwen2";
  // Reads through the same open stream as the GGUF content above, so the file must stay open until
  // this returns.
  auto weights = ModelWeights::load(qwen2 ? ModelWeights::Variant::Qwen2 : ModelWeights::Variant::Llama,
                                    *content, file.get(), options_);
  if (!weights) return std::unexpected((qwen2 ? "Qwen2 load failed: " : "LLaMA load failed: ") + weights.error());

  // Replace both together.
  model_weights_ = std::move(*weights);
  tokenizer_ = std::move(*tokenizer);

  // Done.
  logger()->info("LLM loaded successfully");
  return {};
}

// Each call starts a new prompt at position 0. An error in the middle of generation discards the
// tokens gathered so far instead of returning a partial rewrite.
std::expected<std::string, std::string> LlmEngine::enhance_text(std::string_view text, std::string_view behavior) {
  // Something to run.
  if (!model_weights_) return std::unexpected("LLM not loaded");
  if (!tokenizer_) return std::unexpected("Tokenizer not loaded");  // unreachable: both load and unload together
  ModelWeights& model = *model_weights_;
  const Tokenizer& tokenizer = *tokenizer_;

  // Too short to be worth a rewrite.
  if (text::trim_white_space(text).size() < kMinRewriteBytes) return std::string(text);

  // Budget and prompt.
  const std::size_t budget = token_budget(text);
  // The budget above comes from the input's words alone; the length of the system prompt doesn't
  // affect it.
  const std::string prompt = chat_prompt(system_prompt(behavior), text);

  // Encode.
  auto ids = tokenizer.encode(prompt);
  if (!ids) return std::unexpected("Tokenization failed: " + ids.error());
  // Without any token there is nothing to feed to the model, so the input is returned.
  if (ids->empty()) return std::string(text);

  // Stop token.
  const std::uint32_t stop = stop_token(tokenizer);

  // Prefill and the first greedy choice. The library's logits are 32-bit floats already.
  auto input = model.token_tensor(*ids);
  if (!input) return std::unexpected("Input tensor failed: " + input.error());
  // The whole prompt goes through in one call from position 0; the resulting row scores the first
  // token of the answer.
  auto logits = model.forward(*input, 0);
  if (!logits) return std::unexpected("Prefill failed: " + logits.error());
  auto row = logits->row(0);
  if (!row) return std::unexpected("Logits extract failed: " + row.error());
  auto next = greedy_choice(*row);
  if (!next) return std::unexpected("Sample failed: " + next.error());

  // Generate until the stop token or the budget.
  std::uint32_t current = *next;
  // The position of the next token to feed. A prompt of 90 ids takes 0 to 89, so the first
  // generated token goes in at 90.
  auto position = static_cast<std::uint32_t>(ids->size());
  std::vector<std::uint32_t> output;
  output.reserve(budget);
  for (std::size_t step = 0; step < budget; ++step) {
    // Tested before the token is stored, so the stop token is never part of the output. If it is
    // the very first choice, the output stays empty.
    if (current == stop) break;
    output.push_back(current);
    // A view of the single variable current, which is not overwritten until forward has returned
    // and the next choice is made.
    auto token = model.token_tensor(std::span(&current, 1));
    if (!token) return std::unexpected("Token tensor failed: " + token.error());
    auto step_logits = model.forward(*token, position);
    if (!step_logits) return std::unexpected("Generate forward failed: " + step_logits.error());
    auto step_row = step_logits->row(0);
    if (!step_row) return std::unexpected("Logits extract failed: " + step_row.error());
    auto chosen = greedy_choice(*step_row);
    if (!chosen) return std::unexpected("Sample failed: " + chosen.error());
    current = *chosen;
    // Has to advance once for each token fed, or the next one would be given a position already
    // used.
    ++position;
  }

  // Decode without the special tokens.
  auto decoded = tokenizer.decode(output, true);
  if (!decoded) return std::unexpected("Decode failed: " + decoded.error());

  // Clean.
  std::string cleaned = clean_output(*decoded);

  // A rewrite of more than one byte replaces the input.
  if (cleaned.size() > 1) {
    // Logs the two sizes in bytes and the behaviour, not the text itself.
    logger()->info("[LLM] {} → {} chars ({})", text.size(), cleaned.size(), behavior);
    return cleaned;
  }
  // The input as it was received, with its outer white space still in place.
  return std::string(text);
}

}  // namespace voxalune::llm
