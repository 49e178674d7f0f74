#pragma once
// A microphone for tests on the real ALSA path: an ALSA configuration whose default PCM is
// the file plugin reading a raw file, selected through ALSA_CONFIG_PATH. The file plugin
// delivers as fast as it is read and repeats its last chunk past the end of the file.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace voxalune::test {

using voxalune::testing::TempDir;

template <typename T>
inline void write_raw(const std::filesystem::path& path, const std::vector<T>& samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(T)));
}

template <typename T>
inline std::vector<T> read_raw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<T> samples(bytes.size() / sizeof(T));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
  return samples;
}

// Writes the configuration and points ALSA_CONFIG_PATH at it (for this process and its children).
inline void use_alsa_config(const std::filesystem::path& path, const std::string& definitions) {
  std::ofstream out(path, std::ios::trunc);
  out << "</usr/share/alsa/alsa.conf>\n" << definitions;
  out.close();
  ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

// The default device records 16-bit mono at 16 kHz from `raw`; the plug in front of it
// offers every rate and channel count, so the recorder opens it at 16 kHz mono.
inline void use_mono_microphone(const TempDir& dir, const std::filesystem::path& raw) {
  use_alsa_config(dir / "alsa.conf",
                  "pcm.micfile { type file slave { pcm \"null\" } file \"/dev/null\" infile \"" + raw.string() +
                      "\" format \"raw\" }\n"
                      "pcm.!default { type plug slave { pcm \"micfile\" format S16_LE rate 16000 channels 1 } "
                      "hint { show on description \"Test microphone\" } }\n");
}

// The default device offers two interleaved 32-bit float channels and nothing else (its
// default configuration: 48 kHz), read from `raw`.
inline void use_stereo_microphone(const TempDir& dir, const std::filesystem::path& raw) {
  use_alsa_config(dir / "alsa.conf",
                  "pcm.stereo_sink { type multi slaves.a { pcm \"null\" channels 2 } "
                  "bindings { 0 { slave a channel 0 } 1 { slave a channel 1 } } }\n"
                  "pcm.!default { type file slave { pcm \"stereo_sink\" } file \"/dev/null\" infile \"" +
                      raw.string() + "\" format \"raw\" hint { show on description \"Test microphone\" } }\n");
}

// No card behind the default PCM: there is no default input device.
inline void use_no_microphone(const TempDir& dir, const std::filesystem::path& raw) {
  use_alsa_config(dir / "alsa.conf",
                  "pcm.micfile { type file slave { pcm \"null\" } file \"/dev/null\" infile \"" + raw.string() +
                      "\" format \"raw\" hint { show on description \"Test microphone\" } }\n"
                      "pcm.!default { type hw card 97 }\n");
}

// Waits (with a generous limit against hangs, not as a measurement) until `done` holds.
template <typename Done>
inline bool wait_until(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// jfk.mp3 of the whisper.cpp tree, decoded by ffmpeg into raw samples.
inline bool decode_jfk(const std::filesystem::path& out, const std::string& format, int channels, int rate) {
  std::string command = "ffmpeg -nostdin -loglevel error -y -i '" VOXALUNE_WHISPER_TREE "/samples/jfk.mp3' -f " +
                        format + " -ac " + std::to_string(channels) + " -ar " + std::to_string(rate) + " '" +
                        out.string() + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace voxalune::test
