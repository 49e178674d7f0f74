/*
 * Reads PCM or float WAV files into interleaved float samples and writes mono 16-bit ones. Reading
 * loads the whole file and walks its chunks: the format chunk sets how the data chunk is decoded,
 * so it has to come first. Writing builds the complete file in memory before opening the target.
 * Multi-byte values are assembled byte by byte in little-endian order, whatever the byte order of
 * the host.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace voxalune::audio {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint32_t u32(const unsigned char* p) {
  // Each byte is widened to unsigned first, because shifting a promoted int by 24 could run into
  // its sign bit.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Expects a format and width that read_wav has accepted: any float width other than 32 is read as
// 64, and any integer width not listed as 32. Integer samples land in the range from -1.0 up to
// just below 1.0.
float decode(const unsigned char* p, std::uint16_t format, std::uint16_t bits) {
  if (format == kFormatFloat) {
    if (bits == 32) {
      std::uint32_t raw = u32(p);
      float value;
      std::memcpy(&value, &raw, sizeof value);
      return value;
    }
    std::uint64_t raw = std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32;
    double value;
    std::memcpy(&value, &raw, sizeof value);
    return static_cast<float>(value);
  }
  switch (bits) {
    // 8-bit WAV samples are unsigned around 128: 0 gives -1.0, 128 gives 0.0 and 255 gives about
    // 0.992.
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(u16(p)) / 32768.0f;
    case 24: {
      // The three bytes go into the top of the word so that the sample's sign bit becomes the
      // word's; the shift back then extends it. Bytes FF FF FF become -1, not 16777215.
      std::int32_t v = static_cast<std::int32_t>(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
      return static_cast<float>(v >> 8) / 8388608.0f;
    }
    // Divides in double because a float cannot hold every 32-bit integer exactly; rounding happens
    // once, at the end.
    default: return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(p))) / 2147483648.0);
  }
}

}  // namespace

std::expected<WavAudio, std::string> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("Cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return std::unexpected(path.string() + " is not a WAV file");

  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  bool have_format = false;
  for (std::size_t at = 12; at + 8 <= size;) {
    const unsigned char* chunk = data + at;
    const std::size_t length = u32(chunk + 4);
    const std::size_t body = at + 8;
    // A declared length beyond the end of the file is cut to the bytes present, so a truncated
    // recording still yields its samples.
    const std::size_t available = std::min(length, size - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (available < 16) return std::unexpected(path.string() + ": format chunk too short");
      format = u16(data + body);
      channels = u16(data + body + 2);
      rate = u32(data + body + 4);
      bits = u16(data + body + 14);
      // The extensible format keeps the real format code in the first two bytes of its subformat
      // field, at offset 24, hence the 26 bytes needed.
      if (format == kFormatExtensible && available >= 26) format = u16(data + body + 24);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return std::unexpected(path.string() + ": data before the format chunk");
      const bool integer = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool floating = format == kFormatFloat && (bits == 32 || bits == 64);
      if (!integer && !floating) return std::unexpected(path.string() + ": not PCM or float samples");
      // A zero channel count would also make the frame division below divide by zero.
      if (channels == 0 || rate == 0) return std::unexpected(path.string() + ": no channels or no sample rate");
      const std::size_t width = bits / 8;
      // Only whole frames count: 7 bytes of 16-bit stereo make one frame, and the last 3 bytes are
      // ignored.
      const std::size_t frames = available / (width * channels);
      WavAudio audio{rate, channels, {}};
      audio.samples.reserve(frames * channels);
      for (std::size_t i = 0; i < frames * channels; ++i) audio.samples.push_back(decode(data + body + i * width, format, bits));
      return audio;
    }
    // Chunks are padded to an even size: a 5-byte body at offset 20 puts the next chunk at 26.
    // Unknown chunks are skipped this way too.
    at = body + length + (length & 1);
  }
  return std::unexpected(path.string() + ": no audio data");
}

std::expected<void, std::string> write_wav_mono16(const std::filesystem::path& path, std::span<const float> samples,
                                                  std::uint32_t rate) {
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte header, so it is the 44 header bytes less 8, plus the
  // data.
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, kFormatPcm);
  put_u16(out, 1);
  put_u32(out, rate);
  // Bytes per second for one channel of two bytes: 16000 Hz gives 32000.
  put_u32(out, rate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_bytes);
  for (float sample : samples) {
    // The inverse of reading (value / 32768), so 16-bit audio survives a round trip unchanged.
    float clipped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
    // Full scale 1.0 scales to 32768, one more than 16 bits can hold, and is lowered to 32767;
    // -1.0 fits exactly as -32768.
    long value = std::clamp(std::lround(clipped * 32768.0f), -32768L, 32767L);
    put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return std::unexpected("Cannot write " + path.string());
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) return std::unexpected("Cannot write " + path.string());
  return {};
}

}  // namespace voxalune::audio
