#pragma once
// The bytes of a small synthetic speech model that the engine loads, made once per test program.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "whisper_model_gen/model_gen.h"

namespace voxalune::testing {

inline const std::string& speech_model_bytes() {
  static const std::string bytes = [] {
    TempDir dir("voxalune-speech-fixture");
    auto recipe = tools::whisper_preset("test", false);
    EXPECT_TRUE(recipe.has_value());
    auto written = tools::write_whisper_model(dir.path() / "model.bin", *recipe);
    EXPECT_TRUE(written.has_value()) << written.error();
    return read_file(dir.path() / "model.bin");
  }();
  return bytes;
}

}  // namespace voxalune::testing
