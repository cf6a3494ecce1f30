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

/// Lays a picture's rows into a luma plane and a chroma plane as the pipeline hands them over.
class PlaneWriter {
 public:
  using Channel = IspEngineModel::Channel;

  PlaneWriter(const Channel* luma, std::span<uint8_t> luma_buffer, const Channel* chroma,
              std::span<uint8_t> chroma_buffer)
      : luma_(luma),
        chroma_(chroma),
        luma_writer_(luma_buffer, luma != nullptr ? luma->format : 0),
        chroma_writer_(chroma_buffer, chroma != nullptr ? chroma->format : 0),
        lines_(chroma != nullptr && chroma->halved ? 2 : 1) {}

  void Row(uint32_t y, uint32_t height, const std::array<std::span<const double>, 3>& row) {
    if (luma_ != nullptr && y < luma_->height) {
      for (uint32_t x = 0; x < row[0].size(); ++x) {
        luma_writer_.Put(uint64_t{y} * luma_->stride, x, row[0][x], luma_->stride);
      }
    }
    if (chroma_ == nullptr) {
      return;
    }
    const bool first = y % lines_ == 0;
    if (first && y + 1 < height && lines_ == 2) {
      for (unsigned k = 1; k <= 2; ++k) {
        held_[k - 1].assign(row[k].begin(), row[k].end());
      }
      return;
    }
    WriteChroma(y / lines_, height, first ? nullptr : &held_, row);
  }

 private:
  // Chroma row r: each pair of columns, over the held line (when there is one) and this one.
  void WriteChroma(uint32_t r, uint32_t height, const std::array<std::vector<double>, 2>* held,
                   const std::array<std::span<const double>, 3>& row) {
    const uint32_t rows = std::min(chroma_->height / lines_, (height + lines_ - 1) / lines_);
    if (r >= rows) {
      return;
    }
    const uint32_t width = static_cast<uint32_t>(row[1].size());
    for (uint32_t i = 0; i < (width + 1) / 2; ++i) {
      const uint32_t end = std::min(2 * i + 2, width);
      std::array<double, 2> mean{};
      for (unsigned k = 0; k < 2; ++k) {
        double sum = 0;
        unsigned count = 0;
        if (held != nullptr) {
          for (uint32_t x = 2 * i; x < end; ++x, ++count) {
            sum += (*held)[k][x];
          }
        }
        for (uint32_t x = 2 * i; x < end; ++x, ++count) {
          sum += row[k + 1][x];
        }
        mean[k] = sum / count;
      }
      const uint64_t stride = chroma_->stride;
      chroma_writer_.Put(r * stride, 2 * i, mean[0], stride);
      chroma_writer_.Put(r * stride, 2 * i + 1, mean[1], stride);
    }
  }

  const Channel* luma_;
  const Channel* chroma_;
  RowWriter luma_writer_, chroma_writer_;
  uint32_t lines_;                           // picture lines in a chroma row
  std::array<std::vector<double>, 2> held_;  // Cb and Cr of the first line of a pair
};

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
      .memory = [&](uint64_t address, uint64_t bytes) -> std::span<const uint8_t> {
        return port_.HostMemory(address, bytes);
      },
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
    PlaneWriter writer(
        luma, luma != nullptr ? port_.HostMemory(luma->address, luma->bytes) : std::span<uint8_t>(),
        chroma,
        chroma != nullptr ? port_.HostMemory(chroma->address, chroma->bytes)
                          : std::span<uint8_t>());
    pipeline.Run(*raw, sized.width, sized.height,
                 [&](uint32_t y, const std::array<std::span<const double>, 3>& row) {
                   writer.Row(y, sized.height, row);
                 });
    // After the run, which settles whether the shading's table covered the frame.
    job.stages = pipeline.Describe();
    clock_.Trace("isp", "engine job {}: a {} x {} picture of a {} x {} frame by scaler {}: {}",
                 job.number, sized.width, sized.height, raw->width, raw->height, scaler,
                 job.stages);
    for (Channel* channel : {luma, chroma}) {
      if (channel != nullptr) {
        channel->picture = true;
      }
    }
  }
}

}  // namespace sim
