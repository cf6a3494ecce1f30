// The gesture service "gesture": its commands and the report by which the host learns that the
// user raised the device to look at it. Little endian, at any alignment.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::gesture {

inline constexpr uint32_t kCommandOperation = 32;

/// A u32, ReportLevel: whether the gesture is watched for, and what the host hears of it.
inline constexpr uint32_t kReportsProperty = 0;

enum ReportLevel : uint32_t {
  kOff = 0,        // the accelerometer is not used
  kConfirmed = 1,  // only a confirmed gesture, which also wakes the host
  kEvery = 2,      // every notification and scheduled value
};

enum Command : uint8_t {
  kSchedule = 3,     // ScheduleCommand
  kControlMode = 5,  // ControlModeCommand
};

/// Each command's length, by its first byte; a command of another length is refused.
inline constexpr uint8_t kCommandLengths[] = {0, 5, 16, 10, 4, 4, 8};

enum Mode : uint8_t {
  kModeRestart = 5,  // with options 0: forgets a gesture once the samples paused for a second
  kModeClear = 7,
};

/// A report of `value` after `delay`; value 0 empties the schedule.
struct PACKED ScheduleCommand {
  uint8_t command;  // 3
  uint8_t value;
  uint64_t delay;  // µs after the previous entry, or after now when there is none
};
ASSERT_SIZE(ScheduleCommand, 10);

struct PACKED ControlModeCommand {
  uint8_t command;  // 5
  uint8_t mode;     // Mode
  uint8_t options;  // bit 0: a still device may also start a gesture
  uint8_t reserved;
};
ASSERT_SIZE(ControlModeCommand, 4);

enum Code : uint8_t {
  kGestureConfirmed = 1,
  kGestureEnded = 2,
  kGestureStarted = 4,
  kGestureAbandoned = 7
};

/// As a type-196 event.
struct PACKED Report {
  static constexpr uint8_t kReportId = 6;

  uint8_t reportId;  // 6
  uint8_t code;      // Code, or a scheduled value
  uint8_t startPose;
  uint8_t endPose;
  uint8_t mode;       // 1 for a detected gesture, 0 for a scheduled value
  uint8_t hostWants;  // the host asked for every report
  uint8_t direction;  // of the screen's top while viewing flat: 1 -y, 2 +y, 3 -x, 4 +x; else 0
  uint8_t reserved;
};
ASSERT_SIZE(Report, 8);

}  // namespace lumo::gesture
