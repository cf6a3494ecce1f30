// The infrared exposure engine: its state, the metering on the face, and the split of the
// exposure by the strobe type requested and the strobe type the frame was taken with.
//
// A lit frame (strobe type 3, the flood illuminator on) is the one the exposure is measured on;
// the projector's own frames take a fixed short integration. The split works on the exposure
// product P (µs at unity gain, x 256 here): D = P x target / measure is what would bring the
// measure to the target, and either P (hold) or D (move) is split into integration and gain,
// up to the limit of the frame or of the flow.

#include "irisk/exposure/CAEAFEIR.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

using base::DivideOrZero;

constexpr uint32_t kMaxIntegrationUs = 16666;
// In µs here; InitExposureModeRanges turns it into pixel clocks, so it follows the sensor's clock
// rather than a fixed clock count.
constexpr uint32_t kProjectorIntegrationUs = 2940;
constexpr uint32_t kPropertyMinIntegration = 274;
constexpr uint32_t kPropertyAlternatePattern = 269;
constexpr uint32_t kManualUseFrameLimit = 51739;
constexpr uint32_t kFaceSizeForLevel4 = 400;
constexpr uint16_t kFloodOn = 255;
constexpr uint32_t kLit = 3;
constexpr uint32_t kUnlit = 0;
// A flood frame's frame time minus its integration, plus the reference integration, is at least
// this: the flood illuminator's duty cycle.
constexpr int64_t kFloodFrameUs = 16500;
// The two masks differ in one bit, 0x2: apply has it set and hold has it clear.
constexpr uint16_t kUpdateHold = 0x45C;
constexpr uint16_t kUpdateApply = 0x45E;
// Strobe requests, compared with `aeMode`. They are a different set from kLit and kUnlit, which
// describe how the measured frame was taken, even where the numbers overlap.
constexpr uint32_t kStrobeRepeat = 5;
constexpr uint32_t kStrobeLocked = 8;
constexpr uint32_t kStrobeAfterFlow = 2;
constexpr uint32_t kStrobeLitMeasured = 4;

/// An unsigned count narrowed to `T`, saturating.
template <typename T>
T Clip(uint64_t value) {
  // The comparison is made in 64 bits before narrowing, so an oversized count sticks at the top
  // instead of wrapping: 70000 as uint16_t gives 65535.
  return static_cast<T>(std::min<uint64_t>(value, std::numeric_limits<T>::max()));
}

// Adding half the divisor rounds to the nearest µs. At 24 MHz, 24000 clocks give 1000 µs.
uint32_t ClockToUs(uint64_t clocks, uint32_t pixelClock) {
  return Clip<uint32_t>(DivideOrZero(clocks * 1'000'000 + pixelClock / 2, uint64_t{pixelClock}));
}

}  // namespace

// The base constructor has to run first, because initIRMeta derives its times and frame rate from
// engine fields such as `pixelClock` and `virtFrmHeight`.
CAEAFEIR::CAEAFEIR(const char* name, vrm::CObject* parent) : CAEAFE(name, parent) {
  initIRMeta(&irAEMetaData);
  qeltAEStored = 0;
}

// The base goes first so that the infrared target and limit set here are the ones that remain.
// Both target fields get the same value, as in initIRMeta.
void CAEAFEIR::Initialize() {
  CAEAFE::Initialize();
  inputTargetBrightness = savedTargetBrightness = kTarget;
  minIntegrationProperty = 0;
  qeltMode = -1;
  qeltStartValue = 0;
  faceDetectionStatus = 0;
  faceAELevel = 0;
  alternatePattern = 0;
  allPattern6 = 0;
  const uint32_t limit = kMaxIntegrationUs;
  SetMaxIntegrationTime(&limit);
  storedLitValid = 0;
  doubletCounter = 0;
  doubletPending = 0;
  doubletType7 = 0;
}

uint32_t CAEAFEIR::ExposureToExpTimeUS(uint64_t clocks) const {
  return ClockToUs(clocks, pixelClock);
}

// The result is in 1/256 fps: 120 MHz with 2000 clocks a line and 2000 lines gives 7680, which is
// 30 fps. Zero lines count as one, and the result saturates at 65535, just under 256 fps.
uint16_t CAEAFEIR::VsizeToFrameRate(uint32_t lines) const {
  const uint64_t divisor = uint64_t{virtFrmWidth} * std::max<uint32_t>(lines, 1);
  return Clip<uint16_t>(DivideOrZero(uint64_t{pixelClock} * 256, divisor));
}

// Inverse of VsizeToFrameRate, so `fps` is also in 1/256: 7680 at 120 MHz and 2000 clocks a line
// gives 2000 lines. The division truncates.
uint32_t CAEAFEIR::FrameRateToVsize(uint32_t fps) const {
  const uint64_t divisor = uint64_t{virtFrmWidth} * std::max<uint32_t>(fps, 1);
  return Clip<uint32_t>(DivideOrZero(uint64_t{pixelClock} * 256, divisor));
}

// Besides filling `state`, this resets the engine's own two target fields, whichever state is
// passed. Fields not assigned here keep their values.
void CAEAFEIR::initIRMeta(sIRAEMetaData* state) {
  state->frameRate = VsizeToFrameRate(virtFrmHeight);
  state->maxIntegrationUs = ExposureToExpTimeUS(maxExposureLongFrame);
  state->target = kTarget;
  inputTargetBrightness = savedTargetBrightness = kTarget;
  state->floodLevel[0] = state->floodLevel[1] = kFloodOn;
  state->nextIntegrationUs = ExposureToExpTimeUS(currentUpdate.exposure);
  state->analogGain = state->digitalGain = state->thirdGain = 256;
  // All gains were just set to unity (256), so the product in µs at unity gain is the integration
  // time itself.
  state->exposureProduct = static_cast<float>(state->nextIntegrationUs);
  state->nextFloodLevel = 0;
  state->frameCounter = 0;
  state->faceCount = 0;
  state->lastFaceAverage = 0;
  // Equal to `frameCounter` on purpose of the test in calculateNextSettings: on the first call
  // both are 0, and a lit frame keeps the flood on however small the exposure it asks for.
  state->lastSaturationFrame = 0;
}

// Seeds the state with a given exposure. The product must agree with time and gain, as the next
// split starts from it: 1000 µs at gain 512 gives 2000.
void CAEAFEIR::initQeltAEParams(uint32_t timeUs, uint16_t gain, uint32_t strobeType) {
  sIRAEMetaData& s = irAEMetaData;
  s.nextIntegrationUs = s.referenceIntegrationUs = timeUs;
  s.analogGain = gain;
  s.digitalGain = 256;
  s.nextFloodLevel = strobeType == kLit ? kFloodOn : 0;
  s.exposureProduct = static_cast<float>(gain) * static_cast<float>(timeUs) / 256.0f;
}

// Takes a snapshot of the current exposure. The integration changes unit on the way, from µs in
// the state to pixel clocks in `storedIntegration`; 1000 µs at 24 MHz is stored as 24000. The flag
// set at the end stays until ResetQeltAEParams clears it.
void CAEAFEIR::StoreQeltAEParams(bool lit) {
  storedGain = irAEMetaData.analogGain;
  storedStrobeType = lit ? kLit : kUnlit;
  storedFaceSize = fdAEState != nullptr ? fdAEState->descriptor.faceSize : 0;
  storedIntegration =
      Clip<uint32_t>((uint64_t{irAEMetaData.nextIntegrationUs} * pixelClock + 500'000) / 1'000'000);
  qeltAEStored = 1;
}

// A null pointer or a kind not listed changes nothing. `value2` is read for the qelt kind only.
void CAEAFEIR::SetMiscAEParams(const sAEIRMiscParam* param) {
  if (param == nullptr) {
    return;
  }
  switch (param->kind) {
    case kAEIRMiscQelt:
      qeltMode = param->value;
      qeltStartValue = param->value2;
      break;
    case kAEIRMiscFaceStatus:
      faceDetectionStatus = static_cast<uint32_t>(param->value);
      break;
    case kAEIRMiscAllPattern6:
      allPattern6 = static_cast<uint8_t>(param->value);
      break;
  }
}

void CAEAFEIR::PropertyWrite(uint32_t code, uint32_t value) {
  switch (code) {
    case kPropertyMinIntegration:
      // Both fields are written because calculateNextSettings recomputes `minIntegrationUs` on
      // each call: a nonzero property wins, and writing 0 goes back to the minimum derived from
      // the frame's limit.
      minIntegrationProperty = minIntegrationUs = value;
      return;
    case kPropertyAlternatePattern:
      alternatePattern = value != 0;
      return;
    default:
      CAEAFE::PropertyWrite(code, value);
  }
}

void CAEAFEIR::PropertyRead(uint32_t code, uint32_t* value) {
  if (code == kPropertyAlternatePattern) {
    *value = alternatePattern;
    return;
  }
  CAEAFE::PropertyRead(code, value);
}

// The base call is given no host record, so the level written to `host` is the one chosen here. It
// has to precede the test, which reads the engine's face state. The size limit is exclusive: 400
// gives level 2, 401 gives level 4.
void CAEAFEIR::SetFaceData(const sCIspFDProcDescr* descriptor, const sCIspFDProcFaceDescr* faces,
                           sCIspMetaDataSharedAE* host) {
  CAEAFE::SetFaceData(descriptor, faces, nullptr);
  const bool large = fdAEState != nullptr && fdAEState->descriptor.faceCount >= 1 &&
                     fdAEState->descriptor.faceSize > kFaceSizeForLevel4;
  faceAELevel = large ? 4 : 2;
  if (host != nullptr) {
    host->faceAELevel = faceAELevel;
  }
}

// Callers must read 0 as "no limit", not as a limit of zero.
uint32_t CAEAFEIR::FrameIntegrationLimit() const {
  return metaData != nullptr ? metaData->exposure.integrationLimitUs : 0;
}

void CAEAFEIR::GetMetaDataExpManual(const sMetaData* meta, sAEMetaDataExt* ext,
                                    CAEManualExposureGainSet* manual, sCIspMetaDataSharedAE* host,
                                    sCIspMetaDataSharedCTMStats* ctm,
                                    const SensorConfigParams* sensor) {
  // This exposure time is a marker, not a duration: it asks for the frame's own limit. It is
  // replaced in the caller's set before the base reads it, and stays as it is when there is no
  // metadata.
  if (manual != nullptr && manual->exposureTime == kManualUseFrameLimit && meta != nullptr) {
    manual->exposureTime = meta->exposure.integrationLimitUs;
  }
  CAEAFE::GetMetaDataExpManual(meta, ext, manual, host, ctm, sensor);
}

// Run after the base so that the cached times and rates come from the ranges it leaves. They
// depend on `pixelClock` and the frame geometry, so they hold only until those change. At 100 MHz
// the projector's 2940 µs become 294000 clocks.
void CAEAFEIR::InitExposureModeRanges(EITModeRanges* ranges) {
  CAEAFE::InitExposureModeRanges(ranges);
  irAEMetaData.maxIntegrationUs = ExposureToExpTimeUS(maxExposureLongFrame);
  irAEMetaData.frameRateAtMaxLines = VsizeToFrameRate(std::max<uint32_t>(maxVirtFrmHeight, 1));
  irAEMetaData.frameRateAtLines = VsizeToFrameRate(std::max<uint32_t>(virtFrmHeight, 1));
  fixedProjectorIntegration =
      static_cast<uint32_t>((uint64_t{pixelClock} * kProjectorIntegrationUs + 500'000) / 1'000'000);
}

// Meters one frame in order: tile brightness, filtering, weighted scene brightness, then the
// infrared metering, which needs the scene value as its fallback. At the end the measure and
// target of the infrared state replace the engine's own, so the rest of the engine sees the face
// when there is one.
void CAEAFEIR::EstimateCurrentBrightness() {
  prevSceneBrightnessEstimate = curSceneBrightnessEstimate;
  maxTileLumaChange = 0;
  // Minimum and maximum start at opposite ends so that the first tile sets both.
  minTileLuma = 0xFFFFFFFF;
  maxTileLuma = 0;
  if (!TilesUsable()) {
    // No grid that the arrays can hold: the brightness and the infrared state are kept.
    return;
  }
  const CFEStatsReader reader(stats, statsLength);
  for (unsigned row = 0; row < numTilesY; ++row) {
    for (unsigned column = 0; column < numTilesX; ++column) {
      _TILE_Stat_Elem tile = {};
      if (!reader.Tile(column, row, &tile)) {
        // A tile that can't be read counts as black; clearing it again drops whatever the failed
        // read may have left.
        tile = {};
      }
      // The luma weights are in 1/1024. With weights 256, 512 and 256 and three sums of 4800 over
      // 100 pixels, the weighted sum is 4800 and the tile's brightness 48.
      const uint64_t weighted =
          (uint64_t{lumaWeightR} * tile.redSum[0] + uint64_t{lumaWeightG} * tile.secondSum[0] +
           uint64_t{lumaWeightB} * tile.blueSum[0]) >>
          10;
      const uint32_t y = Clip<uint32_t>(DivideOrZero(weighted, uint64_t{tile.pixelCount[0]}));
      const uint32_t previous = prevTileLuma[row][column];
      maxTileLumaChange = std::max(maxTileLumaChange, y > previous ? y - previous : previous - y);
      minTileLuma = std::min(minTileLuma, y);
      maxTileLuma = std::max(maxTileLuma, y);
      tileLuma[row][column] = prevTileLuma[row][column] = y;
    }
  }

  // The infrared averages are filtered in whole numbers.
  FilterAveragesAndLux(true);

  weightedBrightness = ComputedWeightedSum(tileLuma, tileWeights);
  // Kept at 1 or more, so a black scene doesn't yield a zero estimate.
  curSceneBrightnessEstimate = weightedBrightness == 0 ? 1 : weightedBrightness;

  const uint32_t strobe = metaData != nullptr ? metaData->strobeType : kUnlit;
  const bool skip = metaData != nullptr && metaData->skipMarkerA != 0;
  // For other strobe types and marked frames the infrared state keeps the measure, target and
  // product of the last metered frame, and the lines below publish those again. A frame without
  // metadata counts as unlit and is metered.
  if ((strobe == kUnlit || strobe == kLit) && !skip) {
    const uint32_t* histogram = nullptr;
    const auto area = reader.MainPart(eFEStatsMainPart::kHistogram);
    // A short histogram area is not used at all; the null pointer then leaves the percentile at
    // -1.
    if (area.size() >= sizeof fdHistogram) {
      std::memcpy(fdHistogram, area.data(), sizeof fdHistogram);
      histogram = fdHistogram;
    }
    fdIrAE(tileLuma, tileWeights, histogram, &irAEMetaData);
  }
  weightedBrightness = static_cast<uint32_t>(std::max(irAEMetaData.exposureMeasure, 0));
  inputTargetBrightness = targetSceneBrightness =
      static_cast<uint32_t>(std::max(irAEMetaData.target, 0));
}

// Collects the frame's real exposure, the grid geometry and the face rectangles, then hands them
// to computeIRExposureParameters. Without metadata the exposure fields keep their earlier values.
void CAEAFEIR::fdIrAE(const AETileGrid& tiles, const AETileGrid& /*weights*/,
                      const uint32_t* histogram, sIRAEMetaData* state) {
  // 1. The frame as it was taken.
  const sMetaData* meta = metaData;
  if (meta != nullptr) {
    state->frameRate = VsizeToFrameRate(meta->ae.frameLengthLines);
    const uint32_t clocks = meta->ae.exposureClocks;
    const uint32_t us = ExposureToExpTimeUS(clocks);
    // Both times start as that of the measured frame. calculateNextSettings later overwrites the
    // next one, while the reference stays for ExtendForFlood.
    state->referenceIntegrationUs = state->nextIntegrationUs = us;
    state->analogGain = meta->ae.analogGain;
    state->thirdGain = meta->ae.ispGain;
    state->digitalGain = meta->ae.sensorDigitalGain;
    // The ratio of µs to clocks converts the frame's EIT into µs at unity gain: an EIT of 48000
    // with 24000 clocks and 1000 µs gives 2000. Zero clocks would divide by zero, hence the
    // separate case.
    state->exposureProduct = clocks == 0 ? 0.0f
                                         : static_cast<float>(frameStartEIT) *
                                               static_cast<float>(us) / static_cast<float>(clocks);
  }
  uint32_t sx = 0;
  uint32_t sy = 0;
  const CFEStatsReader reader(stats, statsLength);
  if (reader.Valid()) {
    const _FE_3A_Stats_Wexa& h = reader.Header();
    state->gridX = h.tileOffsetX;
    state->gridY = h.tileOffsetY;
    state->gridWidth = h.tileRegionWidth;
    state->gridHeight = h.tileRegionHeight;
    // After the shift the scales are fixed point with 16 fraction bits: at 32768, a face
    // coordinate of 200 lands on 100.
    sx = base::ShiftRight(h.scaleX, h.hShift);
    sy = base::ShiftRight(h.scaleY, h.vShift);
  }
  // 2. The stored faces on the statistics grid.
  uint32_t count = 0;
  uint32_t rects[kFdMaxFaces][4] = {};
  if (fdAEState != nullptr) {
    // Bounded at both ends, since the count is signed and also indexes the fixed `rects` array.
    count = std::min<uint32_t>(static_cast<uint32_t>(std::max(fdAEState->descriptor.faceCount, 0)),
                               kFdMaxFaces);
    for (uint32_t i = 0; i < count; ++i) {
      const sCIspFDRect& r = fdAEState->faces[i];
      rects[i][0] =
          static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(std::max(r.x, 0))} * sx >> 16);
      rects[i][1] =
          static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(std::max(r.y, 0))} * sy >> 16);
      rects[i][2] =
          static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(std::max(r.width, 0))} * sx >> 16);
      rects[i][3] =
          static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(std::max(r.height, 0))} * sy >> 16);
    }
  }
  // 3.
  computeIRExposureParameters(tiles, histogram, count, rects, state);
}

// Picks what the exposure is measured on: the first face if there is one, else the whole scene.
// Further faces only add to the count.
void CAEAFEIR::computeIRExposureParameters(const AETileGrid& tiles, const uint32_t* histogram,
                                           uint32_t faceCount, const uint32_t (*rects)[4],
                                           sIRAEMetaData* state) {
  state->percentile90Bin = -1;
  if (histogram != nullptr) {
    uint64_t total = 0;
    for (unsigned i = 0; i < 256; ++i) {
      total += histogram[i];
    }
    // The bin sought is the first whose running sum reaches nine tenths of the total, for example
    // 900 of 1000. An all-zero histogram gives bin 0, because 0 already meets a threshold of 0.
    const uint64_t threshold = total * 9 / 10;
    uint64_t sum = 0;
    for (unsigned i = 0; i < 256; ++i) {
      sum += histogram[i];
      if (sum >= threshold) {
        state->percentile90Bin = static_cast<int32_t>(i);
        break;
      }
    }
  }
  state->sceneBrightness = Clip<int32_t>(curSceneBrightnessEstimate);
  if (faceCount > 0 && rects != nullptr) {
    state->faceAverage = calculateFaceAverage(tiles, rects[0], *state);
    state->exposureMeasure = state->faceAverage;
  } else {
    state->faceAverage = -1;
    state->exposureMeasure = state->sceneBrightness;
  }
  state->target = Clip<int32_t>(inputTargetBrightness);
  for (unsigned r = 0; r < kAETileRows; ++r) {
    for (unsigned c = 0; c < kAECentreTiles; ++c) {
      state->tileLuma[r][c] = tiles[r][c];
    }
  }
  state->faceCount = faceCount;
  for (unsigned k = 0; k < 4; ++k) {
    state->faceRect[k] = faceCount > 0 && rects != nullptr ? rects[0][k] : 0;
  }
}

// Averages the tiles under the face, each weighted by the area covered. On a grid 1600 wide with
// origin 0, a face at 150 of width 100 spans 384 to 640, which is half of tile 1 and half of tile
// 2, so both count equally. A face outside the grid, or a grid of size 0, gives 0.
int32_t CAEAFEIR::calculateFaceAverage(const AETileGrid& tiles, const uint32_t* rect,
                                       const sIRAEMetaData& g) {
  // The rectangle on the 16 x 16 grid in 1/256 of a tile (4096 spans the grid).
  const auto span = [](uint32_t at, uint32_t size, uint32_t origin, uint32_t grid, int64_t* start,
                       int64_t* end) {
    // Signed, because a face may begin before the grid; the start is then cut to 0 while the end
    // keeps its true place.
    const int64_t offset = static_cast<int64_t>(at) - origin;
    *start = std::max<int64_t>(base::DivideOrZero(offset * 4096, int64_t{grid}), 0);
    *end = base::DivideOrZero((offset + size) * 4096, int64_t{grid});
  };
  int64_t x0 = 0;
  int64_t x1 = 0;
  int64_t y0 = 0;
  int64_t y1 = 0;
  span(rect[0], rect[2], g.gridX, g.gridWidth, &x0, &x1);
  span(rect[1], rect[3], g.gridY, g.gridHeight, &y0, &y1);
  const auto overlap = [](int64_t a, int64_t b, unsigned i) {
    const int64_t lo = std::max<int64_t>(a, 256 * i);
    const int64_t hi = std::min<int64_t>(b, 256 * (i + 1));
    return hi > lo ? hi - lo : 0;
  };
  uint64_t weights = 0;
  uint64_t sum = 0;
  for (unsigned r = 0; r < kAECentreTiles; ++r) {
    const int64_t rows = overlap(y0, y1, r);
    for (unsigned c = 0; c < kAECentreTiles && rows != 0; ++c) {
      // The shift brings the weight back to at most 256 for a fully covered tile; slivers below
      // 1/256 of a tile drop out.
      const uint64_t w = static_cast<uint64_t>(rows * overlap(x0, x1, c)) >> 8;
      weights += w;
      sum += w * tiles[r][c];
    }
  }
  return Clip<int32_t>(DivideOrZero(sum, weights));
}

// Turns the measure into the next integration, gain and flood level, and advances the frame
// counter. With 1000 µs at unity gain, target 48 and measure 24, P is 256000 and D is 512000, so
// moving asks for 2000 µs.
void CAEAFEIR::calculateNextSettings(sIRAEMetaData* s) {
  const uint64_t T = static_cast<uint64_t>(std::max(s->target, 0));
  // At least 1, since it divides below.
  const uint64_t M = s->exposureMeasure > 0 ? static_cast<uint64_t>(s->exposureMeasure) : 1;
  const uint64_t P = base::SaturatingCast<uint64_t>(s->exposureProduct * 256.0f);
  const uint64_t D = P * T / M;
  // A limit that is not set (0) limits nothing.
  const auto least = [](uint64_t a, uint64_t b) {
    return a == 0 ? b : b == 0 ? a : std::min(a, b);
  };
  // `lmax` is the limit of the flow alone; L also takes in that of the frame. The cases below
  // choose between them.
  const uint64_t lmax = least(s->maxIntegrationUs, maxIntegrationTimeUsec);
  const uint32_t frameLimit = FrameIntegrationLimit();
  const uint64_t L = least(lmax, frameLimit);
  // Without a property the minimum is a fifth of the frame's limit, so 5000 µs gives 1000, and no
  // limit gives no minimum.
  minIntegrationUs = minIntegrationProperty != 0 ? minIntegrationProperty : frameLimit / 5;
  const uint64_t m = minIntegrationUs;
  const uint64_t G = maxHighAGC;

  struct sSplit {
    uint32_t integration;
    uint16_t analog;
    uint16_t digital;
  };
  // Integration is used up first; gain rises above unity only once the limit is reached. For x =
  // 512000 and a limit of 1500 µs the result is 1500 µs with gain 341, about 1.33. What the gain
  // cap cuts off is lost. The minimum is applied only below the limit, and with no limit the gain
  // stays at 256.
  const auto split = [&](uint64_t x, uint64_t limit) {
    uint64_t integration = x >> 8;
    if (limit != 0) {
      integration = std::min(integration, limit);
    }
    uint64_t analog = 256;
    if (limit != 0 && integration == limit) {
      analog = std::min(DivideOrZero(x, integration), G);
    } else if (integration < m) {
      integration = m;
    }
    return sSplit{Clip<uint32_t>(integration), Clip<uint16_t>(analog), 256};
  };

  const uint32_t S = aeMode;
  const uint32_t F = metaData != nullptr ? metaData->strobeType : kUnlit;
  const bool lit = F == kLit;
  sSplit next = {};
  uint16_t level = 0;
  switch (S) {
    case kStrobeAfterFlow:
      // The flood stays off for the next frame. A lit frame's measure includes the flood's light,
      // so it holds the exposure instead of moving it.
      next = lit ? split(P, L) : split(D, lmax);
      break;
    case 3:
    case 6:
    case 7:
    case kStrobeLocked:
      // These requests want flood frames, so only a lit frame may move the exposure; an unlit one
      // holds it, and for 6 and 7 also marks a doublet as pending.
      if (lit) {
        next = split(D, L);
      } else {
        next = split(P, L);
        doubletPending = S == 6 || S == 7;
        doubletType7 = S == 7;
      }
      level = kFloodOn;
      break;
    case kStrobeLitMeasured:
      // The exposure measured under the flood is put aside, and the running one is held either
      // way.
      if (lit) {
        const sSplit measured = split(D, L);
        storedLitIntegrationUs = measured.integration;
        storedLitGains[0] = measured.analog;
        storedLitGains[1] = measured.digital;
        storedLitValid = 1;
      }
      next = split(P, L);
      break;
    case kStrobeRepeat:
      // Moves on whatever frame was measured and asks for the same lighting again.
      next = split(D, L);
      level = lit ? kFloodOn : 0;
      break;
    default:
      if (lit) {
        // The flood goes off only when the target would be met with less than the minimum
        // integration at unity gain; with a minimum of 1000 µs that means D below 256000. The
        // exposure is then held for the first unlit frame.
        if (D >= m * 256 || s->frameCounter <= s->lastSaturationFrame) {
          next = split(D, L);
          level = kFloodOn;
        } else {
          next = split(P, lmax);
        }
      } else if (D < G * lmax) {
        next = split(D, lmax);
      } else {
        // Full integration at the highest gain would no longer reach the target without light, so
        // the flood comes on. The lit sequence starts from the whole limit at unity gain, as the
        // unlit measure says nothing about a lit scene.
        s->lastSaturationFrame = s->frameCounter;
        next = split(L * 256, L);
        level = kFloodOn;
      }
      break;
  }
  // The exposure put aside outlives unlit frames, but not a change to another request.
  if (S != kStrobeLitMeasured) {
    storedLitValid = 0;
  }
  s->nextIntegrationUs = next.integration;
  s->analogGain = next.analog;
  s->digitalGain = next.digital;
  s->nextFloodLevel = level;
  s->lastSceneBrightness = s->sceneBrightness;
  s->lastFaceAverage = s->faceAverage;
  ++s->frameCounter;
}

// With a frame of 16000 µs, integration 4000 and reference 2000, x is 14000, so 2500 µs are
// missing. At 100 MHz and 2500 clocks a line that is 100 lines, plus one to cover the truncated
// division. A long enough frame is left alone.
void CAEAFEIR::ExtendForFlood(uint32_t* lines, uint32_t integrationUs) const {
  // The flood frame's time less its integration, with the reference integration, must reach
  // 16.5 ms; the frame grows by the lines that are missing.
  const uint64_t pc = pixelClock;
  const int64_t frameUs =
      static_cast<int64_t>(DivideOrZero(pc / 2 + uint64_t{*lines} * virtFrmWidth * 1'000'000, pc));
  const int64_t x = frameUs - integrationUs + irAEMetaData.referenceIntegrationUs;
  if (x < kFloodFrameUs) {
    const uint64_t missing = static_cast<uint64_t>(kFloodFrameUs - x);
    const uint64_t grow =
        DivideOrZero((missing * pc + 500'000) / 1'000'000, uint64_t{virtFrmWidth}) + 1;
    *lines += static_cast<uint16_t>(grow);
  }
}

uint32_t CAEAFEIR::UsToClocks(uint64_t us) const {
  return Clip<uint32_t>((us * pixelClock + 500'000) / 1'000'000);
}

// Whole lines only; a started line is dropped.
uint32_t CAEAFEIR::LinesFor(uint64_t clocks) const {
  return Clip<uint32_t>(DivideOrZero(clocks, uint64_t{virtFrmWidth}));
}

// Turns the split into sensor settings: the time is limited, converted to clocks, fitted into a
// frame length, and given a mask that says whether to apply it. It relies on
// EstimateCurrentBrightness having refreshed the infrared state.
void CAEAFEIR::SetParamsToMeetTargetEITForIR(EITUpdateParams* params) {
  sIRAEMetaData& s = irAEMetaData;
  // 1.
  calculateNextSettings(&s);
  const uint32_t frameLimit = FrameIntegrationLimit();
  if (s.nextFloodLevel != 0 && aeMode != kStrobeAfterFlow && frameLimit != 0) {
    // The split can lift a short integration to the minimum, and a minimum set by property may lie
    // above the frame's limit; this brings it back down for flood frames.
    s.nextIntegrationUs = std::min(s.nextIntegrationUs, frameLimit);
  }
  // 2.
  params->sifrSkip = 0;
  params->sifrTurnOff = 0;
  params->exposure =
      Clip<uint32_t>((uint64_t{pixelClock} * s.nextIntegrationUs + 500'000) / 1'000'000);
  uint32_t lines = LinesFor(params->exposure);
  lines = std::max(lines, virtFrmHeight);
  // The inner maximum keeps the upper bound from falling below the lower one when
  // `maxVirtFrmHeight` is the smaller.
  lines = std::min(lines, std::max(maxVirtFrmHeight, virtFrmHeight));
  // 3.
  if (s.nextFloodLevel != 0) {
    // Done after the clamp, so the flood's duty cycle may stretch the frame past
    // `maxVirtFrmHeight`.
    ExtendForFlood(&lines, s.nextIntegrationUs);
  }
  params->vFrameSize = lines;
  // 4.
  params->analogGain = s.analogGain;
  params->digitalGain = s.digitalGain;
  params->extraGain = 256;
  params->eit = ComputeEIT(currentUpdate, evMinusFactor);
  const uint32_t frameExposure = metaData != nullptr ? metaData->ae.exposureClocks : 0;
  // A locked request holds even when an update is forced. Otherwise an integration equal to that
  // of the measured frame needs `forceUpdate` to be applied.
  const bool apply =
      aeMode != kStrobeLocked && (params->exposure != frameExposure || forceUpdate != 0);
  params->updateMask = apply ? kUpdateApply : kUpdateHold;
}

// Both overloads ignore the requested EIT, so any caller of the engine's usual entry points gets
// the infrared split, driven by the state alone.
void CAEAFEIR::SetParamsToMeetTargetEIT(uint64_t /*eit*/, EITUpdateParams* params,
                                        uint32_t /*minFrameLines*/) {
  SetParamsToMeetTargetEITForIR(params);
}

void CAEAFEIR::SetParamsToMeetTargetEIT(uint64_t /*eit*/, eCAETableType /*type*/,
                                        EITUpdateParams* params, bool /*noExposureLimit*/,
                                        bool /*noEITClamp*/, uint32_t /*frameLines*/,
                                        uint32_t /*spare*/, float /*sifrRatio*/,
                                        int32_t /*lowlightArg*/) {
  SetParamsToMeetTargetEITForIR(params);
}

}  // namespace irisk
