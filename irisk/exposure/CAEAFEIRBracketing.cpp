// The infrared channel's bracketed captures: the face-identification flows' manual frames, the
// biometric doublets of a flood frame and a projector frame, the secret capture, the GMC frame and
// the projector's manual frames. The colour modes (below 10) and manual requests go to the
// exposure engine's own bracketing.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/exposure/CAEAFEIR.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using base::DivideOrZero;

// Turns a bracketing request into a run of frame records in slots 0 upwards. GetMetaDataBracketing
// settles the flood exposure and the strobe types, gathers them in a job and passes it to the
// filler of the mode. A filler sets up the shared currentUpdate for a frame and then copies it
// into that frame's slot, so the two steps must stay paired and in that order. FinishIRBracketing
// has to run last, because it links neighbouring slots by their ratios. The stored flood values
// and doubletCounter belong to the engine and outlive the request.
constexpr uint32_t kLit = 3;
constexpr uint32_t kUnlit = 0;
constexpr uint32_t kFrameLinesMax = 0xFFFF;
// Without a valid profile, a face size of 400 still gives type 5 and 401 gives type 4.
constexpr uint32_t kFaceSizeForType4 = 400;

// Strobe types by pattern profile (1-6) and probe profile (1-4).
constexpr uint32_t kPreFrameTypes[6] = {6, 5, 6, 5, 6, 5};
constexpr uint32_t kOddDoubletTypes[6] = {6, 5, 7, 4, 6, 5};
// Differs from the odd table for profiles 5 and 6 alone, where even pairs take types 7 and 4 and
// odd pairs 6 and 5.
constexpr uint32_t kEvenDoubletTypes[6] = {6, 5, 7, 4, 7, 4};
// Equals kProbeTypes except for profile 4, which reads 5 instead of 4, in line with the alternate
// rule of TypesFor that no frame of the capture has type 4.
constexpr uint32_t kAlternateProbeTypes[4] = {6, 5, 7, 5};
constexpr uint32_t kProbeTypes[4] = {6, 5, 7, 4};

/// The order of a capture's doublets when it is random; seeded per capture.
struct sDoubletOrder {
  uint32_t state;
  // Steps a linear congruential generator; the unsigned product wraps modulo 2^32, which the
  // method relies on. The upper half is returned because the low bits of such a generator repeat
  // quickly: its lowest bit merely alternates.
  uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  }
};

/// The strobe types of a capture's frames.
struct sCaptureTypes {
  uint32_t preFrame;  // before a GMC doublet, and the GMC frame
  uint32_t oddPair;   // the projector frame of an odd pair without a probe
  uint32_t evenPair;  // of an even pair; also the secret capture's
  uint32_t probe;     // the projector frame of a pair with a probe
};

// Later rules override earlier ones: the face size gives the defaults, a pattern profile replaces
// all but the probe type, a probe profile replaces that one, and the alternate flag then turns 4
// into 5. Face size 500 with pattern 5, no probe profile and no flags gives preFrame 6, oddPair 6,
// evenPair 7 and probe 4.
sCaptureTypes TypesFor(const sAEBracketingParams& p, uint32_t faceSize, bool alternate,
                       bool allPattern6) {
  if (allPattern6) {
    return {6, 6, 6, 6};
  }
  const uint32_t bySize = faceSize <= kFaceSizeForType4 ? 5 : 4;
  sCaptureTypes t = {5, bySize, bySize, bySize};
  const uint32_t pattern = p.projection.infrared.patternProfile;
  // Profiles count from 1 and the tables from 0; a value outside 1 to 6 keeps the defaults and
  // never becomes an index.
  if (pattern >= 1 && pattern <= 6) {
    t.preFrame = kPreFrameTypes[pattern - 1];
    t.oddPair = kOddDoubletTypes[pattern - 1];
    t.evenPair = kEvenDoubletTypes[pattern - 1];
  }
  const uint32_t probe = p.projection.infrared.probeProfile;
  uint32_t alternateProbe = 5;
  if (probe >= 1 && probe <= 4) {
    t.probe = kProbeTypes[probe - 1];
    alternateProbe = kAlternateProbeTypes[probe - 1];
  }
  if (alternate) {
    t.probe = alternateProbe;
    t.oddPair = t.oddPair == 4 ? 5 : t.oddPair;
    t.evenPair = t.evenPair == 4 ? 5 : t.evenPair;
  }
  return t;
}

}  // namespace

// Reads params without a null test, so the caller must have checked it; meta may be null. A frames
// value of 0 is allowed and gives a record with no entries.
void CAEAFEIR::FinishIRBracketing(sAEMetaDataIR* out, uint8_t frames,
                                  const sAEBracketingParams* params, const sMetaData* meta,
                                  sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm) {
  sAEMetaDataExt& ext = out->ext;
  const unsigned n = std::min<unsigned>(frames, kAEBracketSlots);
  // Written as k + 1 < n so that n of 0 skips the loop, where n - 1 would wrap. The last slot has
  // no successor and keeps the nextBracketRatio it came with.
  for (unsigned k = 0; k + 1 < n; ++k) {
    ext.primary[k].nextBracketRatio = ext.primary[k + 1].bracketRatio;
  }
  // A lit first frame after a lit frame keeps the flood illuminator's duty cycle.
  const bool frameLit = meta != nullptr && meta->strobeType == kLit;
  // Projector-manual captures fill ir.projector and leave ir.frames.strobeType alone, so their
  // first strobe type can't be judged here.
  if (n > 0 && frameLit && params->mode != kAEBracketingProjectorManual &&
      out->ir.frames.strobeType[0] == kLit) {
    ExtendForFlood(&ext.primary[0].vFrameSize, ExposureToExpTimeUS(ext.primary[0].exposure));
  }
  ext.ae.bracketing = 1;
  out->ir.frames.storedIntegration = storedIntegration;
  ext.ae.bracketMode = static_cast<uint8_t>(params->mode);
  ext.tag = params->multiCamera;
  ext.ae.bracketingMarker = 0;
  ext.ae.eitEntryCount = static_cast<uint8_t>(n);
  ext.qeltMode = static_cast<uint32_t>(qeltMode);
  // The qualified call passes over the infrared override on purpose: that one sets
  // bracketingMarker itself and, with a doublet pending, would overwrite slots 0 and 1 of the
  // capture.
  CAEAFE::GetMetaData(meta, &ext.ae, host, nullptr, ctm);
  // The override normally ends with this step; as it was passed over, the infrared fields have to
  // be set here.
  MiscHostMetadataSet(meta, &ext, host, nullptr);
}

/// One infrared bracketing request, as the fillers of its modes read it.
struct CAEAFEIR::sIRBracketJob {
  uint64_t t = 0;  // the metered EIT
  // The half-open range first to end indexes the request's arrays; the output slots start at 0
  // whatever first is.
  uint8_t first = 0;
  uint8_t end = 0;
  uint8_t count = 0;
  uint8_t mode = 0;
  const sAEBracketingParams* params = nullptr;
  sAEMetaDataExt* ext = nullptr;
  sAEMetaDataIR* out = nullptr;
  uint32_t frameLimit = 0;  // the frame's integration limit in µs, 0 for none
  sCaptureTypes types = {};
  // The flood frame of a doublet or secret capture.
  uint32_t floodExposure = 0;
  uint16_t floodGain = 256;
  uint32_t floodType = 0;
};

// Refreshes storedIntegration and storedGain, which later steps use as the flood frame's default.
// Without a lit measurement it solves t through currentUpdate, so whatever a caller keeps there
// must be saved beforehand.
void CAEAFEIR::SetBracketFloodExposure(uint64_t t) {
  // The one measured on a lit frame, else the loop's own.
  currentUpdate.bracketWords[0] = currentUpdate.bracketWords[1] = 0;
  uint32_t floodExposure = 0;
  uint16_t floodGain = 256;
  if (storedLitValid != 0) {
    // The measured time is in microseconds and needs converting; the loop's own exposure below is
    // already in pixel clocks.
    floodExposure = UsToClocks(storedLitIntegrationUs);
    floodGain = storedLitGains[0];
  } else {
    SetParamsToMeetTargetEIT(t, &currentUpdate, 0);
    floodExposure = currentUpdate.exposure;
    floodGain = currentUpdate.analogGain;
  }
  storedIntegration = floodExposure;
  storedGain = floodGain;
}

// Converts an integration in pixel clocks to a frame length in lines, rounded down and held
// between virtFrmHeight and 65535. With a width of 1000 and a height of 2000, 1,500,000 clocks
// give 2000 lines and 3,000,000 give 3000.
uint32_t CAEAFEIR::BracketLinesOf(uint64_t clocks) const {
  const uint64_t lines = DivideOrZero(clocks, uint64_t{virtFrmWidth});
  return static_cast<uint32_t>(
      std::min<uint64_t>(std::max<uint64_t>(lines, virtFrmHeight), kFrameLinesMax));
}

// The partner is the strobe type of the projector frame in the same doublet, so that the flood
// frame's record names its counterpart. The probe id stays 0.
void CAEAFEIR::PutFloodFrame(const sIRBracketJob& job, unsigned k, uint8_t total, uint8_t kind,
                             uint32_t partner, uint32_t doublet) {
  SetUpBktProjectorEitUpdateParam(job.floodExposure, BracketLinesOf(job.floodExposure),
                                  job.floodGain, static_cast<uint8_t>(k), total, job.t, kind);
  PutFrame(job.out, k, job.floodType, 0, partner, doublet);
}

// Uses the fixed projector integration at gain 256, which is 1.0, and none of the job's flood
// values.
void CAEAFEIR::PutProjectorFrame(const sIRBracketJob& job, unsigned k, uint8_t total, uint8_t kind,
                                 uint32_t type, uint32_t probe, uint32_t doublet) {
  SetUpBktProjectorEitUpdateParam(fixedProjectorIntegration,
                                  BracketLinesOf(fixedProjectorIntegration), 256,
                                  static_cast<uint8_t>(k), total, job.t, kind);
  PutFrame(job.out, k, type, probe, 0, doublet);
}

// Entry i of the request goes to slot i - first: with first 2 and end 5, entries 2, 3 and 4 land
// in slots 0, 1 and 2.
uint8_t CAEAFEIR::FillQeltManualBrackets(const sIRBracketJob& job) {
  const sAEBracketingParams& params = *job.params;
  for (unsigned i = job.first; i < job.end; ++i) {
    const unsigned k = i - job.first;
    const uint32_t type = params.projection.infrared.strobeTypes[i];
    uint32_t integration = fixedProjectorIntegration;
    uint16_t gain = 256;
    uint32_t probe = 0;
    // Projector types carry a probe id and keep the fixed integration and gain; requested times
    // and gains apply to unlit and flood frames.
    if (type != kUnlit && type != kLit) {
      probe = params.projection.infrared.probeIds[i];
    } else {
      uint32_t us = params.perBracket.integrationTimes[i];
      // The limit works on the requested microseconds. A request of 12000 under a limit of 8000
      // becomes 8000, while 0 stays 0 and selects storedIntegration below.
      if (job.frameLimit != 0) {
        us = std::min(us, job.frameLimit);
      }
      integration = us != 0 ? UsToClocks(us) : storedIntegration;
      gain = params.gains[i] != 0 ? params.gains[i] : storedGain;
    }
    // This extra time lengthens the frame but not the integration. It is held in 64 bits so that
    // the sum below can't wrap.
    const uint64_t extra = UsToClocks(params.projectorWords[i]);
    SetUpBktProjectorEitUpdateParam(integration, BracketLinesOf(integration + extra), gain,
                                    static_cast<uint8_t>(k), job.count, job.t, job.mode);
    PutFrame(job.out, k, type, probe, 0, kAEIRNoDoublet);
  }
  return job.count;
}

// Lays out the capture as flood and projector pairs, with one projector frame ahead of them for
// GMC. A GMC request for 4 frames gives a total of 5: the opening frame and 2 pairs.
uint8_t CAEAFEIR::FillDoubletBrackets(const sIRBracketJob& job) {
  const auto& infrared = job.params->projection.infrared;
  const bool gmc = job.mode == kAEBracketingGMCDoublet;
  // The GMC doublet opens with one projector frame; the frames are counted as requested, and
  // the result holds twelve.
  const uint8_t total =
      static_cast<uint8_t>(std::min<unsigned>(job.count + (gmc ? 1 : 0), kAEBracketSlots));
  // The second bound leaves room for whole pairs behind the opening frame, so k stays below total
  // throughout the loop.
  const unsigned pairs = std::min<unsigned>(job.count / 2, (total - (gmc ? 1 : 0)) / 2);
  unsigned k = 0;
  if (gmc) {
    PutProjectorFrame(job, k++, total, kAEBracketingGMC, job.types.preFrame, 0, kAEIRNoDoublet);
  }
  sDoubletOrder order{static_cast<uint32_t>(IspTimeCodeGet() & 0xFFFF)};
  for (unsigned j = 0; j < pairs; ++j) {
    // Probe ids and flags are indexed by pair here, whereas FillQeltManualBrackets indexes them by
    // request entry.
    const uint32_t probe = infrared.probeIds[j];
    const int16_t flag = infrared.probeFlags[j];
    // Pairs count from 0, so the first takes the even type. A nonzero probe id overrides both with
    // the probe type.
    const uint32_t doubletType = (j % 2) != 0 ? job.types.oddPair : job.types.evenPair;
    const uint32_t projectorType = probe != 0 ? job.types.probe : doubletType;
    bool projectorFirst = false;
    // Order 1 draws at random and order 2 follows the pair's flag; with other values the flood
    // frame goes first.
    if (infrared.doubletOrder == 1) {
      projectorFirst = (order.Next() & 1) != 0;
    } else if (infrared.doubletOrder == 2) {
      projectorFirst = flag == 1;
    }
    // Read once so that both frames carry the same number. The increment after the pair separates
    // it from the next one, also across captures.
    const uint32_t pair = doubletCounter;
    if (projectorFirst) {
      PutProjectorFrame(job, k++, total, kAEBracketingBioDoublet, projectorType, probe, pair);
      PutFloodFrame(job, k++, total, kAEBracketingBioDoublet, projectorType, pair);
    } else {
      PutFloodFrame(job, k++, total, kAEBracketingBioDoublet, projectorType, pair);
      PutProjectorFrame(job, k++, total, kAEBracketingBioDoublet, projectorType, probe, pair);
    }
    ++doubletCounter;
  }
  return total;
}

// Two frames mean flood then projector, one means the projector alone. Any other count is logged
// and fills no slot, and the result of 0 then leaves the record without entries.
uint8_t CAEAFEIR::FillSecretBrackets(const sIRBracketJob& job) {
  const uint32_t probe = job.params->projection.infrared.probeIds[0];
  const uint32_t pair = doubletCounter;
  const uint32_t type = job.types.evenPair;
  uint8_t frames = 0;
  if (job.count == 2) {
    PutFloodFrame(job, 0, 2, job.mode, type, pair);
    PutProjectorFrame(job, 1, 2, job.mode, type, probe, pair);
    frames = 2;
  } else if (job.count == 1) {
    PutProjectorFrame(job, 0, 1, job.mode, type, probe, pair);
    frames = 1;
  } else {
    VRM_ERROR("%s: secret probe capture count incorrect: %u\n", Name(), job.count);
  }
  ++doubletCounter;
  return frames;
}

uint8_t CAEAFEIR::FillProjectorManualBrackets(const sIRBracketJob& job) {
  const sAEBracketingParams& params = *job.params;
  for (unsigned i = job.first; i < job.end; ++i) {
    const unsigned k = i - job.first;
    // The requested time is raised to minExposure. The inner limit comes before the narrowing
    // cast, which would otherwise cut a value above 32 bits down to its low part.
    const uint32_t integration =
        std::max<uint32_t>(UsToClocks(params.perBracket.integrationTimes[i]),
                           static_cast<uint32_t>(std::min<uint64_t>(minExposure, UINT32_MAX)));
    SetUpBktProjectorEitUpdateParam(integration, BracketLinesOf(integration), params.gains[i],
                                    static_cast<uint8_t>(k), job.count, job.t, job.mode);
    // Copied directly and not through PutFrame, which would also write ir.frames; this mode
    // describes its frames in ir.projector.
    job.ext->primary[k] = currentUpdate;
    job.out->ir.projector.projector[k] = params.projection.projector[i];
  }
  return job.count;
}

// A null params or ext returns before any state changes. Past that test the engine's metaData and
// stored flood values are updated, even for a request that then goes to the base engine.
void CAEAFEIR::GetMetaDataBracketing(uint64_t t, uint8_t first, uint8_t end,
                                     const sAEBracketingParams* params, sAEMetaDataExt* ext,
                                     sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm,
                                     const sMetaData* meta, const SensorConfigParams* primarySensor,
                                     const SensorConfigParams* secondarySensor) {
  if (params == nullptr || ext == nullptr) {
    return;
  }
  metaData = meta != nullptr ? meta : metaData;
  // Must come before the job is filled, since its flood defaults are copied from the values stored
  // here.
  SetBracketFloodExposure(t);
  sIRBracketJob job;
  const uint32_t faceSize = qeltAEStored != 0      ? storedFaceSize
                            : fdAEState != nullptr ? fdAEState->descriptor.faceSize
                                                   : 0;
  job.types = TypesFor(*params, faceSize, alternatePattern != 0, allPattern6 != 0);
  if (params->manual != 0 || params->mode < kAEBracketingQeltManual) {
    // The colour modes and manual requests.
    CAEAFE::GetMetaDataBracketing(t, first, end, params, ext, host, ctm, meta, primarySensor,
                                  secondarySensor);
    return;
  }
  job.t = t;
  // The end is limited first and the start is then limited to the end, so the subtraction can't
  // wrap: first 9 with end 5 becomes first 5 and count 0.
  job.end = std::min<uint8_t>(end, kAEBracketSlots);
  job.first = std::min(first, job.end);
  job.count = static_cast<uint8_t>(job.end - job.first);
  job.mode = static_cast<uint8_t>(params->mode);
  job.params = params;
  job.ext = ext;
  job.out = IROf(ext);
  job.frameLimit = meta != nullptr ? meta->exposure.integrationLimitUs : 0;
  job.floodExposure = storedIntegration;
  job.floodGain = storedGain;
  job.floodType = storedStrobeType;
  // Without a stored exposure the flood frame follows the frame's metadata instead. With no
  // metadata either, it gets 0 clocks at gain 256.
  if (qeltAEStored == 0) {
    job.floodExposure = meta != nullptr ? meta->ae.exposureClocks : 0;
    job.floodGain = meta != nullptr ? meta->ae.analogGain : 256;
    job.floodType = irAEMetaData.nextFloodLevel != 0 ? kLit : kUnlit;
  }

  uint8_t frames = 0;
  switch (params->mode) {
    case kAEBracketingQeltManual:
      frames = FillQeltManualBrackets(job);
      break;
    case kAEBracketingBioDoublet:
    case kAEBracketingGMCDoublet:
      frames = FillDoubletBrackets(job);
      break;
    case kAEBracketingSecret:
      frames = FillSecretBrackets(job);
      break;
    case kAEBracketingGMC:
      PutProjectorFrame(job, 0, 1, job.mode, job.types.preFrame, 0, kAEIRNoDoublet);
      frames = 1;
      break;
    case kAEBracketingProjectorManual:
      frames = FillProjectorManualBrackets(job);
      break;
    // Leaves frames at 0, so FinishIRBracketing still publishes a consistent record with no
    // entries.
    default:
      VRM_ERROR("%s: unknown infrared bracketing mode %u\n", Name(), params->mode);
      break;
  }
  FinishIRBracketing(job.out, frames, params, meta, host, ctm);
}

}  // namespace irisk
