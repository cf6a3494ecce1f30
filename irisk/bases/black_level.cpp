#include "irisk/bases/black_level.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/image_sensor_records.h"
#include "vrm/bsp/processor.h"

namespace irisk {
namespace {

constexpr int32_t kSensorBits = 11;  // the measured black levels' own scale
constexpr int64_t kWhiteRange = 0xDEFF00;
constexpr float kFullScale = 65535.0f;

}  // namespace

int32_t BlackLevelMean(int64_t sum, uint32_t n, float scale) {
  if (n == 0) {
    return 0;
  }
  const int64_t fixed = sum * 256 / static_cast<int64_t>(n);
  return base::SaturatingCast<int32_t>(std::round(scale * static_cast<float>(fixed) / 256.0f));
}

int32_t BlackLevelTo16(int32_t value, uint32_t bits) {
  const int32_t shift = kSensorBits - static_cast<int32_t>(std::min<uint32_t>(bits, 32));
  // In 64 bits, so that no shift of a measured level overflows; the result is held to 32 bits.
  const int64_t wide =
      shift >= 0 ? int64_t{value} * (int64_t{1} << shift) : int64_t{value} >> std::min(-shift, 31);
  return static_cast<int32_t>(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
}

uint16_t WhiteLevelGain(int64_t range, int64_t pedestal) {
  if (range <= pedestal) {
    return 0;
  }
  return static_cast<uint16_t>(std::min<int64_t>(kWhiteRange / (range - pedestal), 0xFFFF));
}

float LinearisationGain(uint32_t bits, uint32_t saturation, uint32_t black) {
  if (saturation <= black) {
    return kLinearisationGainMax;
  }
  const float full = std::ldexp(1.0f, static_cast<int>(std::min<uint32_t>(bits, 31)));
  return full / static_cast<float>(saturation - black);
}

void LinearisationCurve(uint16_t (&curve)[kLinearisationPoints], uint32_t black16, float gain) {
  for (unsigned k = 0; k < kLinearisationPoints; ++k) {
    const int64_t above = std::max<int64_t>(int64_t{256} * k - int64_t{black16}, 0);
    curve[k] =
        base::SaturatingCast<uint16_t>(std::min(gain * static_cast<float>(above), kFullScale));
  }
}

void GenerateRangeExpansionCurve(unsigned int* out, unsigned int n, unsigned int offset,
                                 float gain) {
  if (out == nullptr || n == 0) {
    return;
  }
  const int64_t step = base::DivideOrZero(int64_t{65536}, int64_t{n} - 1);
  for (unsigned int i = 0; i < n; ++i) {
    // Signed: an input below the offset gives 0, not a wrapped difference.
    const int64_t above = std::max<int64_t>(int64_t{i} * step - int64_t{offset}, 0);
    out[i] =
        base::SaturatingCast<unsigned int>(std::min(static_cast<float>(above) * gain, kFullScale));
  }
}

double CalibratedCentre(double centre, double s, uint32_t calibrationOffset, uint32_t currentOffset,
                        uint32_t binning) {
  const double moved = (centre + s * calibrationOffset - s * currentOffset) / s;
  return binning == 1 ? moved / 2 : binning == 2 ? moved / 4 : moved;
}

uint32_t DefectTableBin(uint32_t* entries, uint32_t count) {
  if (entries == nullptr) {
    return 0;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = entries[i];
    const uint32_t binned = (((e >> 14) & 0x3FF) << 13) | ((e >> 1) & 0xFFF);
    // Entries are rewritten in place: the write position never passes the read position.
    if (std::find(entries, entries + kept, binned) == entries + kept) {
      entries[kept++] = binned;
    }
  }
  auto less = [](uint32_t a, uint32_t b) {
    auto key = [](uint32_t e) { return (((e >> 13) & 0x7FF) << 16) | (e & 0x1FFF); };
    return key(a) < key(b);
  };
  std::make_heap(entries, entries + kept, less);
  std::sort_heap(entries, entries + kept, less);
  return kept;
}

void DefectTableForSifBinning(sCImageSensorStaticDefecTableInfo* table) {
  if (table == nullptr || table->table == nullptr || table->count == 0) {
    return;
  }
  auto* entries = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(table->table));
  const uint32_t count = std::min<uint32_t>(table->count, table->bytes / 4);
  table->count = DefectTableBin(entries, count);
  table->bytes = table->count * 4;
  vrm::WriteBackDataCacheRange(entries, table->bytes);
}

}  // namespace irisk
