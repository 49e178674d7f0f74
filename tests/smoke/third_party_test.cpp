// The pinned speech and language-model libraries link into one program over one ggml.
#include <gtest/gtest.h>

#include <llama.h>
#include <whisper.h>

#include <cstring>

TEST(ThirdParty, WhisperAndLlamaLinkAndAnswer) {
  const char* info = whisper_print_system_info();
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::strstr(info, "CPU"), nullptr) << info;

  llama_model_params params = llama_model_default_params();
  EXPECT_EQ(params.n_gpu_layers, -1) << "default params come from the linked library";
  EXPECT_TRUE(llama_supports_mmap());
}
