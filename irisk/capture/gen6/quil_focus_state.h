// The generation-6 capture filter's focus movement: the multistep record that carries a move of
// the lens from its start to its target, as one direct move and its settling time or as a series
// of small steps, each with its own delay, and the frames that the move spoils.

#pragma once

#include <cstdint>

namespace irisk {

/// How the lens moves in one direction: from the device's software slew-rate configuration.
struct sQuilSlewGroup {
  uint32_t slewWordA;     // the configuration's first word, its halves swapped
  uint32_t settlingTime;  // µs
  uint32_t stepDelay;     // µs between steps
  uint32_t extraWord;
  uint32_t slewWordB;  // the second word, its halves swapped
  uint32_t slewValue;
  uint8_t stepping;  // stepped moves are allowed
  uint8_t maxStep;   // positions per step
  uint8_t option;
};

/// One move of the lens. Positions are the device's logical lens positions; during a stepped move
/// the position is 16.16 fixed point, of which the device is told the integer part.
struct sQuilMultistep {
  uint32_t moving;
  uint8_t sensitive;  // moves asked for as time-sensitive land in steps
  int16_t startPosition;
  uint16_t target;
  uint16_t remembered;     // the position when streaming stopped, restored at the next start
  int16_t distance;        // start - target
  sQuilSlewGroup falling;  // moves towards lower positions
  sQuilSlewGroup rising;   // moves towards higher positions
  uint8_t stepFlag;        // 1 on the first step of a move
  uint32_t nextPosition;
  uint16_t nextFraction;  // the 16.16 fraction of the next position
  uint32_t stepDelayNow;  // µs until the next step or check
  uint8_t logging;
  uint8_t extraFrameRule;  // one more spoiled frame when the focus window is exposed too early
};

/// The focus movement of the filter.
struct sQuilFocusState {
  sQuilMultistep multistep_ = {};
  bool multistepValid_ = false;  // made for a focus device
  bool fastMove_ = false;        // the next move goes straight to its target
  bool focusQueued_ = false;     // a queued exposure set carried a focus item
  bool steppingSwitch_ = true;   // the filter allows stepped landings
  uint32_t focusTag_ = 0;        // the tag of the last focus result that moved the lens
  uint32_t spoiledFrames_ = 0;   // frames the last move spoils
};

}  // namespace irisk
