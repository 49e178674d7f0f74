// voxalune-cli rewrite --model PATH --tokenizer PATH --arch ARCH --behavior B
// Rewrites the text on standard input with the language model, as a dictation would.
#include <iostream>
#include <map>

#include "cli/cli.h"
#include "llm/engine.h"

namespace voxalune::cli {
namespace {

int rewrite(const std::vector<std::string>& args) {
  std::map<std::string, std::string> options = {
      {"--model", ""}, {"--tokenizer", ""}, {"--arch", ""}, {"--behavior", ""}};
  std::map<std::string, bool> given;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (!options.contains(args[i]) || i + 1 >= args.size()) return kUsage;
    options[args[i]] = args[i + 1];
    given[args[i]] = true;
  }
  if (given.size() != options.size()) return kUsage;

  llm::LlmEngine engine;
  if (auto loaded = engine.load_model(options["--model"], options["--tokenizer"], options["--arch"]); !loaded) {
    std::cerr << loaded.error() << "\n";
    return 1;
  }
  auto result = engine.enhance_text(read_stdin(), options["--behavior"]);
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::cout << *result << "\n";
  return 0;
}

Registrar registrar("rewrite", "rewrite --model PATH --tokenizer PATH --arch llama|qwen2 "
                      "--behavior smart|tech|casual|creative|professional|OTHER < TEXT", rewrite);

}  // namespace
}  // namespace voxalune::cli
