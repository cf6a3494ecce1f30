// The records that the activity engine hands to the other motion components: the activity record
// that it publishes after every batch and the step record that it publishes after every classified
// window. Both travel on motion event channels; the host sees parts of them in its activity and
// step-count records.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::motion::activity {

/// Activity type codes: bit sets shared by the classifier, the state machines and the host.
enum eActivityType : uint32_t {
  kTypeNone = 0,
  kTypeStationary = 0x1,
  kTypeStill = 0x2,
  kTypeSemiStationaryBits = 0x4,
  kTypeWalking = 0x10,
  kTypeCycling = 0x20,
  kTypeRunning = 0x40,
  kTypeVehicle = 0x1000,
  kTypeSemiStationary = 0xC,
  kTypeDrivingArm = 0x71000,
  kTypeDrivingStowed = 0x81000,
};

inline constexpr uint32_t kRestingBits = 0x303;
inline constexpr uint32_t kPedestrianBits = 0x70;
inline constexpr uint32_t kVehicleBits = 0x7300;

/// The engine's published state after a batch.
struct PACKED sActivityRecord {
  uint32_t activityClass;
  uint8_t output;  // the state machine's output byte: 1 or 3
  uint8_t reserved5[3];
  uint8_t inVehicle;  // the context machine is in a vehicle state
  uint8_t moving;     // the class is non-zero and not a resting one
  uint8_t reserved10[6];
  uint64_t windowTime;  // µs, of the machine's last window
  uint8_t reserved24[7];
  uint8_t vehicleSubKind;       // 4, 2, 1 or 0
  float drivingStowedEvidence;  // running sums over the last 24 windows
  float drivingArmEvidence;
  float semiStationaryEvidence;
  uint8_t reserved44[20];
  uint32_t unset;  // 0xFFFF0000
  uint8_t reserved68[4];
};
ASSERT_OFFSET(sActivityRecord, inVehicle, 8);
ASSERT_OFFSET(sActivityRecord, windowTime, 16);
ASSERT_OFFSET(sActivityRecord, vehicleSubKind, 31);
ASSERT_OFFSET(sActivityRecord, drivingStowedEvidence, 32);
ASSERT_OFFSET(sActivityRecord, semiStationaryEvidence, 40);
ASSERT_OFFSET(sActivityRecord, unset, 64);
ASSERT_SIZE(sActivityRecord, 72);

/// The activity channel's value: the record between a prefix and a tail that it does not fill.
struct PACKED sActivityValue {
  uint8_t prefix[8];
  sActivityRecord record;
  uint8_t tail[40];
};
ASSERT_SIZE(sActivityValue, 120);

/// The activity-class channel's value: the same prefix and record, no tail.
struct PACKED sActivityClassValue {
  uint8_t prefix[8];
  sActivityRecord record;
};
ASSERT_SIZE(sActivityClassValue, 80);

/// The pedometer's totals after a classified window.
struct PACKED sStepRecord {
  uint32_t steps;         // since the engine started
  uint8_t averageStride;  // cm, over the steps since the last record
  uint8_t windowCount;    // windows analysed, wrapping
  uint8_t reserved6[2];
  float distance;          // m, since the engine started
  float activeTime;        // s of stepping since the engine started
  uint32_t intervalSteps;  // counted since the last record
  uint16_t cadence;        // steps per second x 100, smoothed
  uint8_t reserved22[2];
  uint64_t intervalStart;  // µs, of the first step counted since the last record; 0 without one
  uint64_t firstStepTime;  // µs, of the first step of the current walk; 0 without one
  uint64_t intervalEnd;    // µs, of the last step counted
  uint64_t recordTime;     // µs, of the newest accelerometer sample analysed
  float pace;              // s per m, smoothed; 0 while unknown
  uint8_t reserved60[4];
};
ASSERT_OFFSET(sStepRecord, distance, 8);
ASSERT_OFFSET(sStepRecord, intervalSteps, 16);
ASSERT_OFFSET(sStepRecord, cadence, 20);
ASSERT_OFFSET(sStepRecord, intervalStart, 24);
ASSERT_OFFSET(sStepRecord, firstStepTime, 32);
ASSERT_OFFSET(sStepRecord, intervalEnd, 40);
ASSERT_OFFSET(sStepRecord, recordTime, 48);
ASSERT_OFFSET(sStepRecord, pace, 56);
ASSERT_SIZE(sStepRecord, 64);

/// The elevation tracker's summary after each step record.
struct PACKED sElevationSummary {
  uint32_t floorsUp;
  uint32_t floorsDown;
  uint32_t ascent;      // cm
  uint32_t descent;     // cm
  float largestSpread;  // Pa
  uint8_t floorState;   // 0 level, 1 ascending, 255 descending
  uint8_t reserved21;
  uint16_t flags;
  int16_t temperature;  // 0.1 degC; 0x7fff unknown
  uint8_t reserved26[2];
  float meanPressure;  // Pa
};
ASSERT_OFFSET(sElevationSummary, largestSpread, 16);
ASSERT_OFFSET(sElevationSummary, floorState, 20);
ASSERT_OFFSET(sElevationSummary, flags, 22);
ASSERT_OFFSET(sElevationSummary, temperature, 24);
ASSERT_OFFSET(sElevationSummary, meanPressure, 28);
ASSERT_SIZE(sElevationSummary, 32);

}  // namespace lumo::motion::activity
