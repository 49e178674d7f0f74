// gguf-model-gen: writes a synthetic chat model and its tokenizer.json.
//   gguf-model-gen --arch llama|qwen2 --model OUT.gguf --tokenizer OUT.json
//                  [--dims tiny|smollm2-135m] [--f32] [--seed N] [--script '["Hi", "<|im_end|>"]']
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "model_gen.h"

// Turns the command line into a ModelRecipe and hands it to write_model, which produces both
// output files. Options are first collected in local variables and copied into the recipe after
// the loop, so they can come in any order. Exit status 2 means bad arguments, 1 a failed
// generation.
int main(int argc, char** argv) {
  using voxalune::fixtures::ModelRecipe;
  ModelRecipe recipe;
  std::string arch = "llama", model, tokenizer, dims = "tiny", script;
  bool f32 = false;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Steps i onto the option's value, so the loop resumes behind it.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--arch") arch = value();
    else if (arg == "--model") model = value();
    else if (arg == "--tokenizer") tokenizer = value();
    else if (arg == "--dims") dims = value();
    else if (arg == "--seed") seed = std::stoull(value());
    else if (arg == "--script") script = value();
    else if (arg == "--f32") f32 = true;
    else {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }
  if (model.empty() || tokenizer.empty() || (dims != "tiny" && dims != "smollm2-135m")) {
    std::cerr << "usage: gguf-model-gen --arch llama|qwen2 --model OUT.gguf --tokenizer OUT.json"
                 " [--dims tiny|smollm2-135m] [--f32] [--seed N] [--script JSON-ARRAY]\n";
    return 2;
  }
  // The preset replaces the whole recipe, so it must come before the assignments below, which
  // override its architecture, seed and q8_0.
  if (dims == "smollm2-135m") recipe = voxalune::fixtures::smollm2_135m_recipe();
  recipe.architecture = arch;
  recipe.seed = seed;
  recipe.q8_0 = !f32;
  if (!script.empty()) {
    // With exceptions off, malformed text gives a discarded value, which is_array() rejects too.
    auto parsed = nlohmann::json::parse(script, nullptr, false);
    if (!parsed.is_array()) {
      std::cerr << "--script must be a JSON array of strings\n";
      return 2;
    }
    for (auto& entry : parsed) recipe.script.push_back(entry.get<std::string>());
    // write_model refuses a script with tied embeddings, and the smollm2-135m preset ties them.
    recipe.tied_output = false;
  }
  auto written = voxalune::fixtures::write_model(recipe, model, tokenizer);
  if (!written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  return 0;
}
