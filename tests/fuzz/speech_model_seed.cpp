// Writes the smallest model the speech model check accepts (one wide, one layer each): a seed
// that takes the speech-model fuzz target past the header, through the vocabulary and tensors.
#include <iostream>

#include "model_gen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_speech_model_seed OUT\n";
    return 2;
  }
  voxalune::tools::WhisperModelSpec recipe;
  recipe.n_state = 1;
  recipe.n_head = 1;
  if (auto written = voxalune::tools::write_whisper_model(argv[1], recipe); !written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  return 0;
}
