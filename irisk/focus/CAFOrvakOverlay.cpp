// The hybrid-focus picture for the debug overlay: where the host's focus windows and the tracked
// objects lie on the displayed image, each AF window's focus-score curve, and the filter's state.
// The curves come from the engine's contrast-focus and blur-focus debug sections, so the overlay
// shows what the host tools would read.

#include <algorithm>
#include <cmath>

#include "base/bytes.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/abi/host_metadata_focus.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CProcWindowService.h"

namespace irisk {
namespace {

// Turns the focus state of one frame into two records, one of rectangles and flags and one of
// curves, and hands both to the overlay service. DebugOverlay reads the debug flags and gathers
// the host windows, then prepareHybridAfDebugOverlay clears the records, fills them and publishes
// them. In between, OverlayObjectRects must run before OverlayCurves, because the object mode it
// leaves in roiSetSelect decides which score history the curves are read from. The records belong
// to the filter and are reused from call to call, so nothing in them outlives the next
// preparation.
constexpr unsigned kWindows = kHybridAfRegions;
constexpr unsigned kSamples = 16;

// Where the contrast-focus debug section keeps what the overlay reads (bytes).
constexpr size_t kCurveCountAt = 0;  // windows with curves
constexpr size_t kThresholdsAt = 4;  // sixteen 8.8 values
constexpr size_t kCurveTypeAt = 25492;
constexpr size_t kObjectCountAt = 32216;
constexpr size_t kObjectWidthAt = 44772;
constexpr size_t kObjectHeightAt = 46052;
constexpr size_t kObjectModeAt = 129528;     // 0: no objects
constexpr size_t kObjectNoRectsAt = 129532;  // objects without rectangles
constexpr size_t kObjectXAt = 129792;
constexpr size_t kObjectYAt = 131072;
// The Y array has the highest offset of those listed, so this one check also bounds every other
// array the overlay reads. A new offset above it would need the check moved to it.
static_assert(kObjectYAt + 4 * kWindows <= sizeof(sCIspMetaDataSharedCBAFDebug));

// The curve kinds: the ten filter tables, the blur metric's two sharpness measures, and the blur
// extent less its confidence; any other code shows filter table 2.
constexpr uint32_t kFilterCurves = 10;
constexpr uint32_t kSharpnessL1 = 10;
constexpr uint32_t kSharpnessL2 = 11;
constexpr uint32_t kExtentLessConfidence = 12;
constexpr uint32_t kDefaultCurve = 2;
// First index into the blur section's tileHistory; these are separate from the curve kinds, so
// kind 10 reads measure 0 and kind 11 measure 1.
constexpr unsigned kBlurL1 = 0, kBlurL2 = 1, kBlurConf = 2, kBlurExtent = 3;
constexpr unsigned kFirstObject = 0;

enum eObjectMode : uint8_t { kNoObjects = 0, kObjectRects = 1, kObjectsWithoutRects = 2 };

// Does no bounds check of its own: the caller keeps the index below kWindows, which the assertion
// above relies on.
template <typename T>
T At(const void* section, size_t offset) {
  return base::LoadUnaligned<T>(static_cast<const uint8_t*>(section) + offset);
}

/// Each sample divided by the largest; a curve whose largest sample is 0 (or not a number) is
/// shown flat at 0 rather than as a division by zero.
template <typename T>
void Normalise(const T (&samples)[kSamples], float* out) {
  // The maximum is taken in the sample's own type, so 64-bit scores are compared exactly and only
  // the division is done in double. With a largest sample of 400, a sample of 100 becomes 0.25.
  const T top = *std::max_element(samples, samples + kSamples);
  const double d = static_cast<double>(top);
  for (unsigned j = 0; j < kSamples; ++j) {
    out[j] = d != 0.0 && std::isfinite(d) ? static_cast<float>(static_cast<double>(samples[j]) / d)
                                          : 0.0f;
  }
}

}  // namespace

// Needs a non-null debug section and a live window service, both of which
// prepareHybridAfDebugOverlay has checked. It writes only roiSetSelect and secondaryRoi, and
// counts on the record having been cleared.
void CAFOrvak::OverlayObjectRects(uint64_t channel, const sMetaData* meta,
                                  const sCIspMetaDataSharedCBAFDebug* cbafDebug,
                                  const _FE_3A_Stats_Wexa* stats, const sRectSize& s2,
                                  sDebugOverlay_hybridAF& r) const {
  if (At<uint32_t>(cbafDebug, kObjectModeAt) == 0) {
    r.roiSetSelect = kNoObjects;
    return;
  }
  // Here no rectangle is drawn, yet the mode still tells OverlayCurves to take the object's tile
  // scores instead of the plain window scores.
  if (At<uint32_t>(cbafDebug, kObjectNoRectsAt) != 0) {
    r.roiSetSelect = kObjectsWithoutRects;
    return;
  }
  r.roiSetSelect = kObjectRects;
  CProcWindowService* pw = CProcWindowService::instance;
  // The count comes from the section's data, so it is capped to keep both the reads and the index
  // into secondaryRoi in range.
  const uint32_t n = std::min<uint32_t>(At<uint32_t>(cbafDebug, kObjectCountAt), kWindows);
  for (uint32_t i = 0; i < n; ++i) {
    sBTRect sensor{};
    // An object that cannot be converted is skipped but keeps its slot, which stays zero, so later
    // rectangles still sit at their own object's index.
    if (!StatsToImage(stats, meta, At<int32_t>(cbafDebug, kObjectXAt + 4 * i),
                      At<int32_t>(cbafDebug, kObjectYAt + 4 * i),
                      At<uint32_t>(cbafDebug, kObjectWidthAt + 4 * i),
                      At<uint32_t>(cbafDebug, kObjectHeightAt + 4 * i), channel, 0, &sensor)) {
      continue;
    }
    sBTRect mapped{};
    pw->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_SENSOR,
                        PROC_WINDOW_DOMAIN_SCL0, &sensor, &mapped, 0, false, true, true);
    // The rectangle is now in the SCL0 domain, so dividing by that output's size gives fractions
    // of the picture: x = 480 on a width of 1920 becomes 0.25. An unknown size of 0 leaves the
    // rectangle empty.
    if (s2.width != 0 && s2.height != 0) {
      const float w = static_cast<float>(s2.width);
      const float h = static_cast<float>(s2.height);
      r.secondaryRoi[i] = {static_cast<float>(mapped.x) / w, static_cast<float>(mapped.y) / h,
                           static_cast<float>(mapped.width) / w,
                           static_cast<float>(mapped.height) / h};
    }
  }
}

void CAFOrvak::OverlayCurves(const sCIspMetaDataSharedCBAFDebug* cbafDebug,
                             const sCIspMetaDataSharedBlurAFDebug* blurAfDebug,
                             sDebugOverlay_hybridAF& r, sDebugOverlay_hybridAFCurves& c) const {
  // Only the reported count is limited here; the loop fills all kWindows entries whatever it says.
  c.windowCount = std::min<uint32_t>(At<uint32_t>(cbafDebug, kCurveCountAt), kWindows);
  const bool objects = r.roiSetSelect == kObjectRects || r.roiSetSelect == kObjectsWithoutRects;
  for (unsigned i = 0; i < kWindows; ++i) {
    // Unsigned 8.8 fixed point to float: a raw 384 becomes 1.5.
    r.roiC[i] = static_cast<float>(At<uint16_t>(cbafDebug, kThresholdsAt + 2 * i)) / 256.0f;
    const uint32_t code = At<uint32_t>(cbafDebug, kCurveTypeAt + 4 * i);
    c.curveType[i] = code;
    // Only the low byte selects the curve, while curveType keeps the whole code: 0x10B selects
    // kind 11 and is still stored as 0x10B.
    r.roiSource[i] = static_cast<int8_t>(code & 0xFF);
    uint32_t kind = code & 0xFF;
    if (kind == kSharpnessL1 || kind == kSharpnessL2) {
      double samples[kSamples];
      const unsigned measure = kind == kSharpnessL1 ? kBlurL1 : kBlurL2;
      for (unsigned j = 0; j < kSamples; ++j) {
        samples[j] = blurAfDebug->tileHistory[measure][kFirstObject][i][j].Get();
      }
      Normalise(samples, c.curve[i]);
      continue;
    }
    if (kind == kExtentLessConfidence) {
      double samples[kSamples];
      for (unsigned j = 0; j < kSamples; ++j) {
        samples[j] = blurAfDebug->tileHistory[kBlurExtent][kFirstObject][i][j].Get() -
                     blurAfDebug->tileHistory[kBlurConf][kFirstObject][i][j].Get();
      }
      Normalise(samples, c.curve[i]);
      continue;
    }
    // Kinds 10 to 12 have been handled above, so this catches 13 to 255 and keeps the table index
    // below ten. The stored codes are left as reported, not changed to 2.
    if (kind >= kFilterCurves) {
      kind = kDefaultCurve;
    }
    // With objects the curves are those of the first object's tiles.
    const sHostU64* table = objects ? cbafDebug->tileScoreHistory[kFirstObject][kind][i]
                                    : cbafDebug->filterWindowHistory[kind][i];
    uint64_t samples[kSamples];
    for (unsigned j = 0; j < kSamples; ++j) {
      samples[j] = table[j].Get();
    }
    Normalise(samples, c.curve[i]);
  }
}

// Returns false, with nothing published, when either service is missing. The three debug sections
// may be null; state, afMeta and hostRects are read without a test.
bool CAFOrvak::prepareHybridAfDebugOverlay(
    uint64_t channel, uint32_t frameNumber, const sCIspRectNormalized* hostRects,
    const sMetaData* meta, const sAFMetaData* afMeta, const sCAFCameraFocusState* state,
    const sCIspMetaDataSharedAF* sharedAf, const sCIspMetaDataSharedCBAFDebug* cbafDebug,
    const sCIspMetaDataSharedBlurAFDebug* blurAfDebug, const _FE_3A_Stats_Wexa* stats) {
  COverlayService* overlay = COverlayService::GetOrCreate();
  CProcWindowService* pw = CProcWindowService::instance;
  if (overlay == nullptr || pw == nullptr) {
    return false;
  }
  // The records are large for the filter's stack: they live with the filter.
  if (overlayRecord_ == nullptr) {
    overlayRecord_ = new sDebugOverlay_hybridAF;
    overlayCurves_ = new sDebugOverlay_hybridAFCurves;
  }
  sDebugOverlay_hybridAF& r = *overlayRecord_;
  sDebugOverlay_hybridAFCurves& c = *overlayCurves_;
  // Cleared on each call because the same records serve successive frames and channels. The zero
  // also stands for kNoObjects when OverlayObjectRects is not run.
  r = {};
  c = {};
  const sCAFCameraFocusState& s = *state;
  sRectSize s2{};
  pw->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel), PROC_WINDOW_SIZE_SCL0, &s2, 0);
  if (channel == masterPreviewCamCh) {
    sRectSize s0{};
    pw->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel), PROC_WINDOW_SIZE_SENSOR, &s0,
                                frameNumber);
    // Declared outside the loop so that whatever MapHostRect keeps in it carries over to the next
    // window; the windows must therefore be mapped in order.
    sBTRect lastGood{};
    for (unsigned i = 0; i < kWindows; ++i) {
      MapHostRect(channel, hostRects[i], s0, s2, lastGood, &r.primaryRoi[i]);
    }
  }
  // The sections are used all together or not at all. sharedAf is only tested for presence here.
  const bool sections = sharedAf != nullptr && cbafDebug != nullptr && blurAfDebug != nullptr;
  if (sections && s.historyBufferCount != 0 && s.pyrAfObjectWindow != 0) {
    OverlayObjectRects(channel, meta, cbafDebug, stats, s2, r);
  }
  if (sections) {
    OverlayCurves(cbafDebug, blurAfDebug, r, c);
  }

  // The state, in the overlay's own fields where it draws them.
  const uint8_t flags[5] = {debugFlag[0], debugFlag[13], debugFlag[14], debugFlag[15],
                            debugFlag[17]};
  std::copy_n(flags, 5, c.debugFlags);
  c.metaFlag = afMeta->afValid;
  c.lastFocusingMethod = s.engine->GetLastActiveFocusingMethod();
  c.pyramidFlags[0] = s.pyrAfFifteenWindows;
  c.pyramidFlags[1] = s.pyrAfObjectWindow;
  c.pyramidFlags[2] = s.pyrAfWindow15Overlaps;
  c.panning = s.panning;
  c.lensPosition = afMeta->afLensPosition;
  c.historyBuffers = s.historyBufferCount != 0 ? 1 : 0;
  c.masterPreviewChannel = masterPreviewCamCh;
  r.channel = channel;
  r.valid = 1;
  r.lensPosition = afMeta->afLensPosition;
  r.drawPrimary = debugFlag[13];
  r.drawSecondary = debugFlag[14];
  r.drawDetails = debugFlag[15];
  r.drawLabels = debugFlag[17];
  r.modeA = static_cast<uint8_t>(c.lastFocusingMethod);
  r.modeB = r.roiSetSelect;
  r.fdActive = s.pyrAfObjectWindow != 0 ? 1 : 0;
  r.tfActive = s.pyrAfFifteenWindows == 0 ? 1 : 0;  // all sixteen windows
  r.pActive = s.panning;
  const uint32_t ch = static_cast<uint32_t>(channel);
  overlay->setHybridAFData(ch, r);
  overlay->setHybridAFCurves(ch, c);
  return true;
}

// With debugFlag[0] set but the four drawing flags clear, neither branch runs: nothing new is
// published and the service's flag stays as it was.
void CAFOrvak::DebugOverlay(const sCAFCameraFocusState& s, const sMetaData& meta,
                            const sAFMetaData& o, const sCIspMetaDataSharedAF* sharedAf,
                            const sCIspMetaDataSharedCBAFDebug* cbafDebug,
                            const sCIspMetaDataSharedBlurAFDebug* blurAfDebug,
                            const _FE_3A_Stats_Wexa* stats) {
  const bool wanted = debugFlag[0] != 0 && (debugFlag[13] != 0 || debugFlag[14] != 0 ||
                                            debugFlag[15] != 0 || debugFlag[17] != 0);
  if (wanted) {
    COverlayService* overlay = COverlayService::GetOrCreate();
    // overlayFlagSet remembers that the bit was switched on, so the service is told once and not
    // on every frame. The OR keeps the other overlays' bits.
    if (overlayFlagSet == 0) {
      overlay->setOverlayFlags(overlay->overlayFlags | OVERLAY_FLAG_HYBRID_AF);
      overlayFlagSet = 1;
    }
    // The host's focus windows, as the frame carries them.
    sCIspRectNormalized host[kWindows];
    for (unsigned i = 0; i < kWindows; ++i) {
      host[i] = {meta.focus.windowLeft[i], meta.focus.windowTop[i], meta.focus.windowWidth[i],
                 meta.focus.windowHeight[i]};
    }
    prepareHybridAfDebugOverlay(s.channel, meta.frameCount, host, &meta, &o, &s, sharedAf,
                                cbafDebug, blurAfDebug, stats);
  } else if (debugFlag[0] == 0 && overlayFlagSet != 0) {
    // Uses the existing instance, so switching off never creates the service.
    if (COverlayService* overlay = COverlayService::instance) {
      overlay->setOverlayFlags(overlay->overlayFlags & ~OVERLAY_FLAG_HYBRID_AF);
    }
    overlayFlagSet = 0;
  }
}

}  // namespace irisk
