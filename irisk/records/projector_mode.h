// The projector drivers' mode record: one look-up entry, sequence entry or frame setting of a
// structured-light projector. The capture filters, the controller's projector commands and the
// exposure filter pass it along whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct ProjectorMode {
  // The controller's look-up entries write 0.
  uint32_t firstWord;
  // Bit 31: leave the look-up entry's values alone (on a look-up entry: an attribute entry); bit
  // 30: leave its control word alone (a parameter entry); bit 29: also place the mode in the
  // sequence; 0x10000000 marks a mode handed to the driver for programming; bits 0-23 the control
  // word, whose bits 12-15 hold an attribute code.
  uint32_t control;
  // The sequence slot in a command, the entry index or pulse width in a look-up entry, the
  // exposure in a frame's metadata.
  uint32_t slot;
  // Five pulse groups. A current of 0xCAFE takes the group's default current from the driver's
  // projector description and 0xCA1B its maximum; the timing words have special values of their
  // own.
  struct sPulseGroup {
    uint32_t current;
    uint32_t delay;
    uint32_t width;
  } groups[5];
};
ASSERT_OFFSET(ProjectorMode, slot, 8);
ASSERT_OFFSET(ProjectorMode, groups, 12);
ASSERT_SIZE(ProjectorMode, 72);

/// The guard word that goes with the capture filter's special function that turns the proximity
/// check off: any other word leaves the check on.
inline constexpr uint32_t kProximityOffGuard = 0x50524F58;

/// The leading words of a `ProjectorMode` as the strobe setting that a frame's exposure record
/// carries in their place. A record holds either a whole projector mode (request bit 9) or, with
/// request bit 10, the mode word and the two strobes after it, so that one record goes to the
/// strobe driver either way. That is why programming a whole mode sets `control` to 0x10000000
/// and `slot` to the exposure: they are the strobe type and its parameter.
struct sStrobeSetting {
  uint32_t projectorMode;    // `firstWord`: the projector mode that the strobe type converts to
  uint32_t strobeType;       // an `eStrobeType`: 0 unlit, 3 lit, the others projector patterns
  uint32_t strobeParameter;  // the strobe's current or time
  uint32_t secondStrobeType;
  uint32_t secondStrobeParameter;
};
ASSERT_OFFSET(sStrobeSetting, strobeType, offsetof(ProjectorMode, control));
ASSERT_OFFSET(sStrobeSetting, strobeParameter, offsetof(ProjectorMode, slot));
ASSERT_OFFSET(sStrobeSetting, secondStrobeType, offsetof(ProjectorMode, groups[0].current));
ASSERT_OFFSET(sStrobeSetting, secondStrobeParameter, offsetof(ProjectorMode, groups[0].delay));
static_assert(sizeof(sStrobeSetting) <= sizeof(ProjectorMode));

/// What a projector driver tells of its chip and module (`GetProjectorSpec`), in its words.
struct ProjectorSpec {
  uint32_t kind;               // 7: a module that may be power-cycled
  uint32_t defaultCurrent[5];  // of emitter groups 1 to 5
  uint32_t maxCurrent[5];      // calibrated maximum; 0 where the calibration has none
  uint32_t minExposureUs;
  uint32_t minExposureClocks;  // filled in by the capture filter for the sensor's clock
  uint32_t floodPulseWidth;    // µs
  uint32_t maxFloodFrames;     // consecutive
  uint32_t floodPulseThreshold;
  uint32_t minFloodSpacing;  // µs
  uint32_t further[4];
};
ASSERT_OFFSET(ProjectorSpec, minExposureUs, 44);
ASSERT_OFFSET(ProjectorSpec, floodPulseWidth, 52);
ASSERT_SIZE(ProjectorSpec, 84);

/// A projector driver's error record (`GetProjectorErrors`), as the driver fills it; the bytes
/// between the named ones are 0.
struct ProjectorError {
  static constexpr size_t kLatches = 0;  // bytes 0-4: the five latch groups' faults
  static constexpr size_t kCcState = 8;  // the continuity check's state, then its status
  static constexpr size_t kCcStatus = 9;
  static constexpr size_t kDeviceState = 10;      // the emitter chip's own state
  static constexpr size_t kCompanionStatus = 16;  // u16, low byte first: the capacitance chip
  static constexpr size_t kCapacitance = 20;      // u32
  static constexpr size_t kTemperatureChipStatus = 24;
  static constexpr size_t kStatusWordA = 32;  // u16: the supply throttle's status word
  static constexpr size_t kStatusWordC = 34;  // u16: the throttle's status word
  uint8_t bytes[36];
};
ASSERT_SIZE(ProjectorError, 36);

/// A projector driver's temperature record (`ProjectorTemperatureReadGet`).
struct sProjectorTemperature {
  uint8_t request;  // written by the caller: non-zero leaves the sensors unread, only reported
  uint8_t status;   // bits 1 and 2: temperature warnings
  uint8_t status2;  // bit 1: a third warning
  uint8_t reserved;
  float temperature[7];  // °C; -273 when unread
  uint32_t metaWord;     // carried in the frame's projector block; see kTemperatureChipRead
  uint16_t errorFlags;
  uint16_t reserved2;
};
ASSERT_OFFSET(sProjectorTemperature, temperature, 4);
ASSERT_SIZE(sProjectorTemperature, 40);

/// Set by the caller in `metaWord` (its byte 35): the module's temperature chip, which sits on the
/// always-on processor's bus, is read as well. Its thermistors are read all the same.
inline constexpr uint32_t kTemperatureChipRead = 1u << 24;

/// One entry of the capture filter's projector tables: a mode of the look-up table, a frame of the
/// control sequence, or a loop over part of it.
struct IRProjectorControl {
  uint32_t flags;       // bit 4: valid; bit 1: the projector lights the frame
  int32_t repeat;       // the repeat count, or the next entry; -1 on the closing entry
  uint32_t index;       // within the repeat, or the loop's target
  uint32_t pulseWidth;  // µs, from the driver's GetPrimaryPulseWidth
  uint32_t useCount;
  ProjectorMode mode;
};
ASSERT_OFFSET(IRProjectorControl, mode, 20);
ASSERT_SIZE(IRProjectorControl, 92);

/// One line of a misc script: the frame rate (8.8) and analog gain (8.8) of a frame.
struct sProjectorMiscEntry {
  uint16_t frameRate;
  uint16_t gain;
  uint16_t values[4];  // the line's further values, kept as they are
  uint16_t index;
};
ASSERT_SIZE(sProjectorMiscEntry, 14);

inline constexpr uint32_t kProjectorDefaultCurrent = 0xCAFE;
inline constexpr uint32_t kProjectorMaximumCurrent = 0xCA1B;
inline constexpr uint32_t kProjectorKeepValue = 0xFFFFFFFF;

}  // namespace irisk
