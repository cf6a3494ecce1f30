// Small per-frame operations of algorithm control: the lux-adaptive knob, the back-end scaler of
// an output, the histogram-and-thumbnail layout of a finished frame, the temporal filter's
// averaging table, the key-point subsample factor, the defective-pixel order, the frame-companion
// configuration, the distortion-correction records and strength limit, the two HDR scores and the
// statistics pixel-filter selection.
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/gdc_config.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/stats/fe_stat_commands.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The shadow-score parameters of channels 0 to 4: bin count, then l, h, g, f.
struct sShadowParams {
  // The number of lowest histogram bins whose samples are added up as the dark part of the frame.
  uint32_t bins;
  // l is the offset of the logistic curve, h the weight of the dark fraction, g the weight of the
  // caller's value a, and f the threshold for the result.
  float l, h, g, f;
};
// The row is picked by channel number, so rows 2 and 3 must stay as fillers: channel 2 has a rule
// of its own and channel 3 is refused before the lookup.
constexpr sShadowParams kShadowParams[5] = {
    {55, -3.54f, 3.0004f, 11.0561f, 0.2f},
    {55, -3.2562f, -1.4813f, 13.6546f, 0.23f},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
    {55, -2.7653f, 6.9874f, 5.7381f, 0.34f},
};
// Replaces row 0 on board 174 only; the other channels of that board still use the table.
constexpr sShadowParams kShadowParamsBoard174Channel0 = {15, -3.5854f, 72.1363f, 11.8555f, 0.3f};
constexpr uint32_t kBoard174 = 174;

constexpr sCFEStatPixelFilterSelect kPixelFilterSelection[9] = {
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2, 1},
};

uint32_t BoardId() { return BoardIdentityGet().board; }

}  // namespace

// Feeds the frame's lux level to the controller and derives the channel's knob from it. A channel
// without a controller, or a call without metadata, keeps the old knob and still returns 0.
int CAlgoControl::GenerateLuxAdaptiveParams(sAlgoControlChDescr* d, const sMetaData* m) {
  CLuxAdaptiveController* lux = d->luxCtrl;
  if (lux == nullptr || m == nullptr) {
    return 0;
  }
  lux->SetLuxLevel(m->ae.luxLevel);
  uint32_t automatic = 0;
  uint16_t fixed = 0;
  lux->GetLAMode(static_cast<eLATableID>(4), &automatic, &fixed);
  // A held lux level freezes the knob, although the controller has already been given the new
  // level above. Otherwise mode 1 computes the knob, and any other mode takes the low 8 bits of
  // the fixed value.
  if (d->analysis.luxLevelHold == 0) {
    d->analysis.luxKnob = automatic == 1
                              ? lux->CalculateKnobFromCurrentLux(static_cast<eLATableID>(4))
                              : static_cast<uint8_t>(fixed);
  }
  return 0;
}

uint32_t CAlgoControl::GetOuputScaler(eBackEndOutput output) { return output == 1 ? 1 : 0; }

// Packs the layout into frame->hithInfo as 24 bytes without padding, so the order of the writes
// below is the record's format. An unknown channel or a null frame leaves the record as it was.
void CAlgoControl::FillHITHInfo(uint64_t channel, sAlgoControlProcessedFrame* frame) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr || frame == nullptr) {
    return;
  }
  const uint32_t board = BoardId();
  const uint32_t passKind = (frame->flags >> processed_flags::kKindShift) & 7;
  // Only channel 2 on these three boards has a separate still layout. All three sizes must switch
  // together, or the record would describe a mix of two layouts.
  const bool stillSnapshot =
      (board == 7 || board == 8 || board == 16) && channel == 2 && passKind == 2;
  const sAlgoControlImageSize& s = d->size;
  const sLtmLayout& layout = stillSnapshot ? s.stillHithLayout.layout : s.layout;
  const sSize16 noise = stillSnapshot ? s.stillHithLayout.noiSize : s.noiSize;
  const sSize16 block = stillSnapshot ? s.stillHithLayout.ltmBlockSize : s.ltmBlockSize;
  const sAlgoControlCmdParams& p = d->params;
  // Bits 0 to 5 are the thumbnail enables, bit 6 is switch B and bit 7 is switch A. With
  // thumbnails 0 and 2 and switch A on, the byte is 0x85.
  uint8_t enables = 0;
  for (unsigned i = 0; i < 6; ++i) {
    enables |= (p.thumbEn[i] != 0 ? 1u : 0u) << i;
  }
  enables |= p.hithSwitchA != 0 ? 0x80 : 0;
  enables |= p.hithSwitchB != 0 ? 0x40 : 0;
  uint8_t* out = frame->hithInfo;
  // Writes 16 bits in the processor's byte order and moves on. The single byte in front puts these
  // values at odd offsets, hence memcpy rather than a 16-bit store.
  auto put16 = [&out](uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(out, &w, 2);
    out += 2;
  };
  *out++ = enables;
  // Regions are stored as corner pairs but reported as width and height.
  put16(layout.thumbRegion.x1 - layout.thumbRegion.x0);
  put16(layout.thumbRegion.y1 - layout.thumbRegion.y0);
  *out++ = layout.localHistBlockWidth;
  *out++ = layout.localHistBlockHeight;
  put16(noise.width);
  put16(noise.height);
  put16(layout.localHistRegion.x1 - layout.localHistRegion.x0);
  put16(layout.localHistRegion.y1 - layout.localHistRegion.y0);
  put16(layout.layoutValue[0]);
  put16(layout.layoutValue[1]);
  put16(block.width);
  put16(block.height);
  *out++ = layout.sumShift;
}

// Fills the table with one weight, n / (n + 1) in units of 1/65536: n = 1 gives 32768 and n = 3
// gives 49152. The quotient stays below 65536, so it fits 16 bits.
void CAlgoControl::MakeAverageMotiontable(uint16_t* table, uint32_t count, uint32_t n) {
  // For the largest n this sum wraps to 0, which is why the division goes through DivideOrZero.
  const uint32_t divisor = n + 1;
  const auto v = static_cast<uint16_t>(
      base::DivideOrZero<uint64_t>(uint64_t{n} * 65536, divisor == 0 ? 0 : divisor));
  for (uint32_t i = 0; i < count; ++i) {
    table[i] = v;
  }
}

// Returns how many times the rectangle should be halved, 0 to 3, to come closest to the target
// size. It is a count of halvings, not a divisor: 1920x1080 with a target of 480x270 gives 2.
uint32_t CAlgoControl::GetKeySubsampleFactor(const sBTRect& rect,
                                             const sAlgoCtrlVisionParam& param) {
  const double tw = param.targetWidth, th = param.targetHeight;
  // A missing target, or a rectangle that already fits in both directions, needs no subsampling.
  if (tw == 0 || th == 0 || (rect.width <= tw && rect.height <= th)) {
    return 0;
  }
  uint32_t w = rect.width, h = rect.height, count = 0;
  while (w > 1 && h > 1 && count < 3) {
    const double now = std::hypot(w - tw, h - th);
    const double half = std::hypot(w / 2 - tw, h / 2 - th);
    // Stops as soon as another halving would not bring the size nearer. In the example the
    // distance falls from about 1652 to 551 to 0, and the third halving would raise it to about
    // 275.
    if (half >= now) {
      break;
    }
    w /= 2;
    h /= 2;
    ++count;
  }
  return count;
}

// Orders by bits 13 to 25 first and by bits 0 to 12 second; higher bits are ignored. So 0x2000
// sorts after 0x0005, with keys 65536 and 5.
int32_t CAlgoControl::CompareAddr2(const uint32_t* a, const uint32_t* b) {
  auto key = [](uint32_t v) { return (v & 0x1FFF) + 65536 * ((v >> 13) & 0x1FFF); };
  // Both keys are below 2^29, so the wrapped unsigned difference converts to the right sign.
  return static_cast<int32_t>(key(*a) - key(*b));
}

// Writes only the fields of the given group: group 1 leaves value[1] alone, and a group other than
// 0 or 1 changes nothing.
void CAlgoControl::ComputerFrameCmpnM$Config(uint32_t /*a*/, uint32_t b,
                                             sFrameCompanionM$ConfigInfo* out,
                                             eFlowBaseFrameCompanionGroupID group, uint32_t c,
                                             uint32_t /*unused*/) {
  if (group == 1) {
    // Three adjacent bits starting at bit c; c = 2 gives 28. Bits shifted past bit 15 are lost in
    // the 16-bit field.
    out->value[0] = static_cast<uint16_t>(7u << (c & 31));
  } else if (group == 0) {
    // Quarter of b, then quarter of half of b, both rounded up: b = 10 gives 3 and 2.
    out->value[0] = static_cast<uint16_t>((b + 3) >> 2);
    out->value[1] = static_cast<uint16_t>(((b >> 1) + 3) >> 2);
  }
}

void CAlgoControl::UpdateGDCMetaInfo(uint64_t channel, const sMetaData* m, sBTRect crop, uint32_t a,
                                     uint32_t b) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr || m == nullptr) {
    return;
  }
  sAlgoControlAnalysis& an = d->analysis;
  sGdcMetaRecord& info = an.gdcMetaInfo;
  CProcWindowService* windows = CProcWindowService::instance;
  const uint8_t metaChannel = m->channel;
  const bool still = d->stillFrame != 0;
  sBTRect mapped = {};
  const bool mapping = windows != nullptr && metaChannel < CProcWindowService::kMaxChannels;
  // Without the window service, or for a channel it does not cover, the mapped rectangle stays all
  // zero and the record is still made.
  if (mapping) {
    const sBTRect src = {0, 0, d->size.besSrcSize.width, d->size.besSrcSize.height};
    windows->MapAbsoluteRect(metaChannel, PROC_WINDOW_DOMAIN_FSCL_OUTPUT, PROC_WINDOW_DOMAIN_SENSOR,
                             &src, &mapped, m->frameCount, still, false, false);
  }
  auto same = [](const sBTRect& x, const sBTRect& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  // Unchanged geometry is skipped only for preview frames and only once gdcMetaUpdated has been
  // cleared. A still frame always rebuilds the record.
  if (same(mapped, info.mappedBesSrc) && same(crop, info.crop) && !still &&
      a == info.callerValue[0] && b == info.callerValue[1] && an.gdcMetaUpdated == 0) {
    return;
  }
  info.mappedBesSrc = mapped;
  info.crop = crop;
  info.besSrcWidth = d->size.besSrcSize.width;
  info.besSrcHeight = d->size.besSrcSize.height;
  info.callerValue[0] = a;
  info.callerValue[1] = b;
  info.frameWidth = d->misc.frameSize.width;
  info.frameHeight = d->misc.frameSize.height;
  info.metaValue[0] = m->crop[0];
  info.metaValue[1] = m->crop[1];
  an.gdcMetaUpdated = 1;

  const sCIspRect& v = d->params.besVirtualCrop;
  if (d->params.besVirtualCropEn != 0) {
    const auto fw = static_cast<uint16_t>(d->size.fsclOutputSize.width);
    const auto fh = static_cast<uint16_t>(d->size.fsclOutputSize.height);
    // Centres the virtual crop in the scaler output; x cancels out of the sum. With an output 1920
    // wide and a crop 1280 wide at x = 100, it is 100 + (1920 - 1480) / 2 = 320.
    info.crop = {static_cast<uint16_t>(v.x + static_cast<uint16_t>(fw - (v.width + 2 * v.x)) / 2),
                 static_cast<uint16_t>(v.y + static_cast<uint16_t>(fh - (v.height + 2 * v.y)) / 2),
                 v.width, v.height};
  }

  // The back-end scaler's limit for this input; channel 2 takes any strength up to 1.0. Without
  // the driver no limit is known and the commanded strength stands. The descriptor holds no
  // distortion configuration of its own, and the driver's limit depends on the input's size only.
  float& commanded = d->GDCStrength[still ? 1 : 0];
  float max = commanded;
  if (d->besDrv != nullptr) {
    const sGdcCfg config = {};
    sGdcMetaInfo geometry = {};
    geometry.cropX = info.mappedBesSrc.x;
    geometry.cropY = info.mappedBesSrc.y;
    geometry.cropW = info.mappedBesSrc.width;
    geometry.cropH = info.mappedBesSrc.height;
    geometry.winX = info.crop.x;
    geometry.winY = info.crop.y;
    geometry.winW = info.crop.width;
    geometry.winH = info.crop.height;
    geometry.inW = info.besSrcWidth;
    geometry.inH = info.besSrcHeight;
    geometry.outW = info.callerValue[0];
    geometry.outH = info.callerValue[1];
    d->besDrv->GetMaxGDCStrength(&config, &geometry, &max);
  }
  const bool limitKnown = channel == 2 || d->besDrv != nullptr;
  if (channel == 2) {
    max = 1.0f;
  }
  // A strength that was set explicitly is cut to the limit; one that was not set is raised or
  // lowered to the limit itself. With a limit of 0.6, a set 0.8 becomes 0.6 and a set 0.4 stays.
  if (limitKnown && d->params.gdcStrengthSet != 0) {
    if (commanded > max) {
      if (traceLevels_[0] >= 20) {
        VRM_LOG_WARNING(still ? "ch=%ld GDCStrengthStill=%f > MaxGDCStrength=%f\n"
                              : "ch=%ld GDCStrength=%f > MaxGDCStrength=%f\n",
                        static_cast<long>(channel), static_cast<double>(commanded),
                        static_cast<double>(max));
      }
      commanded = max;
    } else {
      // The recorded maximum follows the lower commanded strength, so maxGdcStrength ends up as
      // the strength in force.
      max = commanded;
    }
  } else if (limitKnown) {
    commanded = max;
  }
  // Comes last because it overrides both the limit and the commanded value.
  if (channel == 4 && (still ? d->pdeEnStill : d->pdeEnPreview) != 0) {
    max = 0.5f;
    commanded = 0.5f;
  }
  an.maxGdcStrength = max;
}

// Sums weighted powers of histogram features onto a bias and clamps the result to 0 to 1. A return
// of -1 means that the channel has no score: it is 3, above 4, or has no descriptor.
float CAlgoControl::CalculateHDRScore(uint64_t channel, const uint32_t (*hist)[256]) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr || channel == 3 || channel > 4) {
    return -1;
  }
  double n = 0;
  for (unsigned i = 0; i < 256; ++i) {
    // The sample count of histogram 0 serves as the divisor for all three histograms.
    n += hist[0][i];
  }
  const sAlgoControlAnalysis& an = d->analysis;
  double score = an.hdrBias;
  const uint32_t terms = an.hdrTermCount < 16 ? an.hdrTermCount : 16;
  for (uint32_t i = 0; i < terms; ++i) {
    const sHdrScoreTerm& t = an.hdrTerms[i];
    const unsigned bin = t.bin < 256 ? t.bin : 255;
    double feature = 0;
    // No samples, or an empty last bin, give a feature of 0 rather than a division by zero.
    if (n != 0) {
      // Kinds 1 to 3 take a bin's share of the samples in histograms 0 to 2. Kinds 5 to 7 take the
      // bin relative to the last bin of the same histograms: 50 against 200 gives 0.25. Other
      // kinds leave the feature at 0.
      if (t.kind >= 1 && t.kind <= 3) {
        feature = hist[t.kind - 1][bin] / n;
      } else if (t.kind >= 5 && t.kind <= 7) {
        const double last = hist[t.kind - 5][255] / n;
        feature = last != 0 ? hist[t.kind - 5][bin] / n / last : 0;
      }
    }
    // Zero to a negative power is infinite and would swamp the score, so such a term counts as 0.
    const double term = feature == 0 && an.hdrExponent < 0 ? 0 : std::pow(feature, an.hdrExponent);
    score += t.weight * term;
  }
  return static_cast<float>(score < 0 ? 0 : score > 1 ? 1 : score);
}

// Returns 1 or 0 as the verdict and -1 for a channel without one. It reads histogram 3 only, which
// must therefore be present in the array.
int CAlgoControl::CalculateHDRShadowScore(uint64_t channel, const void* /*ae*/,
                                          const uint32_t (*hist)[256], float a, float b, float c) {
  const uint32_t board = BoardId();
  double total = 0;
  for (unsigned i = 0; i < 256; ++i) {
    total += hist[3][i];
  }
  if (channel == 2) {
    const bool b174 = board == kBoard174;
    const float t = b174 ? 6 : 5;
    const unsigned n = b174 ? 12 : 52;
    const float e = b174 ? 13 : 8;
    double dark = 0;
    for (unsigned i = 0; i < n + 3; ++i) {
      dark += hist[3][i];
    }
    // Channel 2 gets 0 only if b is below its limit, less than a tenth of the samples are dark,
    // and c is below its own limit. An empty histogram counts as not dark.
    if (b < t && (total < 1 || dark / total < 0.1)) {
      return c >= e ? 1 : 0;
    }
    return 1;
  }
  if (channel != 0 && channel != 1 && channel != 4) {
    return -1;
  }
  const sShadowParams& p =
      board == kBoard174 && channel == 0 ? kShadowParamsBoard174Channel0 : kShadowParams[channel];
  double dark = 0;
  for (unsigned i = 0; i < p.bins && i < 256; ++i) {
    dark += hist[3][i];
  }
  const double fraction = total != 0 ? dark / total : 0;
  // More than a tenth of dark samples settles the result without the curve.
  if (fraction > 0.1) {
    return 1;
  }
  // On channel 0 with a = 0.1 and a dark fraction of 0.05, z is about -2.28 and pr about 0.092.
  // With b above 0.01 that is tripled to about 0.277, over the threshold of 0.2, so the result is
  // 1; with a smaller b it is 0.
  const double z = p.g * a + p.l + p.h * fraction;
  const double ez = std::exp(z);
  const double pr = ez / (ez + 1);
  const double q = b <= 0.01f ? pr : 3 * pr;
  return q < p.f ? 0 : 1;
}

// Hands out the same nine-entry constant table for every channel and usage; the caller must not
// free it.
const sCFEStatPixelFilterSelect* CAlgoControl::GetPixelFilterSeletionConfig(
    uint64_t /*channel*/, e3AControlPixelFilterUsage /*usage*/) {
  return kPixelFilterSelection;
}

}  // namespace irisk
