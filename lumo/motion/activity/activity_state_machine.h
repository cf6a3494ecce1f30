// The activity state machine. The engine keeps two: the class instance follows each window's
// classification, the context instance also the window's context (Bluetooth, fast GPS, an
// external vehicle state, time-outs). Each state stands for a published activity class.
#pragma once

#include <cstdint>

#include "lumo/motion/motion_fsm.h"

namespace lumo::motion::activity {

/// What each window tells both machines.
struct sWindowRecord {
  uint64_t referenceTime = ~uint64_t{0};  // µs
  uint64_t now = 0;                       // µs, of the newest sample
  uint64_t lastStepsTime = 0;             // µs, of the last window with new steps
  uint64_t lastGpsTime = 0;               // µs, of the last GPS speed
  float newSteps = 0;
  float gpsFixTime = 0;  // µs, of the last fix of the second kind
  uint8_t bluetooth = 0;
  uint8_t fastGpsWithoutSteps = 0;
  uint8_t fastGpsFixNewer = 0;
  uint8_t externalVehicle = 0;
  uint8_t constant = 2;
  uint32_t decision = 0;  // 2 when the device was still, else the decided type code
};

class VorpelActivityStateMachine : public MotionFsm {
 public:
  enum Event : uint8_t {
    kOtherClass = 1,
    kWalkingClass = 2,
    kRunningClass = 3,
    kStationaryClass = 4,
    kVehicleClass = 5,
    kMovingAtSpeed = 6,
    kFastGpsWithoutSteps = 7,
    kBluetoothWindow = 8,
    kNoBluetoothWindow = 9,
    kCyclingClass = 10,
    kFastGpsFix = 11,
    kExternalVehicle = 12,
    kLowDrivingEvidence = 13,
  };
  static constexpr uint64_t kRows = 99;

  explicit VorpelActivityStateMachine(uint8_t id);

  /// The window's events before the classification; `context` for the context instance.
  void Window(const sWindowRecord& record, bool context, bool timeoutsAllowed);
  /// The still-window counter, after the window's events.
  void CountStill();

  /// The published class of the current state.
  uint32_t PublishedClass() const;
  bool InVehicle() const { return currentState >= 5 && currentState <= 9; }
  uint8_t VehicleSubKind() const;

  float semi = 0, arm = 0, stowed = 0;  // the driving-evidence sums
  sWindowRecord window;
  uint8_t output = 1;
  uint32_t vehicleWindows = 0;
  uint32_t stillWindows = 0;
};

}  // namespace lumo::motion::activity
