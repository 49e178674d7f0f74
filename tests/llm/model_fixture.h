/*
 * Writes a generated model and its tokenizer file into a test's temporary folder and hands back
 * their paths with the vocabulary, so that tests can name tokens by text.
 */
#pragma once
// Synthetic chat models written into a temporary folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "model_gen.h"
#include "support/temp_dir.h"

namespace voxalune::llm::testing {

using voxalune::testing::TempDir;

struct ModelFiles {
  std::filesystem::path model;
  std::filesystem::path tokenizer;
  fixtures::GeneratedVocab vocab;

  // Scans for the first token spelled as given or in byte-level form. An unknown token fails the
  // test but returns 0, so the caller runs on.
  std::uint32_t id(const std::string& raw) const {
    for (std::uint32_t i = 0; i < vocab.tokens.size(); ++i)
      if (vocab.tokens[i] == raw || vocab.tokens[i] == fixtures::byte_level(raw)) return i;
    ADD_FAILURE() << "no token " << raw;
    return 0;
  }
};

// If writing fails, the test is marked failed and the vocabulary stays empty.
inline ModelFiles make_model(const TempDir& dir, const std::string& name, const fixtures::ModelRecipe& recipe) {
  ModelFiles files{dir.path() / (name + ".gguf"), dir.path() / (name + ".tokenizer.json"), {}};
  auto written = fixtures::write_model(recipe, files.model, files.tokenizer);
  EXPECT_TRUE(written.has_value()) << written.error();
  if (written) files.vocab = std::move(*written);
  return files;
}

inline fixtures::ModelRecipe scripted(std::string architecture, std::vector<std::string> script) {
  fixtures::ModelRecipe recipe;
  recipe.architecture = std::move(architecture);
  recipe.script = std::move(script);
  return recipe;
}

}  // namespace voxalune::llm::testing
