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

inline constexpr uint32_t kProjectorDefaultCurrent = 0xCAFE;
inline constexpr uint32_t kProjectorMaximumCurrent = 0xCA1B;
inline constexpr uint32_t kProjectorKeepValue = 0xFFFFFFFF;

}  // namespace irisk
