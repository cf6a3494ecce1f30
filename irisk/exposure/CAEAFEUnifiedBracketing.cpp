// Bracketing of several cameras at once: the unified plan of a preview master with a colour or
// infrared slave, the plan of up to three cameras with their own frame entries, and the frames of
// a colour camera paired with its infrared twin. Like the single-camera runs, each call computes
// its frames into the result's slots and then gives the frame's results.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using base::DivideOrZero;

constexpr eCAETableType Table(unsigned type) { return static_cast<eCAETableType>(type); }

// Modes 15 and 16 are the two that GetMetaDataUnifiedBracketing accepts; 17 is not read from a
// request but stamped on multi-channel results, and MultiChBracketingSetFrameTime looks for it
// before it touches the slots.
constexpr uint8_t kModeUnified = 15;
constexpr uint8_t kModeUnifiedColour = 16;
constexpr uint8_t kModeMultiChannel = 17;
// Upper bound of a frame length in lines, 24 bits. It caps the shared length of a colour pair and
// the length computed in SetEntryExposure.
constexpr uint32_t kFrameLinesLimit = 0xFFFFFF;
/// The infrared camera's fixed frame: its integration time in pixel clocks of its 162 MHz clock,
/// the update it asks for and the sensor mode of an RGB-IR frame.
constexpr uint32_t kInfraredExposure = 476280;
// Used just to log the infrared integration time: 476280 clocks / 162 MHz = 2940 µs.
constexpr double kInfraredClockMHz = 162.0;
constexpr uint16_t kInfraredUpdateMask = 1118;
constexpr uint16_t kInfraredSensorMode = 348;
/// The multi-channel entry kind of the infrared camera, whose frames have fixed values.
constexpr uint32_t kInfraredEntry = 3;
constexpr uint8_t kOwnExposureEntry = 2;  // the entry carries its own time and gain

// Converts an offset in 1/256 stops into a factor: 256 gives 2.0, 0 gives 1.0 and -512 gives 0.25.
constexpr float Stops(int16_t ev) { return std::exp2(static_cast<float>(ev) / 256.0f); }

}  // namespace

// Chooses the skip value handed to SetParamsToMeetTargetEIT. With an update in flight
// masterSifrSkip counts as it is, even when negative. Without one it counts if it is not negative
// and this camera has just become master; otherwise the value of currentUpdate is used.
int32_t CAEAFE::UBLowLightArgument() {
  if (inFlightUpdateValid != 0) {
    return masterSifrSkip;
  }
  const int32_t used = (masterSifrSkip >= 0 && switchedToMaster != 0)
                           ? masterSifrSkip
                           : static_cast<int32_t>(currentUpdate.sifrSkip);
  vrm::CLogger::Log("%s: Calling with no history, skip (%d, %d), final used %d\n", Name(),
                    masterSifrSkip, static_cast<int>(currentUpdate.sifrSkip), used);
  return used;
}

// Maps a camera kind to an exposure table: 4 to 9, 1 to 7, other non-zero kinds to 8, while kind 0
// depends on the board. Callers use table 4 instead when a frame's exposure type is 0.
unsigned CAEAFE::UBKindTable(uint8_t kind) const {
  if (kind == 4) {
    return 9;
  }
  if (kind == 1) {
    return 7;
  }
  if (kind != 0) {
    return 8;
  }
  return UBBoardTable();
}

unsigned CAEAFE::UBBoardTable() const {
  const bool own = boardId == 7 || boardId == 8 || (boardId >= 80 && boardId <= 83);
  return own ? 8 : 6;
}

// Overwrites the exposure fields with fixed values and leaves the rest, so callers first copy a
// colour frame or set the bracket fields themselves. The length of 1 line lets a longer frame of
// another camera decide in MultiChBracketingSetFrameTime.
void CAEAFE::SetInfraredFrame(EITUpdateParams* record) const {
  record->vFrameSize = 1;
  record->exposure = kInfraredExposure;
  record->analogGain = record->digitalGain = 256;
  record->extraGain = 256;
  record->updateMask = kInfraredUpdateMask;
  record->sifrExposure = 0;
  record->sifrAnalogGain = record->sifrDigitalGain = 0;
  record->sifrSkip = 0;
  record->sifrTurnOff = 0;
  // The product is widened to 64 bits because 476280 times a factor above 9017 no longer fits into
  // 32. With a factor of 256 the EIT is 476280.
  record->eit = uint64_t{evMinusFactor} * kInfraredExposure / 256;
}

// Links each slot to its successor's ratio, so it has to run after the slots are filled. The last
// slot keeps what it had, and writing the bound as s + 1 < frames keeps zero frames from wrapping
// around.
void CAEAFE::FinishUBSlots(EITUpdateParams* slots, unsigned frames) {
  for (unsigned s = 0; s + 1 < frames; ++s) {
    slots[s].nextBracketRatio = slots[s + 1].bracketRatio;
  }
}

// Computes plan entries first to end - 1 into slots counted from 0. The master's frame is built in
// currentUpdate and stays there after the call, whereas the slave works on a copy. Null params or
// ext leave everything untouched.
void CAEAFE::GetMetaDataUnifiedBracketing(uint64_t t, uint8_t first, uint8_t end,
                                          const sAEUnifiedBracketingParams* params,
                                          sAEMetaDataExt* ext, sCIspMetaDataSharedAE* host,
                                          sCIspMetaDataSharedCTMStats* ctm, const sMetaData* meta,
                                          const SensorConfigParams* primarySensor,
                                          const SensorConfigParams* secondarySensor) {
  if (params == nullptr || ext == nullptr) {
    return;
  }
  metaData = meta != nullptr ? meta : metaData;
  // The plan is indexed by i and the result by i - first: first 2 and end 5 read entries 2 to 4
  // and fill slots 0 to 2. An end at or below first gives zero frames, and the loop does not run.
  end = std::min<uint8_t>(end, kAEBracketSlots);
  const uint8_t frames = end > first ? static_cast<uint8_t>(end - first) : 0;
  const uint8_t mode = static_cast<uint8_t>(params->mode);
  const uint32_t frameLines =
      sifrState == 0 ? (meta != nullptr ? meta->sensorFrameLength : 0) : virtFrmHeight;
  // Taken once before the loop, because it may read currentUpdate.sifrSkip and the loop rewrites
  // currentUpdate with each master frame.
  const int32_t lowLight = UBLowLightArgument();
  const uint8_t kind = meta != nullptr ? meta->cameraKind : 0;
  const bool swap = meta != nullptr && meta->bracketSwap != 0;
  const bool infraredSlave = params->partnerIsInfrared != 0;
  // Sensitivity of the second sensor relative to the first. A missing configuration or a primary
  // ratio that is not positive gives 1.0, which avoids a division by zero and leaves the slave's
  // exposure unscaled.
  const double s =
      (primarySensor != nullptr && secondarySensor != nullptr && primarySensor->effectiveRatio > 0)
          ? secondarySensor->effectiveRatio / primarySensor->effectiveRatio
          : 1.0;
  const double clockMHz = pixelClock / 1e6;
  const auto us = [&](uint32_t clocks) { return clockMHz > 0 ? clocks / clockMHz : 0.0; };
  // What a target handed to the table stands for, as an EIT with the EV-minus factor.
  const auto asEIT = [&](uint64_t target) { return target * evMinusFactor / 256; };
  bool infraredMade = false;

  if (mode != kModeUnified && mode != kModeUnifiedColour) {
    VRM_ERROR("%s: Wrong type of bracketing mode (%d) go to RGB+IR", Name(), mode);
  } else {
    // In mode 16 with neither a swap nor an infrared partner no master frame is computed here, and
    // the slave's copy starts from currentUpdate as it stood on entry.
    const bool master = mode == kModeUnified || swap || infraredSlave;
    for (unsigned i = first; i < end; ++i) {
      const unsigned slot = i - first;
      const uint8_t tp = params->exposureTypes[i];
      const uint8_t slaveTp = params->partnerExposureTypes[i];
      if (master) {
        const uint64_t target = UBTargetEIT(kind, params->exposureRatios[i], tp, t);
        const float ratio = params->secondRatioModes[i] != 0 ? Stops(params->secondRatios[i]) : 0;
        SetParamsToMeetTargetEIT(target, Table(tp != 0 ? UBKindTable(kind) : 4), &currentUpdate,
                                 true, true, frameLines, 0, ratio, lowLight);
        // The index and the count refer to the whole plan, not to this call's slots, so a plan
        // delivered in several calls still has one first and one last frame.
        SetBracketResult(&currentUpdate, asEIT(target), static_cast<uint8_t>(i), params->count);
        currentUpdate.patternTag = params->captureTypes[i];
        const EITUpdateParams& u = currentUpdate;
        vrm::CLogger::Log(
            "%s: UB PreviewMaster[%d] tp %d v %u, exp (%.1f, %.1f) us, gain (%.2f, %.2f)\n", Name(),
            i, tp, u.vFrameSize, us(u.exposure), us(u.sifrExposure), u.analogGain / 256.0,
            u.sifrAnalogGain / 256.0);
        ext->primary[slot] = currentUpdate;
      }
      if (infraredSlave) {
        EITUpdateParams& ir = ext->secondary[slot];
        // The infrared frame starts as a copy of the colour frame just computed, so fields that
        // SetInfraredFrame leaves alone carry over. The index, the first and last marks and the
        // pattern are then set from the plan.
        ir = currentUpdate;
        SetInfraredFrame(&ir);
        ir.bracketIndex = static_cast<uint8_t>(i);
        ir.bracketFirst = i == 0;
        ir.bracketLast = i + 1 == params->count;
        ir.patternTag = params->partnerCaptureTypes[i];
        ext->infraredValue[slot] = params->partnerProjectorValues[i];
        infraredMade = true;
        vrm::CLogger::Log("%s: UB PreviewSlaveIR[%d] v %u, exp %f us, gain %f, pat %d\n", Name(), i,
                          ir.vFrameSize, kInfraredExposure / kInfraredClockMHz,
                          ir.analogGain / 256.0, ir.patternTag);
      } else if (mode == kModeUnifiedColour) {
        // A copy, so that the slave's scaling does not reach currentUpdate, from which the next
        // master frame is computed.
        EITUpdateParams slave = currentUpdate;
        // The slave meets the master's target and then takes the sensitivity ratio, once.
        const uint64_t base = ClampToEITLimits(t);
        // The kind argument is the partner's: a master of kind 1 passes 0, any other passes 1. The
        // table choice below follows the same pairing, with the board's table for a partner of
        // kind 0 and table 7 for kind 1.
        const uint64_t target =
            UBTargetEIT(kind != 1, params->partnerExposureRatios[i], slaveTp, base);
        const unsigned table = slaveTp == 0 ? 4 : (kind == 1 ? UBBoardTable() : 7);
        const float ratio =
            params->partnerSecondRatioModes[i] != 0 ? Stops(params->partnerSecondRatios[i]) : 0;
        SetParamsToMeetTargetEIT(target, Table(table), &slave, true, true, frameLines, 0, ratio,
                                 lowLight);
        ScaleForSensitivity(&slave.exposure, &slave.analogGain, s);
        // Without a companion exposure its gain must stay as it is: ScaleForSensitivity would turn
        // a product below unit gain into a gain of 256 for an exposure of 0.
        if (slave.sifrExposure != 0) {
          ScaleForSensitivity(&slave.sifrExposure, &slave.sifrAnalogGain, s);
        }
        SetBracketResult(&slave, asEIT(target), static_cast<uint8_t>(i), params->count);
        slave.patternTag = params->partnerCaptureTypes[i];
        vrm::CLogger::Log(
            "%s: UB PreviewSlave[%d] tp %d v %u, exp (%.1f, %.1f) us, gain (%.2f, %.2f), m/s "
            "%.2f\n",
            Name(), i, slaveTp, slave.vFrameSize, us(slave.exposure), us(slave.sifrExposure),
            slave.analogGain / 256.0, slave.sifrAnalogGain / 256.0, s);
        (swap ? ext->primary : ext->secondary)[slot] = slave;
      }
      if (sifrState != 0) {
        // The companion exposure of a long-table frame takes the frame's own gain.
        EITUpdateParams& p = ext->primary[slot];
        if (tp == 1 || tp == 3) {
          p.sifrAnalogGain = p.analogGain;
        }
        EITUpdateParams& q = ext->secondary[slot];
        if (mode == kModeUnifiedColour && !infraredSlave && (slaveTp == 1 || slaveTp == 3)) {
          q.sifrAnalogGain = q.analogGain;
        }
      }
      if (mode == kModeUnifiedColour && !infraredSlave) {
        // Both cameras of the pair get the longer of the two frame lengths, so 3000 and 4200 lines
        // both become 4200. This comes after both frames of the step are settled and before the
        // slots are linked.
        const uint32_t lines = std::min<uint32_t>(
            std::max(ext->primary[slot].vFrameSize, ext->secondary[slot].vFrameSize),
            kFrameLinesLimit);
        ext->primary[slot].vFrameSize = ext->secondary[slot].vFrameSize = lines;
      }
    }
    FinishUBSlots(ext->primary, frames);
    FinishUBSlots(ext->secondary, frames);
  }
  // An unknown mode still reports bracketing but with zero entries, and GetMetaData below still
  // runs, so the frame gets its ordinary results.
  const bool known = mode == kModeUnified || mode == kModeUnifiedColour;
  ext->ae.bracketing = 1;
  ext->ae.bracketMode = mode;
  ext->ae.eitEntryCount = known ? frames : 0;
  ext->tag = params->multiCamera;
  ext->infraredExposure = infraredMade ? kInfraredExposure : 0;
  GetMetaData(meta, &ext->ae, host, nullptr, ctm);
}

// Applies the ratio to the gain first and keeps the integration time while the gain stays at or
// above 256, which is 1x. Gain 512 with ratio 0.75 becomes 384 and the exposure is unchanged.
void CAEAFE::ScaleForSensitivity(uint32_t* exposure, uint16_t* gain, double ratio) const {
  const double scaledGain = ratio * *gain;
  if (scaledGain >= 256.0) {
    *gain = base::SaturatingCast<uint16_t>(scaledGain);
    return;
  }
  // Below unit gain the integration time takes the difference: as it stands below one period of
  // the light, in whole periods above it with the gain making up the rest.
  const double wanted = ratio * *exposure * *gain / 256.0;
  // wanted is the integration time that gives the same product at unit gain. Below one flicker
  // period, or with no period known, no whole period fits and the time is taken as it stands.
  if (flickerPeriod == 0 || wanted < static_cast<double>(flickerPeriod)) {
    *exposure = base::SaturatingCast<uint32_t>(wanted);
    *gain = 256;
    return;
  }
  // Rounds down to whole periods; wanted is at least one period here, so the divisor below is not
  // zero. Exposure 50000 at gain 256, ratio 0.5 and period 10000 want 25000, giving 20000 clocks
  // and a gain of 320.
  const uint64_t aligned = static_cast<uint64_t>(wanted) / flickerPeriod * flickerPeriod;
  *exposure = static_cast<uint32_t>(std::min<uint64_t>(aligned, UINT32_MAX));
  *gain = base::SaturatingCast<uint16_t>(wanted * 256.0 / static_cast<double>(aligned));
}

// Plans the frames of one camera of a multi-camera request; it is called per camera, with the
// results gathered in the same ext. Each frame is built in currentUpdate and copied to the
// camera's slot. MultiChBracketingSetFrameTime then evens out the lengths.
void CAEAFE::GetMetaDataMultiChUnifiedBracketing(uint32_t value, uint32_t channel, uint64_t t,
                                                 uint32_t count,
                                                 const sAEChannelBracketBlock* params, uint8_t tag,
                                                 sAEMetaDataExt* ext, sCIspMetaDataSharedAE* host,
                                                 sCIspMetaDataSharedCTMStats* ctm,
                                                 const sMetaData* meta,
                                                 const SensorConfigParams* sensor) {
  if (params == nullptr || ext == nullptr || channel >= kAESlaveSlots) {
    return;
  }
  metaData = meta != nullptr ? meta : metaData;
  // The loop is limited to the slots, while SetBracketResult below receives the requested count.
  const unsigned frames = std::min<uint32_t>(count, kAEBracketSlots);
  const uint32_t frameLines =
      sifrState == 0 ? (meta != nullptr ? meta->sensorFrameLength : 0) : virtFrmHeight;
  const int32_t lowLight = UBLowLightArgument();
  const uint64_t line = virtFrmWidth;
  // The clock of the given sensor configuration has priority; the engine's own pixelClock is the
  // fallback when no configuration is given or its clock is 0.
  const uint64_t clock =
      sensor != nullptr && sensor->pixelClock != 0 ? sensor->pixelClock : uint64_t{pixelClock};
  const double clockMHz = clock / 1e6;
  const auto us = [&](uint32_t clocks) { return clockMHz > 0 ? clocks / clockMHz : 0.0; };
  const uint32_t imageLines = meta != nullptr ? meta->exposure.imageHeight : 0;
  const bool infrared = params->channel == kInfraredEntry;
  const auto kind = static_cast<uint8_t>(params->channel);

  for (unsigned i = 0; i < frames; ++i) {
    EITUpdateParams* out = ext->MultiChannelSlot(channel, i, frames);
    if (out == nullptr) {
      break;  // the request was refused before it got here; nothing past the slots is written
    }
    const sAEChannelBracket& entry = params->frames[i];
    EITUpdateParams& u = currentUpdate;
    uint64_t target = 0;
    if (infrared) {
      SetInfraredFrame(&u);
      u.sifrLines = 0;
      ext->infraredValue[i] = static_cast<float>(entry.offset);
      target = u.eit;
    } else {
      target = UBTargetEIT(kind, entry.offset, entry.tableKind, ClampToEITLimits(t));
      // The companion may be at most as bright as the main exposure: the offset is capped at 0, so
      // 256 gives 1.0 and -256 gives 0.5. Without an offset it is a quarter.
      const float ratio =
          entry.useSifrOffset != 0 ? Stops(std::min<int16_t>(entry.sifrOffset, 0)) : 0.25f;
      if (entry.tableKind == kOwnExposureEntry) {
        SetEntryExposure(entry, clock, frameLines, imageLines, &u);
      } else {
        SetParamsToMeetTargetEIT(target, Table(entry.tableKind != 0 ? UBKindTable(kind) : 4), &u,
                                 true, true, frameLines, 0, ratio, lowLight);
      }
      target = target * evMinusFactor / 256;
    }
    // An entry with its own time and gain, and an infrared one, report the EIT of the record
    // itself, because their exposure did not come from the target. The record's EIT already
    // contains evMinusFactor.
    SetBracketResult(&u, entry.tableKind == kOwnExposureEntry || infrared ? u.eit : target,
                     static_cast<uint8_t>(i), static_cast<uint8_t>(count));
    u.patternTag = entry.patternTag;
    // Copies raw bytes from offset 20 of the entry, with the length taken from the destination.
    // This ties the code to the layout of sAEChannelBracket: moving a field across that offset
    // changes what arrives.
    std::memcpy(u.bracketWords, reinterpret_cast<const uint8_t*>(&entry) + 20,
                sizeof u.bracketWords);
    if (entry.settle != 0) {
      // 15 ms for the lens to settle.
      const uint64_t settle = DivideOrZero(clock * 15 / 1000 + line - 1, line);
      // The settling time is rounded up to lines and added to this frame. With a 600 MHz clock and
      // lines of 6000 clocks, 15 ms are 9000000 clocks, or 1500 lines.
      u.vFrameSize = static_cast<uint32_t>(std::min<uint64_t>(u.vFrameSize + settle, UINT32_MAX));
    }
    vrm::CLogger::Log("%s: MultiUB ch %d bkt %d tp %d v %d exp (%.1f, %.1f) gain (%.2f, %.2f)\n",
                      Name(), channel, i, entry.tableKind, u.vFrameSize, us(u.exposure),
                      us(u.sifrExposure), u.analogGain / 256.0, u.sifrAnalogGain / 256.0);
    *out = u;
    // Limits the companion's gain to the main gain in the slot alone. currentUpdate keeps its
    // value, as it was copied to the slot before.
    if (sifrState != 0 && entry.tableKind >= 1 && entry.tableKind <= 3) {
      out->sifrAnalogGain = std::min(out->analogGain, out->sifrAnalogGain);
    }
  }
  for (unsigned i = 0; i + 1 < frames; ++i) {
    EITUpdateParams* a = ext->MultiChannelSlot(channel, i, frames);
    EITUpdateParams* b = ext->MultiChannelSlot(channel, i + 1, frames);
    if (a != nullptr && b != nullptr) {
      a->nextBracketRatio = b->bracketRatio;
    }
  }
  ext->ae.bracketing = 1;
  ext->ae.bracketMode = kModeMultiChannel;
  ext->ae.eitEntryCount = static_cast<uint8_t>(frames);
  ext->tag = tag;
  // MultiChBracketingSetFrameTime reads this as the number of cameras, so it has to be set before
  // that pass.
  ext->multiChannelCount = value;
  if (infrared) {
    // Set by the infrared camera's entry and kept through the entries computed after it.
    ext->infraredExposure = kInfraredExposure;
  }
  GetMetaData(meta, &ext->ae, host, nullptr, ctm);
}

// Turns an entry's time in µs and its gain factor into a complete frame record, without an
// exposure table. Time becomes pixel clocks and gain is split between analog and extra gain, with
// 256 as 1x.
void CAEAFE::SetEntryExposure(const sAEChannelBracket& entry, uint64_t clock, uint32_t frameLines,
                              uint32_t imageLines, EITUpdateParams* u) const {
  const uint64_t line = virtFrmWidth;
  double time = entry.exposureTime;  // µs
  double gain = entry.gain;
  // One period of the light, in µs.
  const double period = flickerFreq != 0 ? 32768.0 * 1e6 / flickerFreq : 0;
  // flickerFreq holds Hz in its upper 16 bits, and light pulses twice per mains cycle: 0x3C0000
  // gives 8333 µs. An exposure shorter than one pulse cannot be aligned and keeps its time.
  const bool align = entry.alignToFlicker != 0 && period > 0 && time >= period;
  if (align) {
    const double old = time;
    // Rounds to the nearest whole period and lets the gain keep the product. At 60 Hz 23000 µs
    // with gain 1 becomes 25000 µs and gain 0.92; as that is below 1, one period is removed,
    // giving 16667 µs and gain 1.38.
    time = period * std::max(1.0, std::floor(time / period + 0.5));
    gain = entry.gain * old / time;
    if (gain < 1.0 && time > period) {
      time -= period;
      gain = entry.gain * old / time;
    }
  }
  const uint32_t maxAnalog = sensorMaxAnalogGain != 0 ? sensorMaxAnalogGain : UINT16_MAX;
  const auto analog = static_cast<uint16_t>(
      std::min<uint64_t>(base::SaturatingCast<uint64_t>(gain * 256.0 + 0.5), maxAnalog));
  // At least 1, because the extra gain below divides by it.
  u->analogGain = std::max<uint16_t>(analog, 1);
  u->digitalGain = 256;
  // Takes what the analog stage could not supply, and is at least 1x. A gain of 20 with an analog
  // limit of 4096 (16x) leaves 320, or 1.25x.
  u->extraGain = std::max<uint32_t>(
      256, base::SaturatingCast<uint32_t>(gain * 65536.0 / static_cast<double>(u->analogGain)));
  u->exposure = base::SaturatingCast<uint32_t>(time * static_cast<double>(clock) / 1e6 + 0.5);
  const bool sifr = sifrState != 0;
  // The frame must hold the rounded exposure lines plus blanking, and also the image lines plus
  // their margin; the larger need counts.
  uint64_t lines =
      std::max<uint64_t>(blankingLines + DivideOrZero(uint64_t{u->exposure} + line / 2, line),
                         uint64_t{frameLineMargin} + imageLines);
  if (sifr) {
    uint64_t companion = u->exposure / 4;
    uint64_t companionGain = u->analogGain;
    const uint64_t p = flickerPeriod;
    // Aligns the companion if its quarter EIT is worth at least one period at unit gain. With a
    // period of 100, exposure 240 and gain 512, the companion goes from 60 to 100 clocks and its
    // gain to 307, so the product stays near 120.
    if (entry.alignToFlicker != 0 && p != 0 && u->exposure >= p &&
        companion * u->analogGain / 256 >= p) {
      companion = std::min<uint64_t>((companion + p - 1) / p * p, u->exposure);
      companionGain = std::max<uint64_t>(
          256, DivideOrZero(uint64_t{u->exposure} * u->analogGain, companion) / 4);
    }
    // The companion exposure fits into the read-out window; its gain keeps the EIT.
    const uint64_t window =
        sifrExtraLines > blankingLines ? uint64_t{sifrExtraLines - blankingLines} * line : 0;
    // Shortening to the window raises the gain in proportion: 3000 clocks at gain 256 in a window
    // of 2000 become 2000 at 384. A window of 0 applies no limit.
    if (window != 0 && companion > window) {
      companionGain = DivideOrZero(companionGain * companion, window);
      companion = window;
    }
    u->sifrExposure = static_cast<uint32_t>(companion);
    u->sifrAnalogGain = static_cast<uint16_t>(std::min<uint64_t>(companionGain, UINT16_MAX));
    u->sifrDigitalGain = 256;
    u->sifrLines = sifrExtraLines;
    u->sifrSkip = 1;
    lines += sifrExtraLines;
  } else {
    u->sifrExposure = 0;
    u->sifrAnalogGain = u->sifrDigitalGain = 0;
    u->sifrLines = 0;
    u->sifrSkip = 0;
  }
  lines = std::min<uint64_t>(std::max<uint64_t>(lines, frameLines), kFrameLinesLimit);
  u->vFrameSize = static_cast<uint32_t>(lines);
  u->updateMask = ae_update::kFull;
  // Comes last because ComputeEIT reads the finished record.
  u->eit = ComputeEIT(*u, evMinusFactor);
}

// Has to run after the frames of all cameras are computed, since it reads their slots and the
// camera count. Results of another mode, or with a count of 0 or above the slots, are left alone.
void CAEAFE::MultiChBracketingSetFrameTime(sAEMetaDataExt* ext) {
  if (ext == nullptr || ext->ae.bracketMode != kModeMultiChannel || ext->multiChannelCount == 0 ||
      ext->multiChannelCount > kAESlaveSlots) {
    return;
  }
  const unsigned n = ext->multiChannelCount;
  const unsigned frames = std::min<unsigned>(ext->ae.eitEntryCount, kAEBracketSlots);
  // The cameras of one frame read out together: each takes the longest of their frames.
  for (unsigned k = 0; k < frames; ++k) {
    uint32_t lines = 0;
    for (unsigned e = 0; e < n; ++e) {
      if (const EITUpdateParams* slot = ext->MultiChannelSlot(e, k, frames)) {
        lines = std::max(lines, slot->vFrameSize);
      }
    }
    for (unsigned e = 0; e < n; ++e) {
      if (EITUpdateParams* slot = ext->MultiChannelSlot(e, k, frames)) {
        slot->vFrameSize = lines;
      }
    }
  }
}

// Fills a colour frame and its infrared twin for each step. Mode 7 computes one exposure before
// the loop and repeats it, while modes 5 and 6 compute each step from its own offset. Another mode
// gives zero entries, but the frame's results still follow.
void CAEAFE::GetMetaDataRGBIRBracketing(uint64_t t, uint8_t first, uint8_t end,
                                        const sAEBracketingParams* params, sAEMetaDataExt* ext,
                                        sCIspMetaDataSharedAE* host,
                                        sCIspMetaDataSharedCTMStats* ctm, const sMetaData* meta) {
  if (params == nullptr || ext == nullptr) {
    return;
  }
  metaData = meta != nullptr ? meta : metaData;
  end = std::min<uint8_t>(end, kAEBracketSlots);
  const uint8_t frames = end > first ? static_cast<uint8_t>(end - first) : 0;
  const uint8_t mode = static_cast<uint8_t>(params->mode);
  const uint32_t frameLines = meta != nullptr ? meta->sensorFrameLength : 0;
  const unsigned k = (meta != nullptr && meta->cameraKind == 1) ? 3 : 1;
  bool made = true;
  if (mode == 7) {
    SetParamsToMeetTargetEIT(t, Table(k), &currentUpdate, true, false, frameLines, 0, 0.25f,
                             masterSifrSkip);
  } else if (mode != 5 && mode != 6) {
    VRM_ERROR_AT(10, "%s: Wrong type of bracketing mode (%d) go to RGB+IR", Name(), mode);
    made = false;
  }
  for (unsigned i = first; made && i < end; ++i) {
    const unsigned slot = i - first;
    const int16_t ev = params->perBracket.offsets.first[i];
    uint64_t target = t;
    if (mode != 7) {
      target = ClampToEITLimits(
          base::SaturatingCast<uint64_t>(std::exp2(ev / 256.0) * static_cast<double>(t)));
      // The EV-minus factor is divided out before the table is used, because what the table meets
      // counts as target * factor / 256. With a factor of 128 a target of 1000 is handed over as
      // 2000.
      SetParamsToMeetTargetEIT(DivideOrZero(target * 256, uint64_t{evMinusFactor}), Table(5),
                               &currentUpdate, false, false, frameLines, 0, 0.25f, masterSifrSkip);
    }
    EITUpdateParams& colour = ext->primary[slot];
    colour = currentUpdate;
    SetBracketResult(&colour, target, static_cast<uint8_t>(i), params->count);
    colour.bracketFlag = static_cast<uint8_t>(ev);
    // The infrared twin's frame of the same step.
    EITUpdateParams& ir = ext->secondary[slot];
    // Copied after SetBracketResult, so the twin carries the same bracket marks as the colour
    // frame.
    ir = colour;
    SetInfraredFrame(&ir);
    ir.sensorMode = kInfraredSensorMode;
    ext->infraredValue[slot] = params->projection.infraredValues[i];
  }
  if (made) {
    FinishBracketSlots(ext, first, end);
    for (unsigned s = 0; s < frames; ++s) {
      for (EITUpdateParams* slot : {&ext->primary[s], &ext->secondary[s]}) {
        slot->sifrSkip = 0;
        slot->sifrTurnOff = 0;
      }
    }
  }
  // currentUpdate outlives the call, so the skip and turn-off marks are cleared there as well as
  // in the slots.
  currentUpdate.sifrSkip = 0;
  currentUpdate.sifrTurnOff = 0;
  ext->ae.bracketing = 1;
  ext->ae.bracketMode = mode;
  ext->ae.eitEntryCount = made ? frames : 0;
  ext->tag = params->multiCamera;
  ext->stretchedFrames = 0;
  ext->reserved0[0] = ext->reserved0[1] = 0;
  ext->infraredExposure = kInfraredExposure;
  ext->infraredField = -1;
  GetMetaData(meta, &ext->ae, host, nullptr, ctm);
}

}  // namespace irisk
