// Properties and commands that all four sensor services share. Values are u32 unless noted, and
// times are in µs.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::sensor {

enum Property : uint32_t {
  kInterval = 0,  // set: the writer's own, 0 to stop; get: what the chip runs at
  kForceOff = 12,
  kRawOutput = 13,
  kVendor = 15,  // text, as are the part name and the revisions
  kPartName = 16,
  kDeviceId = 17,
  kRevision = 18,
  kFirmwareRevision = 19,
  kBatchInterval = 22,  // set: the writer's own
  kRateCalibration = 25,
  kSupportedRates = 33,  // Hz, one u32 each
  kFilterAllowed = 34,
  kRateCap = 35,
  kDueClientsOnly = 36,
  kFilterActive = 43,
  kSettlingDelay = 45,
  kClientEnabled = 50,
  kHardwareRate = 51,
  kPowerMode = 52,  // PowerModeReport, or just its mode
  kTestLock = 53,
  kRegisterDump = 56,  // a count, then RegisterValues
  kCheckPower = 57,    // the four check reports are tagged dumps
  kCheckHost = 58,
  kCheckLockup = 59,
  kCheckNow = 60,
  kHostStream = 61,
  kSupportedIntervals = 63,
  kBatchPeriod = 64,
  kBatchReport = 67,  // BatchReport
  kTestMode = 80,     // a TestMode and its arguments
  kWakeMode = 84,
  kAuxiliaryMode = 88,
  kWakeModeOverride = 89,
  kVendorNumber = 90,   // u16
  kProductNumber = 91,  // u16
  kDecimatedInterval = 92,
};

enum Command : uint32_t {
  kReadRegisters = 2,   // RegisterAccess
  kWriteRegisters = 3,  // RegisterAccess, then the bytes
  kListClients = 57,    // the first index, if any; answers ClientRecords
};

enum PowerMode : uint32_t { kLowNoise = 1, kLowPower = 2 };

/// A client that asks for this wake mode lets the chip average down to its rate.
inline constexpr uint32_t kWakeModeLowPower = 2;

enum TestMode : uint32_t {
  kTestNone = 0,
  kTestSelfTest = 1,
  kTestLocked = 2,
  kTestActive = 4,     // optional interval
  kTestIdle = 5,       // no client's request counts
  kTestInjection = 7,  // InjectionRecord
  kTestLevel = 8,      // optional LevelMode, optional level in counts
  kTestMonitored = 9,  // only the monitored client's request counts
  kTestLogRecords = 10,
  kTestOperatingMode = 12,  // the mode
};

enum LevelMode : uint32_t { kLevelConstant = 0, kLevelNoise = 1 };

inline constexpr uint32_t kMaxRegisterAccess = 128;

struct PACKED RegisterAccess {
  uint16_t address;
  uint8_t length;
};
ASSERT_SIZE(RegisterAccess, 3);

struct RegisterValue {
  uint16_t address;
  uint16_t value;
};

struct PowerModeReport {
  uint32_t mode;
  uint32_t accelAveraging;  // 0 outside low-power mode
  uint32_t gyroAveraging;
};

struct BatchReport {
  uint32_t hardwarePeriod;
  uint32_t effectiveBatch;
  uint32_t hostBatch;
  uint32_t hostInterval;
  uint32_t hostSamplesPerBatch;
};
ASSERT_SIZE(BatchReport, 20);

/// As the first index of kListClients: all of them, after their aggregate.
inline constexpr uint32_t kAllClients = 0xFFFFFFFF;

struct ClientRecord {
  char name[12];  // not terminated when it fills the field
  uint32_t decimatedInterval;
  uint32_t interval;
  uint32_t batch;
  uint8_t inUse;
  uint8_t enabled;
  uint8_t wakeMode;
  uint8_t hasExtra;
  uint32_t extra[2];
  uint32_t reserved[2];
};
ASSERT_SIZE(ClientRecord, 44);

/// A tagged dump is a run of items: one of these bytes, then the value.
enum class DumpTag : uint8_t { kNumber = 0, kText = 2, kEnd = 3 };

}  // namespace lumo::sensor
