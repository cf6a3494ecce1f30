// The exposure filter's result of a frame, `sAEMetaDataExt`: the payload of an output buffer of
// the exposure filter (8016 bytes, zero-filled for each frame), which the capture side turns into
// sensor updates. It opens with the exposure record that the capture side copies into the frame it
// applies to; a bracketed capture adds one exposure record a frame in the slots that follow.
//
// In the embedded record, `bracketing` is the bracketing-active byte, `bracketMode` the run's mode
// and `eitEntryCount` the number of slots that hold frames. Offsets past the record are ours.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/exposure/ae_update.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/projector_mode.h"

namespace irisk {

inline constexpr unsigned kAEBracketSlots = 12;
inline constexpr unsigned kAEMetaDataExtBytes = 8016;
inline constexpr unsigned kAESlaveSlots = 3;
inline constexpr unsigned kAEBracketSlaves = 2;

/// What the capture side programs with a slot beside its exposure.
struct sAEBracketEntry {
  ProjectorMode projector;
  uint32_t strobeType[2];
  uint32_t strobeValue[2];
};
ASSERT_SIZE(sAEBracketEntry, 88);

struct sAEMetaDataExt {
  sAEMetaData ae;
  uint8_t tag;              // the request's tag
  uint8_t stretchedFrames;  // frames lengthened for a lens move
  uint8_t reserved0[2];
  uint32_t multiChannelCount;
  uint32_t infraredExposure;  // pixel clocks of the infrared frames, 0 without
  int32_t infraredField;
  uint32_t manualExtra;       // a manual exposure's extra value
  uint16_t manualSecondGain;  // and its second gain
  uint16_t manualSifrSecondGain;
  uint32_t qeltMode;
  uint32_t infraredStrobeType;
  float infraredValue[kAEBracketSlots];
  // One record a frame: the camera's own, and the second camera's in the dual modes.
  EITUpdateParams primary[kAEBracketSlots];
  EITUpdateParams secondary[kAEBracketSlots];
  sAEBracketEntry entries[kAEBracketSlots];
  // The filter's own fields: the state of a flash sequence and the slave cameras' exposures.
  uint8_t preflashDone;        // 1 when a preflash phase has converged, 2 on the main flash
  uint8_t bracketedMainFlash;  // the main flash belongs to a bracketed capture
  uint16_t restoreMarker;      // 256 on a restore that sends no sensor update
  uint32_t mainFlashBrightness[2];
  uint32_t slaveCount;
  uint32_t slaveChannel[kAESlaveSlots];
  // The sensor context that the exposure loop asks for: -1 none, 0 normal, 1 low light, 2 full
  // resolution.
  int32_t contextRequest;
  SlaveUpdateParams slaves[kAESlaveSlots];
  // A bracketed capture's slaves, one slot a frame.
  uint32_t bktSlaveChannel[kAEBracketSlaves][kAEBracketSlots];
  SlaveUpdateParams bktSlaves[kAEBracketSlaves][kAEBracketSlots];
  // Multi-channel bracketing: the camera of each entry. The entries share the 24 slots of
  // `primary` and `secondary`, entry e's frame k in slot e x frames + k (see MultiChannelSlot).
  uint32_t multiChannelIds[kAESlaveSlots];
  // The main flash as the capture side fires it: whether (slow sync), its timing and duration,
  // and the level to which the flash is lowered when even the shortest exposure is too bright
  // (0: as configured).
  uint8_t flashFire;
  uint8_t flashOverflow;
  uint16_t flashLevel;
  uint32_t flashTiming[2];
  uint32_t flashDurationUs;
  uint16_t flashOffBrightness[3];  // of the exposure restored after the flash
  uint8_t reserved2[kAEMetaDataExtBytes - 7986];

  /// Frame `frame` of multi-channel entry `entry` in a run of `frames` frames; null beyond the
  /// slots.
  EITUpdateParams* MultiChannelSlot(unsigned entry, unsigned frame, unsigned frames) {
    const unsigned k = entry * frames + frame;
    if (frame >= frames || k >= 2 * kAEBracketSlots) {
      return nullptr;
    }
    return k < kAEBracketSlots ? &primary[k] : &secondary[k - kAEBracketSlots];
  }
};
ASSERT_OFFSET(sAEMetaDataExt, tag, 2488);
ASSERT_OFFSET(sAEMetaDataExt, primary, 2568);
ASSERT_OFFSET(sAEMetaDataExt, secondary, 3912);
ASSERT_OFFSET(sAEMetaDataExt, entries, 5256);
ASSERT_OFFSET(sAEMetaDataExt, preflashDone, 6312);
ASSERT_OFFSET(sAEMetaDataExt, slaves, 6344);
ASSERT_OFFSET(sAEMetaDataExt, bktSlaves, 6608);
ASSERT_OFFSET(sAEMetaDataExt, multiChannelIds, 7952);
ASSERT_SIZE(sAEMetaDataExt, kAEMetaDataExtBytes);

}  // namespace irisk
