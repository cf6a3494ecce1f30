// The defective-pixel correction settings of one frame.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/stats/CDPCOrvak.h"
#include "irisk/stats/lux_knob_curve.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/vrmMsg.h"

namespace irisk {
namespace {

// Turns one frame's input record into a finished settings buffer. BufferProcessor copies the
// record out of the input and hands it to DpcBufferProcessor, which takes a pool buffer, fills a
// zeroed record step by step and has SettingsPost send it. The order of steps matters: the static
// defects are listed before SetConfiguration reads their number, and the overrides go in last
// because they replace computed values. A frame that gets no buffer is dropped with a warning.
constexpr int32_t kFrameRestart = -2;  // an input frame number that starts the count again

// The settings' fixed values.
constexpr uint16_t kDynamic1Threshold = 1536;
constexpr uint16_t kDespeckle1Threshold = 3072;
constexpr uint32_t kDespeckleScale = 320;  // x 1.25, in 1/256
constexpr uint8_t kMaxEdge = 5;
constexpr uint8_t kMaxCorner = 7;
constexpr uint8_t kMaxCentre = 0;
constexpr uint32_t kControlBase = 0xC00;
constexpr uint32_t kControlWithStaticDefects = 62;
constexpr uint32_t kControlDynamicOnly = 56;
constexpr int64_t kUnity = 4096;  // of the coefficient blend

// Which white-balance ratio weighs each coefficient.
constexpr uint8_t kRatioIndex[kDpcCoefficients] = {0, 6, 1, 6, 1, 6, 0, 6, 2, 6, 2, 4, 2, 6, 2, 6,
                                                   3, 6, 3, 5, 3, 6, 3, 6, 1, 6, 0, 6, 0, 6, 1, 6};

}  // namespace

void CDPCOrvak::WhiteBalanceRatios(const uint16_t (&wb)[4], int64_t (&ratios)[kDpcRatios]) {
  const auto ratio = [](uint16_t numerator, uint16_t denominator) {
    return base::DivideOrZero<int64_t>(int64_t{numerator} * 256, denominator);
  };
  ratios[0] = ratio(wb[0], wb[1]);
  ratios[1] = ratio(wb[3], wb[1]);
  ratios[2] = ratio(wb[1], wb[0]);
  ratios[3] = ratio(wb[1], wb[3]);
  ratios[4] = ratio(wb[3], wb[0]);
  ratios[5] = ratio(wb[0], wb[3]);
  // The neutral weight: a coefficient whose ratio index is 6 ignores white balance.
  ratios[6] = 256;
}

// Each y is weighted by the distance to the other point, so the nearer point counts more and the
// points may come in either order. For (0, 0) and (10, 100), x = 3 gives (100 * 3 + 0 * 7) / 10 =
// 30. The distances carry no sign, so x has to lie between the two points.
int64_t CDPCOrvak::LinearInterpolate(_dpcCoord first, _dpcCoord second, int64_t x) {
  const int64_t toFirst = first.x > x ? first.x - x : x - first.x;
  const int64_t toSecond = second.x > x ? second.x - x : x - second.x;
  return base::DivideOrZero<int64_t>(second.y * toFirst + first.y * toSecond, toFirst + toSecond);
}

uint8_t CDPCOrvak::Lux2Knob(uint32_t lux) const {
  const sLuxKnobCurve curve{lux2Knob_.pointCount, lux2Knob_.lux, lux2Knob_.knob};
  return LuxKnobCurveUsable(curve) ? LuxKnobLookup(curve, lux) : 0;
}

// Reads a frame from the first buffer alone, then releases the non-null buffers up to kMaxBuffers,
// whether or not the frame was accepted.
void CDPCOrvak::BufferProcessor(uint64_t, uint64_t count, vrm::CBuffer** buffers, uint64_t, void*) {
  vrm::CBuffer* input = count != 0 ? buffers[0] : nullptr;
  if (input != nullptr && input->Data() != nullptr && input->Size() >= sizeof(sDpcInput)) {
    // The cache must be invalidated before the copy, or the copy could read stale bytes.
    if (input->IsInvalidatePending()) {
      input->Invalidate();
    }
    sDpcFrameParams frame;
    std::memcpy(&frame, input->Data<uint8_t>() + offsetof(sDpcInput, params), sizeof(frame));
    // OutputFrameNumber reads this member, so it is set before the settings are built; a rejected
    // input leaves the earlier number.
    frameNumber_ = static_cast<int32_t>(frame.frameNumber);
    DpcBufferProcessor(frame);
  } else if (input != nullptr) {
    VRM_WARNING("%s: an input of %u bytes holds no frame record", Name(), input->Size());
  }
  for (vrm::CBuffer* buffer :
       std::span(buffers, std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers))) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
}

// The frame's figures are stored first, so the per-frame query reports the latest frame even when
// that frame gets no buffer. On success the caller holds the buffer's reference until SettingsPost
// drops it.
vrm::CBuffer* CDPCOrvak::SettingsBufferGet(const sDpcFrameParams& frame, uint64_t bytes) {
  lastFrame_ = {.lux = frame.lux,
                .reported = {frame.reported0, frame.reported1, frame.reported2},
                .gain = {frame.gain[0], frame.gain[1], frame.gain[2]}};
  vrm::CBufferPool* pool = Pool(0);
  // Not waiting keeps an empty pool from stalling the filter's task; the frame goes without
  // settings instead.
  vrm::CBuffer* buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (buffer == nullptr) {
    VRM_WARNING("%s: no settings buffer for frame %u", Name(), frame.frameNumber);
    return nullptr;
  }
  // The pool's buffers are sized by chip; one too small for the settings is not written.
  if (buffer->Data() == nullptr || buffer->Size() < bytes) {
    VRM_ERROR("%s: a settings buffer of %u bytes is too small", Name(), buffer->Size());
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

uint32_t CDPCOrvak::StaticDefectsList(uint32_t (&list)[kDpcOutputDefects]) const {
  const uint32_t listed = std::min(staticDefectCount_, kDpcOutputDefects);
  std::copy_n(staticDefects_, listed, list);
  return listed;
}

uint32_t CDPCOrvak::OutputFrameNumber() const {
  // The sum is unsigned, so it wraps instead of overflowing: input 7 gives 8, while -1 and the
  // restart value -2 both give 0.
  return frameNumber_ == kFrameRestart ? 0 : static_cast<uint32_t>(frameNumber_) + 1;
}

// The bytes and the payload size must be in place before the write-back, and the write-back must
// come before delivery, when a receiver may start reading.
void CDPCOrvak::SettingsPost(vrm::CBuffer* buffer, const void* settings, uint64_t bytes,
                             uint32_t frameNumber) {
  std::memcpy(buffer->Data(), settings, bytes);
  buffer->PayloadSet(bytes);
  buffer->WriteBack();
  vrm::CBuffer* list[] = {buffer};
  if (Deliver(0, vrm::vrmMsg::Buffers(list), vrm::kNoWait) != 0) {
    VRM_WARNING("%s: the settings of frame %u are lost: the output is full", Name(), frameNumber);
  }
  buffer->Release();
}

void CDPCOrvak::DpcBufferProcessor(const sDpcFrameParams& frame) {
  vrm::CBuffer* buffer = SettingsBufferGet(frame, sizeof(sDpcOutput));
  if (buffer == nullptr) {
    return;
  }
  // Zeroing clears the unused tail of the defect list and the fields that no step writes, so no
  // leftover stack bytes are sent.
  sDpcOutput output{};
  output.settings.staticDefectCount = StaticDefectsList(output.staticDefects);
  output.knob = Lux2Knob(frame.lux & 0xFFFF);
  Gain2Thresholds(frame.gain[0], &output.settings);
  SetCorrectionCoefficients(frame.gain[0], frame.gain[1], frame.gain[2], frame.lux,
                            frame.whiteBalance, &output.settings);
  SetConfiguration(&output.settings);
  OverridesApply(&output.settings);
  output.frameNumber = OutputFrameNumber();
  SettingsPost(buffer, &output, sizeof(output), frame.frameNumber);
}

// Finds the gain's place among the gain points once, then applies it to each noise level. Below
// the first point the first column stands, above the last point the last one, and a gain equal to
// a later point takes its column unblended; other gains mix their two neighbours.
void CDPCOrvak::Gain2Thresholds(uint16_t gain, sRawProcDPCSettings* settings) {
  const uint16_t* points = gainPoints_;
  uint16_t values[kDpcNoiseLevels];
  unsigned column = 0;
  unsigned segment = 0;  // 0: a column as it stands
  if (gain > points[kGainPoints - 1]) {
    column = kGainPoints - 1;
  } else if (gain >= points[0]) {
    for (unsigned k = 1; k < kGainPoints; ++k) {
      if (gain <= points[k]) {
        column = k;
        segment = gain == points[k] ? 0 : k;
        break;
      }
    }
  }
  for (unsigned level = 0; level < kDpcNoiseLevels; ++level) {
    const uint16_t* row = noiseThresholds_[level];
    if (segment == 0) {
      values[level] = row[column];
      continue;
    }
    // The weight of the lower gain point, in 1/256.
    const int64_t weight = base::DivideOrZero<int64_t>(int64_t{points[segment] - gain} * 256,
                                                       points[segment] - points[segment - 1]);
    // A gain of 384 between the points 256 and 512 has weight 128, so row values of 100 and 200
    // give (12800 + 25600 + 128) >> 8 = 150.
    values[level] = static_cast<uint16_t>(
        (weight * row[segment - 1] + (256 - weight) * row[segment] + 128) >> 8);
  }
  for (unsigned channel = 0; channel < kDpcColourChannels; ++channel) {
    for (unsigned level = 0; level < kDpcNoiseLevels; ++level) {
      settings->dynamic0[channel][level] = values[level];
      settings->dynamic1[channel][level] = kDynamic1Threshold;
      // Rounded to nearest: a noise value of 100 becomes (32000 + 128) >> 8 = 125.
      settings->despeckle0[channel][level] =
          static_cast<uint16_t>((uint32_t{values[level]} * kDespeckleScale + 128) >> 8);
      settings->despeckle1[channel][level] = kDespeckle1Threshold;
    }
  }
}

void CDPCOrvak::SetCorrectionCoefficients(uint16_t gain1, uint16_t gain2, uint16_t gain3,
                                          uint32_t /*lux*/, const uint16_t (&whiteBalance)[4],
                                          sRawProcDPCSettings* settings) {
  // Above a second gain of 1x that gain alone chooses the blend, from the blocks' second halves.
  const bool secondHalf = gain2 > 256;
  // Three gains in 1/256 multiply to 24 fractional bits and the shift by 16 leaves eight: 512, 512
  // and 256 give 1024, or 4x.
  const int64_t gain =
      secondHalf ? gain2 : std::min<int64_t>((uint64_t{gain1} * gain2 * gain3) >> 16, 0xFFFF);
  const unsigned k = secondHalf ? 1 : 0;
  // With the default first cap of 2048, a gain of 1024 gives low = 1024 * 4096 / 1792 = 2340 and
  // high = 1756.
  const int64_t cap = gainCaps_[k];
  // The weight of the low-gain end: 4096 at 1x and below, 0 at the cap and above. A cap at or below
  // 1x leaves no low end at all.
  const int64_t low =
      cap <= 256 ? 0
                 : base::DivideOrZero<int64_t>(
                       (cap - std::max<int64_t>(std::min(cap, gain), 256)) * kUnity, cap - 256);
  const int64_t high = kUnity - low;

  int64_t ratios[kDpcRatios];
  WhiteBalanceRatios(whiteBalance, ratios);
  for (unsigned j = 0; j < kDpcCoefficients; ++j) {
    const int64_t blend = low * coefficientBlocks_[k][j] + high * coefficientBlocks_[2 + k][j];
    // The shift removes the blend's 12 fractional bits and the ratio's 8: a coefficient of 100 in
    // both blocks at a ratio of 512 gives 200.
    const int64_t value = (ratios[kRatioIndex[j]] * blend) >> 20;
    workingCoefficients_[j] = static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
  }
  std::copy_n(workingCoefficients_, kDpcCoefficients, settings->coefficients);
}

void CDPCOrvak::SetConfiguration(sRawProcDPCSettings* settings) {
  std::fill_n(settings->maxEdge, kDpcColourChannels, kMaxEdge);
  std::fill_n(settings->maxCorner, kDpcColourChannels, kMaxCorner);
  std::fill_n(settings->maxCentre, kDpcColourChannels, kMaxCentre);
  std::fill_n(settings->reserved184, 4, 0xFFFF);
  settings->maxDynamicCount = 0;
  const bool staticDefects = settings->staticDefectCount != 0 || staticDefectCount_ != 0;
  // Only the lowest bit of the correction mode counts, and it lands in bit 9. In mode 1 the word
  // is 0xE3E with static defects and 0xE38 without.
  settings->control = kControlBase | uint32_t{correctionMode_ & 1u} << 9 |
                      (staticDefects ? kControlWithStaticDefects : kControlDynamicOnly);
}

// Works on values already computed, so overriding dynamic0 does not change despeckle0, which was
// derived from the noise before. A channel mask of 5 replaces channels 0 and 2 and leaves the
// others as they are.
void CDPCOrvak::OverridesApply(sRawProcDPCSettings* settings) const {
  const sOverrides& o = overrides_;
  // The override replaces the whole word, including the correction-mode and static-defect bits
  // from SetConfiguration.
  if (o.controlEnabled) {
    settings->control = o.control;
  }
  if (o.maxDynamicCountEnabled) {
    settings->maxDynamicCount = o.maxDynamicCount;
  }
  const auto thresholds = [](const sThresholdOverride& with,
                             uint16_t(&table)[kDpcColourChannels][kDpcNoiseLevels]) {
    for (unsigned c = 0; c < kDpcColourChannels; ++c) {
      if ((with.channelMask >> c & 1) != 0) {
        std::fill_n(table[c], kDpcNoiseLevels, with.value[c]);
      }
    }
  };
  thresholds(o.dynamic0, settings->dynamic0);
  thresholds(o.dynamic1, settings->dynamic1);
  thresholds(o.despeckle0, settings->despeckle0);
  thresholds(o.despeckle1, settings->despeckle1);
  const auto maxima = [](const sMaximumOverride& with, uint8_t(&bytes)[kDpcColourChannels]) {
    for (unsigned c = 0; c < kDpcColourChannels; ++c) {
      if ((with.channelMask >> c & 1) != 0) {
        bytes[c] = with.value[c];
      }
    }
  };
  maxima(o.corner, settings->maxCorner);
  maxima(o.edge, settings->maxEdge);
  maxima(o.centre, settings->maxCentre);
}

}  // namespace irisk
