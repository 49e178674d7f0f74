// voxalune-cli beep-wav start|stop > FILE.wav: the sound as a WAV file on standard output.
#include <unistd.h>

#include <iostream>

#include "cli/cli.h"
#include "sounds/beep.h"

namespace {

int beep_wav_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return voxalune::cli::kUsage;
  auto wav = voxalune::sounds::sound_for(args[0]);
  if (!wav) return voxalune::cli::kUsage;
  if (isatty(STDOUT_FILENO)) {
    std::cerr << "beep-wav: standard output is a terminal; redirect the audio to a file\n";
    return 1;
  }
  std::cout.write(reinterpret_cast<const char*>(wav->data()), static_cast<std::streamsize>(wav->size()));
  return std::cout ? 0 : 1;
}

voxalune::cli::Registrar registrar("beep-wav", "beep-wav start|stop > FILE.wav", beep_wav_command);

}  // namespace
