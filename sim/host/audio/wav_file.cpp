#include "sim/host/audio/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "base/layout.h"
#include "sim/core/error.h"

namespace sim {
namespace {

using SoundFile = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

struct Encoding {
  int format;
  uint32_t sample_bytes;
  SampleKind kind;
};
constexpr Encoding kEncodings[] = {
    {SF_FORMAT_PCM_16, 2, SampleKind::kSigned}, {SF_FORMAT_PCM_24, 3, SampleKind::kSigned},
    {SF_FORMAT_PCM_32, 4, SampleKind::kSigned}, {SF_FORMAT_PCM_U8, 1, SampleKind::kUnsigned},
    {SF_FORMAT_FLOAT, 4, SampleKind::kFloat},   {SF_FORMAT_DOUBLE, 8, SampleKind::kFloat}};

/// The little-endian containers, whose data can be taken as it stands.
constexpr int kContainers[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64};

/// Beyond this, a plain WAV file's 32-bit lengths will not do.
constexpr size_t kLargestWav = 0xFFFF'0000;

// The few records of a RIFF file that say how long its sound is.
struct RiffHeader {
  char id[4];  // "RIFF", or "RF64" when the lengths lie in a ds64 chunk
  uint32_t size;
  char form[4];  // "WAVE"
};
struct ChunkHeader {
  char id[4];
  uint32_t size;  // of what follows, without the pad byte of an odd size
};
struct Ds64 {
  uint64_t riff_size;
  uint64_t data_size;
  uint64_t sample_count;
};
ASSERT_SIZE(RiffHeader, 12);
ASSERT_SIZE(ChunkHeader, 8);
ASSERT_SIZE(Ds64, 24);

/// A writer that could not go back, to a pipe, leaves the length 0 or all ones.
constexpr uint32_t kUnknownLengths[] = {0, 0xFFFF'FFFF};

bool Is(const char (&id)[4], std::string_view wanted) { return std::string_view(id, 4) == wanted; }

/// How many bytes of sound the header promises: nothing where its writer did not know, or where
/// the file is not a RIFF that libsndfile has already taken.
std::optional<uint64_t> PromisedSoundBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const auto read = [&](auto& record) {
    return static_cast<bool>(file.read(reinterpret_cast<char*>(&record), sizeof record));
  };
  RiffHeader riff{};
  if (!read(riff) || !Is(riff.form, "WAVE") || !(Is(riff.id, "RIFF") || Is(riff.id, "RF64"))) {
    return std::nullopt;
  }
  std::optional<uint64_t> wide_size;  // from ds64
  ChunkHeader chunk{};
  while (read(chunk)) {
    if (Is(chunk.id, "data")) {
      if (wide_size && chunk.size == 0xFFFF'FFFF) {
        return wide_size;
      }
      return std::ranges::count(kUnknownLengths, chunk.size) != 0
                 ? std::nullopt
                 : std::optional<uint64_t>(chunk.size);
    }
    Ds64 ds64{};
    if (Is(chunk.id, "ds64") && chunk.size >= sizeof ds64 && read(ds64)) {
      wide_size = ds64.data_size;
      file.seekg(chunk.size - sizeof ds64 + chunk.size % 2, std::ios::cur);
    } else {
      file.seekg(chunk.size + chunk.size % 2, std::ios::cur);
    }
  }
  return std::nullopt;
}

}  // namespace

PcmSound ReadWav(const std::string& path, WavSamples accepted) {
  SF_INFO info{};
  const SoundFile file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  if (!file) {
    Fail("cannot read {} as a WAV file: {}", path, sf_strerror(nullptr));
  }
  const auto* encoding =
      std::ranges::find(kEncodings, info.format & SF_FORMAT_SUBMASK, &Encoding::format);
  const bool any = accepted == WavSamples::kAny;
  if (std::ranges::count(kContainers, info.format & SF_FORMAT_TYPEMASK) == 0 ||
      encoding == std::end(kEncodings) || (!any && encoding->kind != SampleKind::kSigned) ||
      sf_command(file.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0)) {
    Fail("{} is not a WAV file of {}", path,
         any ? "8 to 32-bit PCM or floating-point samples" : "16, 24 or 32-bit PCM");
  }
  PcmSound sound{static_cast<uint32_t>(info.samplerate),
                 static_cast<uint32_t>(info.channels),
                 encoding->sample_bytes,
                 {},
                 encoding->kind};
  // In blocks, since a file that was written to a pipe does not know its own length.
  constexpr size_t kBlockFrames = 16384;
  std::vector<uint8_t> block(kBlockFrames * sound.frame_bytes());
  while (const sf_count_t count = sf_read_raw(file.get(), block.data(), std::ssize(block))) {
    sound.bytes.insert(sound.bytes.end(), block.begin(), block.begin() + count);
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    Fail("cannot read {}: {}", path, sf_strerror(file.get()));
  }
  // libsndfile takes a file that was cut short as if it ended there.
  if (const std::optional<uint64_t> promised = PromisedSoundBytes(path);
      promised && sound.bytes.size() < *promised) {
    Fail("{} is cut short: its header promises {} bytes of sound, and it holds {}", path, *promised,
         sound.bytes.size());
  }
  sound.bytes.resize(std::min<size_t>(sound.frames(), info.frames) * sound.frame_bytes());
  return sound;
}

void WriteWav(OutputFile& file, const std::string& path, const PcmSound& sound) {
  SF_INFO info{};
  info.samplerate = sound.frames_per_second;
  info.channels = sound.channels;
  const auto* encoding = std::ranges::find_if(kEncodings, [&](const Encoding& each) {
    return each.sample_bytes == sound.sample_bytes && each.kind == sound.kind;
  });
  info.format =
      (sound.bytes.size() > kLargestWav ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | encoding->format;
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
