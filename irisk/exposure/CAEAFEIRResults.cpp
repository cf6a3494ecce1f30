// The infrared exposure engine's results: the frame's record with its infrared words, the doublet
// of a projector and a flood frame that a projector strobe type asks for, the projector's repeat
// sequence, the bracketed captures of the face-identification flows, and the host's fields.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/exposure/CAEAFEIR.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using base::DivideOrZero;

// Publishes the infrared engine's exposure to the frame's record and the host, and may spread it
// over several frames. GetMetaData and SetProjectorRepeatSequence work alike: they set the shared
// currentUpdate, copy it into a slot with PutFrame, and write a marker and a count that say how
// the slots are to be read. SetUpBktProjectorEitUpdateParam prepares the same currentUpdate for
// bracketed captures, so a caller must store it before setting up the next frame.
// MiscHostMetadataSet runs last and adds the infrared fields to what the base engine wrote.
constexpr uint16_t kFlagProjectorManual = 0x200;
constexpr uint16_t kFlagStrobe = 0x400;
// This mask is kUpdateFull with kFlagStrobe added (0x5E + 0x400), and the manual one below is
// kUpdateFull with kFlagProjectorManual (0x5E + 0x200). GetMetaData tests those two bits to choose
// which infrared words to write.
constexpr uint16_t kUpdateProjector = 0x45E;
constexpr uint16_t kUpdateProjectorManual = 0x25E;
constexpr uint16_t kUpdateFull = 0x5E;
constexpr uint32_t kDoubletMarker = 256;
constexpr uint32_t kRepeatMarker = 1;
constexpr uint32_t kEmptyRepeatMarker = 6;
constexpr uint32_t kRepeatStrobeMarker = 2;
constexpr uint32_t kStrobeRepeat = 5;
constexpr uint32_t kStrobeAfterFlow = 2;
constexpr uint32_t kLit = 3;
constexpr uint32_t kUnlit = 0;
constexpr uint32_t kProjector = 6;
constexpr uint8_t kKindPlain = 255;
constexpr uint8_t kKindPattern7 = 18;
constexpr uint32_t kRepeatFloodCapUs = 9000;
constexpr unsigned kFaceRectWord = 13;   // of the host's face-exposure words
constexpr unsigned kPercentileWord = 4;  // of the host's face-exposure debug words

// A clock rate of 0 gives 0 ms instead of a division by zero. For example, 150,000 clocks at 150
// MHz are 1 ms.
float ClocksToMs(uint64_t clocks, uint32_t pixelClock) {
  return pixelClock == 0 ? 0.0f : static_cast<float>(clocks) * 1000.0f / pixelClock;
}

}  // namespace

// Stores currentUpdate as it stands, so it must be complete before the call; later changes to it
// don't reach the slot. An index past the slots is ignored, which protects the record's arrays.
void CAEAFEIR::PutFrame(sAEMetaDataIR* out, unsigned k, uint32_t strobe, uint32_t probe,
                        uint32_t partner, uint32_t doublet) {
  if (k >= kAEBracketSlots) {
    return;
  }
  out->ext.primary[k] = currentUpdate;
  sAEIRFrames& f = out->ir.frames;
  f.strobeType[k] = strobe;
  f.probeId[k] = probe;
  f.partnerType[k] = partner;
  f.doubletCounter[k] = doublet;
}

// The two outputs are tested separately, so a caller may pass either without the other.
void CAEAFEIR::MiscHostMetadataSet(const sMetaData* /*meta*/, sAEMetaDataExt* ext,
                                   sCIspMetaDataSharedAE* host, const sFlashMetaData* /*flash*/) {
  if (ext != nullptr) {
    ext->infraredStrobeType = aeMode;
  }
  if (host == nullptr) {
    return;
  }
  const sIRAEMetaData& s = irAEMetaData;
  host->faceAELevel = faceAELevel;
  host->exposureRecord[0] = static_cast<uint32_t>(qeltMode);
  host->faceDetectionStatus = faceDetectionStatus;
  host->qeltStartValue = qeltStartValue;
  // With no face the four words are all ones, which keeps that case apart from a rectangle at 0.
  for (unsigned k = 0; k < 4; ++k) {
    host->faceExposure[kFaceRectWord + k] = s.faceCount > 0 ? s.faceRect[k] : 0xFFFFFFFF;
  }
  unsigned n = 0;
  // Tiles are packed without gaps at the grid's own width: in a grid 4 wide, row 2 column 3 goes
  // to index 11. The loop limits cover the source array and the host's array, and larger values
  // are capped to fit 16 bits.
  for (unsigned r = 0; r < numTilesY && r < kAETileRows; ++r) {
    for (unsigned c = 0; c < numTilesX && c < kAETileColumns && n < kAEMaxTiles; ++c) {
      host->tileLuma[n++] = static_cast<uint16_t>(std::min<uint32_t>(tileLuma[r][c], UINT16_MAX));
    }
  }
  host->fdAEDebugParam[kPercentileWord] = static_cast<uint32_t>(s.percentile90Bin);
}

// The base engine's call comes first, and the later steps go by the flags, frame length and
// exposure found in ae after it.
void CAEAFEIR::GetMetaData(const sMetaData* meta, sAEMetaData* ae, sCIspMetaDataSharedAE* host,
                           const sFlashMetaData* flash, sCIspMetaDataSharedCTMStats* ctm) {
  if (ae == nullptr) {
    return;
  }
  // 1.
  CAEAFE::GetMetaData(meta, ae, host, flash, ctm);
  // Requires ae to be the start of a sAEMetaDataExt inside an infrared record, because the cast
  // and IROf reach beyond it. A plain sAEMetaData must not be passed.
  auto* ext = reinterpret_cast<sAEMetaDataExt*>(ae);
  sAEMetaDataIR* out = IROf(ext);
  sAEIRFrames& f = out->ir.frames;
  if ((ae->flags & kFlagProjectorManual) != 0) {
    // The projector's manual frames carry a header of their own; this engine has nothing to put
    // there, so it is left zero.
    std::memcpy(out->ir.projector.header, irResults, sizeof irResults);
  } else if ((ae->flags & kFlagStrobe) != 0) {
    // The word says lit when a flood level is set for the next frame, except in mode 2, where it
    // stays unlit.
    f.strobeWord = irAEMetaData.nextFloodLevel != 0 && aeMode != kStrobeAfterFlow ? kLit : kUnlit;
    f.reserved0 = 0;
    f.reserved1 = 0;
    f.reserved2 = 0xFFFFFFFF;
  }
  // 2.
  ext->qeltMode = static_cast<uint32_t>(qeltMode);
  // The three outcomes exclude one another. The strobe-repeat mode wins over a pending doublet,
  // which then stays pending for a later call.
  if (aeMode == kStrobeRepeat) {
    // 3.
    ae->bracketingMarker = kRepeatStrobeMarker;
  } else if (doubletPending != 0) {
    // 4. The projector frame, then the flood frame, which the loop then goes on from.
    currentUpdate.updateMask = ae->flags;
    currentUpdate.vFrameSize = ae->frameLengthLines;
    currentUpdate.analogGain = 256;
    currentUpdate.digitalGain = 256;
    // The mask, frame length and gains set above go into both slots; just the exposure and the
    // kind change between the two copies.
    currentUpdate.exposure = fixedProjectorIntegration;
    currentUpdate.bracketKind = doubletType7 != 0 ? kKindPattern7 : kKindPlain;
    PutFrame(out, 0, kProjector, 0, 0, kAEIRNoDoublet);
    currentUpdate.exposure = ae->exposureClocks;
    currentUpdate.bracketKind = kKindPlain;
    PutFrame(out, 1, kLit, 0, 0, kAEIRNoDoublet);
    ae->bracketingMarker = kDoubletMarker;
    ae->eitEntryCount = 2;
    // Cleared once the slots are written, so that one request yields one doublet.
    doubletPending = 0;
    doubletType7 = 0;
  } else {
    // 5.
    ae->bracketingMarker = 0;
  }
  // 6.
  if (ae->flags != 0) {
    const auto logSlot = [&](const char* format, const EITUpdateParams& u) {
      vrm::CLogger::Log(
          format, ae->flags, ae->aeUpdateCounter, ae->eitEntryCount,
          static_cast<double>(ClocksToMs(u.exposure, pixelClock)), u.exposure,
          static_cast<double>(ClocksToMs(uint64_t{u.vFrameSize} * virtFrmWidth, pixelClock)),
          u.analogGain, aeMode, f.strobeWord);
    };
    if (ae->eitEntryCount > 0) {
      logSlot("AE-IR:AE#0 (0x%x, %d)(ec %d), exp %.3f(%u), vTime %.3f, ag 0x%x, aemode %u, ir %u\n",
              ext->primary[0]);
      logSlot("AE-IR:AE#1 (0x%x, %d)(ec %d), exp %.3f(%u), vTime %.3f, ag 0x%x, aemode %u, ir %u\n",
              ext->primary[1]);
    } else {
      vrm::CLogger::Log(
          "AE-IR:AE# (0x%x, %d), exp %.3f(%u), vTime %.3f, ag 0x%x, aemode %u, ir %u\n", ae->flags,
          ae->aeUpdateCounter, static_cast<double>(ClocksToMs(ae->exposureClocks, pixelClock)),
          ae->exposureClocks,
          static_cast<double>(
              ClocksToMs(uint64_t{ae->frameLengthLines} * virtFrmWidth, pixelClock)),
          ae->analogGain, aeMode, f.strobeWord);
    }
  }
  // 7.
  MiscHostMetadataSet(meta, ext, host, flash);
}

// Solves the loop's current exposure once and derives the frames from that copy. A null sequence
// counts as an empty one and is published with its own marker.
void CAEAFEIR::SetProjectorRepeatSequence(const sAEProjectorRepeatSequenceParams* sequence,
                                          sAEMetaDataExt* ext, sCIspMetaDataSharedAE* host,
                                          const sMetaData* meta) {
  if (ext == nullptr) {
    return;
  }
  metaData = meta != nullptr ? meta : metaData;
  sAEMetaDataIR* out = IROf(ext);
  SetParamsToMeetTargetEIT(currentEIT(), &currentUpdate, 0);
  const EITUpdateParams current = currentUpdate;
  const unsigned n = sequence != nullptr ? std::min<unsigned>(sequence->count, kAEBracketSlots) : 0;
  const uint32_t floodCap = UsToClocks(kRepeatFloodCapUs);
  for (unsigned k = 0; k < n; ++k) {
    const uint32_t type = sequence->strobeTypes[k];
    // Starts each frame from the solved exposure, so that nothing set for one carries over to the
    // next.
    currentUpdate = current;
    currentUpdate.updateMask = kUpdateProjector;
    // Unlit and flood frames are capped at 9000 µs: a solved 12 ms becomes 9 ms, and 5 ms stays.
    // Other types take the fixed projector integration.
    currentUpdate.exposure = (type == kUnlit || type == kLit) ? std::min(floodCap, current.exposure)
                                                              : fixedProjectorIntegration;
    PutFrame(out, k, type, 0, 0, kAEIRNoDoublet);
  }
  // Undoes the per-frame changes, so that the loop goes on from its solved exposure and not from
  // the last frame of the sequence.
  currentUpdate = current;
  ext->ae.bracketingMarker = n != 0 ? kRepeatMarker : kEmptyRepeatMarker;
  ext->ae.eitEntryCount = static_cast<uint8_t>(n);
  ext->ae.flags = kUpdateProjector;
  ext->ae.bracketing = 0;
  ext->tag = sequence != nullptr ? sequence->floodCount : 0;
  ext->qeltMode = static_cast<uint32_t>(qeltMode);
  // The base version is named explicitly, because the infrared override would replace the marker
  // set above.
  CAEAFE::GetMetaData(meta, &ext->ae, host, nullptr, nullptr);
  MiscHostMetadataSet(meta, ext, host, nullptr);
}

// Describes one bracket in currentUpdate without storing it. The ratio is baseEit over the
// bracket's EIT with 256 as 1.0, and bracketEV is the opposite in 1/256 stops: baseEit 1000
// against an EIT of 4000 gives a ratio of 64 and an EV of +512.
void CAEAFEIR::SetUpBktProjectorEitUpdateParam(uint32_t integration, uint32_t frameLines,
                                               uint16_t gain, uint8_t index, uint8_t count,
                                               uint64_t baseEit, uint8_t mode) {
  EITUpdateParams& u = currentUpdate;
  u.exposure = integration;
  u.vFrameSize = frameLines;
  u.analogGain = gain;
  u.digitalGain = 256;
  u.extraGain = 256;
  // The integration and gains must be set before this call, which computes the EIT from them.
  u.eit = ComputeEIT(u, evMinusFactor);
  u.bracketKind = mode;
  u.bracketFlag = 0;
  u.bracketIndex = index;
  u.bracketFirst = index == 0;
  u.bracketLast = index + 1 == count;
  const double ratio = u.eit == 0 ? 0.0 : static_cast<double>(baseEit) / u.eit * 256.0;
  // The ratio is never stored as 0: an EIT of 0, or a quotient too small to count, gives 1.
  u.bracketRatio = std::max<uint32_t>(base::SaturatingCast<uint32_t>(ratio), 1);
  u.bracketEV =
      (u.eit == 0 || baseEit == 0)
          ? 0
          : base::SaturatingCast<int16_t>(
                std::log2(static_cast<double>(u.eit) / static_cast<double>(baseEit)) * 256.0);
  // The range test leans on the numeric order of the modes; a new mode numbered between these two
  // would get the projector mask as well.
  if (mode >= kAEBracketingQeltManual && mode <= kAEBracketingGMC) {
    u.updateMask = kUpdateProjector;
  } else if (mode == kAEBracketingProjectorManual) {
    u.updateMask = kUpdateProjectorManual;
  } else {
    u.updateMask = kUpdateFull;
  }
  vrm::CLogger::Log("IRBkt mode %d, exp/v/g (%dus/%dus/0x%x), #%d\n", mode,
                    ExposureToExpTimeUS(integration),
                    ExposureToExpTimeUS(uint64_t{frameLines} * virtFrmWidth), gain, index);
}

// Clears the focus fields of both slot sets and leaves the frame lengths as they are.
// eitEntryCount must already be set, since it decides how many slots are cleared.
void CAEAFEIR::AdjustBracketingVsizeForFocus(uint8_t /*first*/, uint8_t /*end*/,
                                             const sAEBracketingParams* /*params*/,
                                             sAEMetaDataExt* ext, const sMetaData* /*meta*/) {
  if (ext == nullptr) {
    return;
  }
  ext->stretchedFrames = 0;
  const unsigned n = std::min<unsigned>(ext->ae.eitEntryCount, kAEBracketSlots);
  for (unsigned k = 0; k < n; ++k) {
    for (EITUpdateParams* slot : {&ext->primary[k], &ext->secondary[k]}) {
      slot->focusCode = 0;
      slot->focusStretched = 0;
    }
  }
}

}  // namespace irisk
