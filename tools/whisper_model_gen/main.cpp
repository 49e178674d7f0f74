// whisper_model_gen [--preset test|tiny|base] [--multilingual] [--ftype f32|f16|q8_0] [--seed N] OUT
// Writes a synthetic ggml Whisper model with deterministic random weights.
#include <cstdlib>
#include <iostream>
#include <string>

#include "model_gen.h"

int main(int argc, char** argv) {
  std::string preset = "test", ftype = "f16", out;
  bool multilingual = false, bad = false;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that lacks its value fails the i + 1 test and falls through to the last branch,
    // because a name starting with "--" is not taken as OUT. A second plain argument ends there
    // too.
    if (arg == "--preset" && i + 1 < argc) preset = argv[++i];
    else if (arg == "--ftype" && i + 1 < argc) ftype = argv[++i];
    else if (arg == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--multilingual") multilingual = true;
    else if (out.empty() && !arg.starts_with("--")) out = arg;
    else bad = true;
  }
  auto recipe = voxalune::tools::whisper_preset(preset, multilingual);
  // Mistakes are collected and reported together. The test of recipe has to come before it is
  // dereferenced below, since an unknown preset gives no value.
  if (bad || out.empty() || !recipe || (ftype != "f32" && ftype != "f16" && ftype != "q8_0")) {
    std::cerr << "usage: whisper_model_gen [--preset test|tiny|base] [--multilingual] [--ftype f32|f16|q8_0] "
                 "[--seed N] OUT\n";
    return 2;
  }
  // ftype is already known to be one of three strings, so the last case can only be q8_0.
  recipe->ftype = ftype == "f32" ? 0 : ftype == "f16" ? 1 : 7;
  recipe->seed = seed;
  if (auto written = voxalune::tools::write_whisper_model(out, *recipe); !written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  return 0;
}
