// The screen-orientation service "orientation": its commands, its property and the report by which
// the host learns each new orientation. Little endian, at any alignment.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::orientation {

inline constexpr uint32_t kCommandOperation = 32;

/// A u32: non-zero asks for orientation (and lets the gyro help while the device moves).
inline constexpr uint32_t kEnableProperty = 0;

enum Command : uint8_t {
  kGetOrientation = 2,  // answers the cached Report
  kConfigure = 4,       // ConfigureCommand
  kKeyboard = 5,        // KeyboardCommand
};

enum Code : uint8_t {
  kUndecided = 0,
  kPortrait = 1,            // y points down
  kPortraitUpsideDown = 2,  // y points up
  kLandscapeLeft = 3,       // x points down
  kLandscapeRight = 4,      // x points up
  kFaceUp = 5,              // lying flat, screen up
  kFaceDown = 6,
  kHeld = 7,  // survives an undecided sample
};

struct PACKED ConfigureCommand {
  uint8_t command;  // 4
  uint8_t formFactor;
  uint8_t seenCover;
};
ASSERT_SIZE(ConfigureCommand, 3);

struct PACKED KeyboardCommand {
  uint8_t command;  // 5
  uint8_t attached;
};
ASSERT_SIZE(KeyboardCommand, 2);

/// Each change, as a type-196 event, and the answer to kGetOrientation.
struct PACKED Report {
  static constexpr uint8_t kReportId = 2;

  uint64_t timestamp;  // µs, of the sample that decided it
  uint8_t reportId;    // 2
  uint8_t code;        // Code
};
ASSERT_SIZE(Report, 10);

}  // namespace lumo::orientation
