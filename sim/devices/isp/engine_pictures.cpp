// The engine's pictures: the outputs of a job that read a raw frame, written from the reference
// pipeline (engine_model.h says which outputs and how their planes lie).
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <variant>

#include "sim/devices/isp/engine_model.h"
#include "sim/devices/isp/memory_input.h"
#include "sim/devices/isp/reference_pipeline.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;

constexpr uint32_t kFrameInputBytes = 36;
// The sections of the memory inputs (sources 5-11), whose read channels carry raw frames.
constexpr uint32_t kFirstRawSection = 11, kLastRawSection = 17;
constexpr uint32_t kPlanar = 1u << 1;  // in a scaler's word 0

struct ScalerPlanes {
  uint32_t luma, chroma;
};
constexpr ScalerPlanes kScalerPlanes[2] = {{183, 184}, {189, 190}};

/// The scaler whose plane `dma` is, and whether it is the luma plane.
std::optional<std::pair<unsigned, bool>> PlaneOf(uint32_t dma) {
  for (unsigned s = 0; s < std::size(kScalerPlanes); ++s) {
    if (dma == kScalerPlanes[s].luma || dma == kScalerPlanes[s].chroma) {
      return std::pair{s, dma == kScalerPlanes[s].luma};
    }
  }
  return std::nullopt;
}

/// Lays samples out in one row of a plane, at the channel's depth.
class RowWriter {
 public:
  RowWriter(std::span<uint8_t> buffer, uint32_t format)
      : buffer_(buffer), bits_(IspEngineModel::BitsPerPixel(format)) {
    wide_ = bits_ > 8;
  }
  /// Writes sample n (counting samples from the row's start) at byte `row`.
  void Put(uint64_t row, uint64_t n, double value, uint64_t row_bytes) const {
    if (!wide_) {
      if (n < row_bytes && row + n < buffer_.size()) {
        buffer_[row + n] = ReferencePipeline::ToByte(value);
      }
      return;
    }
    const uint64_t at = row + 2 * n;
    if (2 * n + 2 > row_bytes || at + 2 > buffer_.size()) {
      return;
    }
    const double full = std::clamp(std::floor(value + 0.5), 0.0, 65535.0);
    const auto word = static_cast<uint16_t>(static_cast<uint32_t>(full) >> (16 - bits_));
    std::memcpy(buffer_.data() + at, &word, sizeof word);
  }

 private:
  std::span<uint8_t> buffer_;
  uint32_t bits_;
  bool wide_;
};

void WriteLuma(const YccPicture& picture, const IspEngineModel::Channel& channel,
               std::span<uint8_t> buffer) {
  const RowWriter writer(buffer, channel.format);
  const uint32_t rows = std::min(picture.height, channel.height);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      writer.Put(uint64_t{y} * channel.stride, x, picture.At(0, x, y), channel.stride);
    }
  }
}

// The mean of plane k over the block of w x h pixels at (x, y), cut to the picture.
double BlockMean(const YccPicture& picture, unsigned k, uint32_t x, uint32_t y, uint32_t w,
                 uint32_t h) {
  double sum = 0;
  unsigned count = 0;
  for (uint32_t yy = y; yy < std::min(y + h, picture.height); ++yy) {
    for (uint32_t xx = x; xx < std::min(x + w, picture.width); ++xx) {
      sum += picture.At(k, xx, yy);
      ++count;
    }
  }
  return count == 0 ? 0 : sum / count;
}

void WriteChroma(const YccPicture& picture, const IspEngineModel::Channel& channel, bool planar,
                 std::span<uint8_t> buffer) {
  const RowWriter writer(buffer, channel.format);
  const uint32_t lines = channel.halved ? 2 : 1;  // picture lines a chroma row covers
  const uint32_t rows = std::min(channel.height / lines, (picture.height + lines - 1) / lines);
  const uint32_t pairs = (picture.width + 1) / 2;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t i = 0; i < pairs; ++i) {
      const double cb = BlockMean(picture, 1, 2 * i, r * lines, 2, lines);
      const double cr = BlockMean(picture, 2, 2 * i, r * lines, 2, lines);
      if (planar) {
        const uint64_t half = channel.stride / 2;
        writer.Put(r * half, i, cb, half);
        writer.Put(uint64_t{rows} * half + r * half, i, cr, half);
      } else {
        writer.Put(uint64_t{r} * channel.stride, 2 * i, cb, channel.stride);
        writer.Put(uint64_t{r} * channel.stride, 2 * i + 1, cr, channel.stride);
      }
    }
  }
}

}  // namespace

void IspEngineModel::WritePictures(Job& job) {
  std::optional<MemoryFrame> raw;
  for (const Channel& channel : job.channels) {
    const bank::Registers* set = channel.input ? FindSet(channel.dma) : nullptr;
    if (set == nullptr || set->bytes != kFrameInputBytes || set->section < kFirstRawSection ||
        set->section > kLastRawSection) {
      continue;
    }
    auto frame = ReadMemoryFrame(port_, job.bank, set->start);
    if (auto* read = std::get_if<MemoryFrame>(&frame)) {
      raw = std::move(*read);
      break;
    }
  }
  if (!raw) {
    return;
  }
  const PipelineBank view{
      .peek = [&](uint32_t offset) { return port_.Peek(job.bank, offset); },
      .table = [&](uint32_t table, uint32_t copy) { return port_.Table(job.bank, table, copy); },
  };
  for (unsigned scaler = 0; scaler < std::size(kScalerPlanes); ++scaler) {
    Channel* luma = nullptr;
    Channel* chroma = nullptr;
    for (Channel& channel : job.channels) {
      const auto plane = PlaneOf(channel.dma);
      if (channel.input || !plane || plane->first != scaler || channel.stride == 0) {
        continue;
      }
      (plane->second ? luma : chroma) = &channel;
    }
    if (luma == nullptr && chroma == nullptr) {
      continue;
    }
    const Channel& sized = luma != nullptr ? *luma : *chroma;
    const ReferencePipeline pipeline(view, scaler);
    const YccPicture picture = pipeline.Run(*raw, sized.width, sized.height);
    job.stages = pipeline.Describe();
    clock_.Trace("isp", "engine job {}: a {} x {} picture of a {} x {} frame by scaler {}: {}",
                 job.number, picture.width, picture.height, raw->width, raw->height, scaler,
                 job.stages);
    if (luma != nullptr) {
      WriteLuma(picture, *luma, port_.HostMemory(luma->address, luma->bytes));
      luma->picture = true;
    }
    if (chroma != nullptr) {
      const bool planar =
          (port_.Peek(job.bank, ReferencePipeline::kScalerBases[scaler]) & kPlanar) != 0;
      WriteChroma(picture, *chroma, planar, port_.HostMemory(chroma->address, chroma->bytes));
      chroma->picture = true;
    }
  }
}

}  // namespace sim
