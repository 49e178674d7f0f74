/*
 * Reads GGUF files and runs llama models on the processor, handing failures back as text.
 * GgufContent::read takes in the metadata; ModelWeights::load compares it with the wanted variant
 * and builds the model and its context; token_tensor checks ids, and forward turns them into
 * logits. A text starts with a pass at position 0, which empties the context's memory, and later
 * passes continue from there. Passes share the buffers in Impl, so they must not overlap. While a
 * LibraryErrors object lives, it collects the error that the library logs on its thread.
 */
#include "llm/model_weights.h"

#include <gguf.h>
#include <llama.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "llm/gguf_file.h"
#include "util/handle.h"
#include "util/log.h"

namespace voxalune::llm {

// ---------------------------------------------------------------------------------------------
// The libraries' own log lines.

namespace {

// Routes libllama's and ggml's own log lines into the logging facade (debug level) and keeps
// the first error line that the current thread's call caused, for the error text.
class LibraryErrors {
 public:
  LibraryErrors();
  ~LibraryErrors();
  // No copies, because current_errors holds the address of the object itself.
  LibraryErrors(const LibraryErrors&) = delete;
  LibraryErrors& operator=(const LibraryErrors&) = delete;
  // The first error the library logged since construction, or fallback.
  std::string message(std::string_view fallback) const;
  void note(const std::string& line);

 private:
  std::string first_error_;
  // The collector that was current on this thread before this one. The destructor puts it back, so
  // collectors nest and must end in reverse order of their making.
  LibraryErrors* outer_;
};

// Per thread, so that a call sees only errors logged on its own thread. A line from a thread
// without a collector is logged and nothing more.
thread_local LibraryErrors* current_errors = nullptr;
thread_local std::string pending_line;
thread_local ggml_log_level pending_level = GGML_LOG_LEVEL_INFO;

// The library may hand over a line in pieces, which are joined until one ends in a newline. An
// error piece "load" followed by a continuation " failed\n" becomes the single error line "load
// failed".
void on_library_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  // A continuation has no severity of its own and keeps that of the piece it continues.
  if (level != GGML_LOG_LEVEL_CONT) {
    pending_level = level;
  }
  pending_line += text;
  if (pending_line.empty() || pending_line.back() != '\n') return;
  pending_line.pop_back();
  if (pending_level == GGML_LOG_LEVEL_ERROR && current_errors) current_errors->note(pending_line);
  static const auto logger = voxalune::log::get("voxalune_lib::llm::library");
  logger->debug("{}", pending_line);
  pending_line.clear();
}

// Called by every LibraryErrors constructor, so the callback is in place before the library calls
// made under one. The log goes in first, to catch what the backend's start prints as well.
void install_library_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_log_set(on_library_log, nullptr);
    llama_backend_init();
  });
}

LibraryErrors::LibraryErrors() : outer_(current_errors) {
  install_library_log();
  current_errors = this;
}

LibraryErrors::~LibraryErrors() { current_errors = outer_; }

void LibraryErrors::note(const std::string& line) {
  // Later errors are ignored. A line of nothing but blanks leaves the text empty, so the next line
  // can still become the first error.
  if (!first_error_.empty()) return;
  // One line: the library spreads some messages over several.
  for (char c : line) {
    // Runs of newlines and spaces shrink to one space and leading ones vanish: "a:\n  b " becomes
    // "a: b" once the trailing space is removed below.
    if (c == '\n' || c == ' ') {
      if (!first_error_.empty() && first_error_.back() != ' ') first_error_ += ' ';
    } else {
      first_error_ += c;
    }
  }
  while (!first_error_.empty() && first_error_.back() == ' ') first_error_.pop_back();
}

std::string LibraryErrors::message(std::string_view fallback) const {
  return first_error_.empty() ? std::string(fallback) : first_error_;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GGUF content.

void GgufContent::Deleter::operator()(gguf_context* ctx) const { gguf_free(ctx); }

GgufContent::GgufContent(GgufContent&&) noexcept = default;
GgufContent& GgufContent::operator=(GgufContent&&) noexcept = default;
GgufContent::~GgufContent() = default;

std::expected<GgufContent, std::string> GgufContent::read(std::FILE* file) {
  // The check puts the stream back where it was, so ggml's reader starts at the same byte.
  if (auto checked = check_gguf_file(file); !checked) return std::unexpected(checked.error());
  LibraryErrors errors;
  // With no_alloc and no ggml context, only the metadata and the tensor table are read, not the
  // tensor data.
  gguf_init_params params{/*no_alloc=*/true, /*ctx=*/nullptr};
  gguf_context* ctx = gguf_init_from_file_ptr(file, params);
  if (ctx == nullptr) return std::unexpected(errors.message("not a readable GGUF file"));
  return GgufContent(ctx);
}

std::optional<std::string> GgufContent::architecture() const {
  const int64_t key = gguf_find_key(ctx_.get(), "general.architecture");
  // The type is tested first because the string getter asserts on any other type. A missing key
  // and a wrongly typed one look the same to the caller.
  if (key < 0 || gguf_get_kv_type(ctx_.get(), key) != GGUF_TYPE_STRING) return std::nullopt;
  return std::string(gguf_get_val_str(ctx_.get(), key));
}

// An empty result means that no fault was found, which includes a file without the key.
std::optional<std::string> GgufContent::vocabulary_fault() const {
  const int64_t key = gguf_find_key(ctx_.get(), "tokenizer.ggml.tokens");
  if (key < 0) return std::nullopt;  // the library reports a missing vocabulary itself
  // The order counts: asking for the element type asserts that the value is an array.
  if (gguf_get_kv_type(ctx_.get(), key) != GGUF_TYPE_ARRAY || gguf_get_arr_type(ctx_.get(), key) != GGUF_TYPE_STRING)
    return "the vocabulary is not a list of strings";
  const std::size_t count = gguf_get_arr_n(ctx_.get(), key);
  // Views into the strings held by the GGUF context, so no token text is copied.
  std::unordered_set<std::string_view> seen;
  seen.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The number is that of the second occurrence: "a", "b", "a" reports token 2.
    if (!seen.insert(gguf_get_arr_str(ctx_.get(), key, i)).second) {
      return "token " + std::to_string(i) + " appears twice in the vocabulary";
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Logits and token tensors.

std::expected<std::span<const float>, std::string> Logits::row(std::size_t index) const {
  if (index >= rows()) {
    return std::unexpected("row " + std::to_string(index) + " of " + std::to_string(rows()));
  }
  return std::span<const float>(data_, vocab_);
}

// ---------------------------------------------------------------------------------------------
// The model.

namespace {


// These are the exact values compared with general.architecture in the file.
const char* variant_architecture(ModelWeights::Variant variant) {
  return variant == ModelWeights::Variant::Qwen2 ? "qwen2" : "llama";
}

}  // namespace

struct ModelWeights::Impl {
  Variant variant;
  Handle<llama_model, llama_model_free> model;
  // Declared after the model so that it is destroyed before it: the context refers to the model.
  Handle<llama_context, llama_free> context;
  std::uint32_t vocab = 0;
  std::uint32_t context_size = 0;
  // The batch's arrays, kept between passes.
  std::vector<llama_token> tokens;
  // This and the arrays below run parallel to tokens, with one entry per token of the pass.
  std::vector<llama_pos> positions;
  std::vector<int32_t> seq_counts;
  std::vector<llama_seq_id> seq_ids;
  std::vector<llama_seq_id*> seq_id_ptrs;
  std::vector<int8_t> wants_logits;
};

// The processors this process may run on, at most 6: more threads make a rewrite no faster on a
// quiet machine, and every extra one is one more that the others wait for when cores are taken.
int ModelWeights::default_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask honours limits set on this process. If the call fails, the hardware count
  // stands in; that may itself be 0, which the clamp raises to 1. With 16 allowed processors the
  // result is 6.
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, 6);
}

ModelWeights::ModelWeights(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ModelWeights::ModelWeights(ModelWeights&&) noexcept = default;
ModelWeights& ModelWeights::operator=(ModelWeights&&) noexcept = default;
// The special members are defined here because destroying the unique_ptr needs the complete Impl,
// which only this file has.
ModelWeights::~ModelWeights() = default;

ModelWeights::Variant ModelWeights::variant() const { return impl_->variant; }
std::uint32_t ModelWeights::vocab_size() const { return impl_->vocab; }
std::uint32_t ModelWeights::context_size() const { return impl_->context_size; }

std::expected<ModelWeights, std::string> ModelWeights::load(Variant variant, const GgufContent& content,
                                                           std::FILE* file, const Options& options) {
  // Made before the library calls below, so that message() can give the library's own reason for a
  // failure.
  LibraryErrors errors;
  const char* wanted = variant_architecture(variant);
  const auto found = content.architecture();
  if (!found) return std::unexpected(std::string("the file names no architecture, expected ") + wanted);
  if (*found != wanted) {
    return std::unexpected("the file's architecture is " + *found + ", expected " + wanted);
  }
  if (auto fault = content.vocabulary_fault()) return std::unexpected(*fault);
  // The reader of the metadata has moved the stream, and the loader starts from the current
  // position. The GGUF data must therefore begin at byte 0 of the file.
  if (std::fseek(file, 0, SEEK_SET) != 0) return std::unexpected(std::strerror(errno));

  llama_model_params model_params = llama_model_default_params();
  model_params.n_gpu_layers = 0;
  // Read into memory rather than mapped: a model file replaced on disk while loaded must not
  // pull pages out from under the running model.
  model_params.use_mmap = false;
  // Returning true lets the load go on. Setting a callback also replaces the library's default
  // one, which logs progress dots.
  model_params.progress_callback = [](float, void*) { return true; };
  auto impl = std::make_unique<Impl>();
  impl->variant = variant;
  impl->model.reset(llama_model_load_from_file_ptr(file, model_params));
  if (!impl->model) return std::unexpected(errors.message("the model could not be built"));

  const int32_t trained = llama_model_n_ctx_train(impl->model.get());
  llama_context_params context_params = llama_context_default_params();
  // The smaller of the requested and the trained length: 4096 asked of a model trained on 2048
  // gives 2048. A model that states no length gets the requested one.
  context_params.n_ctx = trained > 0 ? std::min<uint32_t>(options.context, trained) : options.context;
  context_params.n_batch = context_params.n_ctx;  // the whole prompt in one pass
  // forward puts every token into sequence 0, so one is enough.
  context_params.n_seq_max = 1;
  // The library keeps separate counts for single-token passes and for longer batches; both get the
  // same one.
  context_params.n_threads = options.threads;
  context_params.n_threads_batch = options.threads;
  context_params.no_perf = true;
  impl->context.reset(llama_init_from_model(impl->model.get(), context_params));
  if (!impl->context) return std::unexpected(errors.message("the model's context could not be made"));

  impl->vocab = static_cast<std::uint32_t>(llama_vocab_n_tokens(llama_model_get_vocab(impl->model.get())));
  // A pass longer than the batch size aborts inside the library: the batch bounds it too.
  impl->context_size = std::min(llama_n_ctx(impl->context.get()), llama_n_batch(impl->context.get()));
  return ModelWeights(std::move(impl));
}

std::expected<TokenTensor, std::string> ModelWeights::token_tensor(std::span<const std::uint32_t> ids) const {
  if (ids.empty()) return std::unexpected("no token ids");
  TokenTensor tensor;
  tensor.ids_.reserve(ids.size());
  for (std::uint32_t id : ids) {
    // With a vocabulary of 32000, id 31999 passes and 32000 is refused. forward does not check ids
    // again, so a tensor belongs with the model that made it. The bound also keeps the cast to a
    // signed id lossless.
    if (id >= impl_->vocab) {
      return std::unexpected("token id " + std::to_string(id) + " outside the vocabulary of " +
                             std::to_string(impl_->vocab) + " tokens");
    }
    tensor.ids_.push_back(static_cast<std::int32_t>(id));
  }
  return tensor;
}

// The position is that of the first token in the whole text: after a prompt of 12 tokens at 0, the
// next token goes in at 12.
std::expected<Logits, std::string> ModelWeights::forward(const TokenTensor& ids, std::uint32_t position) {
  Impl& m = *impl_;
  if (ids.size() == 0) return std::unexpected("no token ids");
  // The sum is taken in 64 bits so that it cannot wrap. In a context of 2048, 100 tokens from 1948
  // just fit; from 1949 they are refused.
  if (static_cast<uint64_t>(position) + ids.size() > m.context_size) {
    return std::unexpected(std::to_string(ids.size()) + " tokens from position " + std::to_string(position) +
                           " exceed the context of " + std::to_string(m.context_size) + " positions");
  }

  LibraryErrors errors;
  // Position 0 starts a new text, and what an earlier one left in memory would otherwise still
  // count. At any other position that memory is what the pass builds on.
  if (position == 0) llama_memory_clear(llama_get_memory(m.context.get()), true);

  const std::size_t n = ids.size();
  m.tokens = ids.ids_;
  m.positions.resize(n);
  for (std::size_t i = 0; i < n; ++i) m.positions[i] = static_cast<llama_pos>(position + i);
  m.seq_counts.assign(n, 1);
  m.seq_ids.assign(n, 0);
  m.seq_id_ptrs.resize(n);
  // Taken anew in each pass, after the assign above, which may have moved the array.
  for (std::size_t i = 0; i < n; ++i) m.seq_id_ptrs[i] = &m.seq_ids[i];
  m.wants_logits.assign(n, 0);
  // Only the last token's logits are asked for, as they predict what follows. The empty case has
  // returned already, so back() exists.
  m.wants_logits.back() = 1;

  // The batch only borrows the arrays in Impl, so it is not to be freed with llama_batch_free.
  llama_batch batch{};
  batch.n_tokens = static_cast<int32_t>(n);
  batch.token = m.tokens.data();
  batch.pos = m.positions.data();
  batch.n_seq_id = m.seq_counts.data();
  batch.seq_id = m.seq_id_ptrs.data();
  batch.logits = m.wants_logits.data();
  const int32_t status = llama_decode(m.context.get(), batch);
  if (status != 0) return std::unexpected(errors.message("decoding failed with status " + std::to_string(status)));

  // Index -1 is the last output, here the only one.
  const float* logits = llama_get_logits_ith(m.context.get(), -1);
  if (logits == nullptr) return std::unexpected(errors.message("the pass gave no logits"));
  // The values stay in the context's own buffer, which the next pass overwrites, so they must be
  // used before then.
  return Logits(logits, m.vocab);
}

}  // namespace voxalune::llm
