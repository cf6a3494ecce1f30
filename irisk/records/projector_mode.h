// The projector drivers' mode record: one look-up entry, sequence entry or frame setting of a
// structured-light projector. The capture filters, the controller's projector commands and the
// exposure filter pass it along whole.
#pragma once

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

inline constexpr uint32_t kProjectorDefaultCurrent = 0xCAFE;
inline constexpr uint32_t kProjectorMaximumCurrent = 0xCA1B;
inline constexpr uint32_t kProjectorKeepValue = 0xFFFFFFFF;

}  // namespace irisk
