// The pinned speech and language-model libraries link into one program over one ggml.
#include <gtest/gtest.h>

#include <llama.h>
#include <whisper.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex lines_mutex;
std::vector<std::string> lines;

void collect(ggml_log_level, const char* text, void*) {
  std::lock_guard lock(lines_mutex);
  lines.emplace_back(text);
}

TEST(ThirdParty, WhisperAndLlamaShareOneGgml) {
  const char* info = whisper_print_system_info();
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::strstr(info, "CPU"), nullptr) << info;

  // whisper_log_set also sets ggml's logger. A GGUF file that cannot be opened is reported by
  // ggml's own reader, which llama calls: the report reaches the logger whisper set only when
  // llama's ggml is whisper's ggml (a second copy would keep its own default logger).
  whisper_log_set(collect, nullptr);
  llama_model* model = llama_model_load_from_file("/nonexistent/voxalune/model.gguf", llama_model_default_params());
  whisper_log_set(nullptr, nullptr);
  EXPECT_EQ(model, nullptr);
  bool from_ggml = false;
  for (const auto& line : lines) from_ggml = from_ggml || line.find("gguf_init_from_file") != std::string::npos;
  EXPECT_TRUE(from_ggml) << "ggml's GGUF reader did not report through the shared logger";
}

}  // namespace
