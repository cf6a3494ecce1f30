#include "sim/host/audio/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>

#include "sim/core/error.h"

namespace sim {
namespace {

using SoundFile = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

struct Encoding {
  int format;
  uint32_t sample_bytes;
};
constexpr Encoding kEncodings[] = {
    {SF_FORMAT_PCM_16, 2}, {SF_FORMAT_PCM_24, 3}, {SF_FORMAT_PCM_32, 4}};

/// The little-endian containers, whose data can be taken as it stands.
constexpr int kContainers[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64};

/// Beyond this, a plain WAV file's 32-bit lengths will not do.
constexpr size_t kLargestWav = 0xFFFF'0000;

}  // namespace

PcmSound ReadWav(const std::string& path) {
  SF_INFO info{};
  const SoundFile file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  if (!file) {
    Fail("cannot read {} as a WAV file: {}", path, sf_strerror(nullptr));
  }
  const auto* encoding =
      std::ranges::find(kEncodings, info.format & SF_FORMAT_SUBMASK, &Encoding::format);
  if (std::ranges::count(kContainers, info.format & SF_FORMAT_TYPEMASK) == 0 ||
      encoding == std::end(kEncodings) ||
      sf_command(file.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0)) {
    Fail("{} is not a WAV file of 16, 24 or 32-bit PCM", path);
  }
  PcmSound sound{static_cast<uint32_t>(info.samplerate),
                 static_cast<uint32_t>(info.channels),
                 encoding->sample_bytes,
                 {}};
  // In blocks, since a file that was written to a pipe does not know its own length.
  constexpr size_t kBlockFrames = 16384;
  std::vector<uint8_t> block(kBlockFrames * sound.frame_bytes());
  while (const sf_count_t count = sf_read_raw(file.get(), block.data(), std::ssize(block))) {
    sound.bytes.insert(sound.bytes.end(), block.begin(), block.begin() + count);
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    Fail("cannot read {}: {}", path, sf_strerror(file.get()));
  }
  sound.bytes.resize(std::min<size_t>(sound.frames(), info.frames) * sound.frame_bytes());
  return sound;
}

void WriteWav(OutputFile& file, const std::string& path, const PcmSound& sound) {
  SF_INFO info{};
  info.samplerate = sound.frames_per_second;
  info.channels = sound.channels;
  info.format = (sound.bytes.size() > kLargestWav ? SF_FORMAT_RF64 : SF_FORMAT_WAV) |
                std::ranges::find(kEncodings, sound.sample_bytes, &Encoding::sample_bytes)->format;
  SoundFile writer(sf_open_fd(file.descriptor(), SFM_WRITE, &info, /*close_desc=*/SF_FALSE),
                   sf_close);
  if (!writer || sf_write_raw(writer.get(), sound.bytes.data(), std::ssize(sound.bytes)) !=
                     std::ssize(sound.bytes)) {
    Fail("cannot write {}: {}", path, sf_strerror(writer.get()));
  }
  if (const int error = sf_close(writer.release()); error != SF_ERR_NO_ERROR) {
    Fail("cannot write {}: {}", path, sf_error_number(error));
  }
  file.Commit();
}

}  // namespace sim
