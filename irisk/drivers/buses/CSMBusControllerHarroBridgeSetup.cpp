// The camera bridge's I2C controller: preparing a SIB, its bus speed and drive strength behind
// the bridge's test mode, and the debugging hooks.

#include "irisk/board.h"
#include "irisk/drivers/buses/CSMBusControllerHarroBridge.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/drivers/buses/harro_bridge_registers.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

// Brings a SIB into service, changes its bus timing and drive strength, and offers debugging
// output. SetSMBRegisters flushes the FIFOs, connects the interrupts and only then lets the SIB
// run; its set-up also supplies the bus speed used to time batches. The two electrical setters
// look their values up in the tables below and write them between TestModeEnable(true) and
// TestModeEnable(false), under controllerLock_. SpecialFn and Info change or print state kept in
// the controller and leave the bridge alone.
constexpr uint32_t kFastestSupportedSpeed = 1000000;
/// What SpecialFn's last argument must be to raise the debug level.
constexpr uint64_t kDebugUnlockCode = 0xCA1B;
// SpecialFn's help text describes this level as WRN + 10, so the two have to change together.
constexpr int kDumpDebugLevel = 30;

/// CONFIG2 to CONFIG6, the SCL timing, per bus speed.
struct sSpeedTiming {
  // Matched exactly by SetOutputClockFrequency; a speed between two rows is refused, not rounded.
  uint32_t hz;
  // Element i goes to the register at kI2cConfig2 + i, so the order here is the register order.
  uint8_t config[5];
};
constexpr sSpeedTiming kSpeeds[] = {
    {100000, {90, 90, 58, 59, 186}},
    {400000, {21, 25, 22, 61, 102}},
    {1000000, {8, 10, 5, 55, 68}},
};

/// Drive strengths in mA by code 0 to 3.
constexpr float kSclStrengths[4] = {2.0f, 1.0f, 0.5f, 4.0f};
// Differs from the table above in code 2 alone: 1.5 mA is valid here and 0.5 mA is not.
constexpr float kSclStrengthsB0[4] = {2.0f, 1.0f, 1.5f, 4.0f};
// One request sets both lines, but only 2 and 4 mA appear in the SCL tables and in this one.
// Asking for 6 mA gives SDA code 2, while SCL falls back to code 0, which is 2 mA.
constexpr float kSdaStrengths[4] = {2.0f, 4.0f, 6.0f, 8.0f};

// The index in the table is the register code. Comparing floats exactly works because these values
// have exact binary forms; a strength that is not listed gives -1.
int CodeOf(const float (&table)[4], float milliamperes) {
  for (int code = 0; code < 4; ++code) {
    if (table[code] == milliamperes) {
      return code;
    }
  }
  return -1;
}

}  // namespace

// Prepares the SIB that SibIndex() names; the sib argument only selects the set-up to load. Bit 0
// of skipVectors leaves the interrupt registration out. On failure the old set-up and bus speed
// stay in place.
uint32_t CSMBusControllerHarroBridge::SetSMBRegisters(uint32_t sib, uint32_t skipVectors) {
  static constexpr const char* kFunction = "SetSMBRegisters";
  if (!Usable()) {
    return kFailed;
  }
  vrm::CScopedLock lock(controllerLock_);
  const uint32_t n = SibIndex();
  // A lambda, so that a failure at any step comes out at one place, where the vectors are
  // unregistered.
  const auto step = [&]() -> uint32_t {
    if (uint32_t r = SpmiByteWrite(SibRegister(sib::kManualFifoControl), sib::manual::kFlushAll);
        r != kOk) {
      VRM_ERROR("%s: %s: SIB fifo flush failed", Name(), kFunction);
      return r;
    }
    if (uint32_t r = SpmiByteWrite(SibRegister(sib::kCommandIdCheck), sib::kCommandIdCheckOff);
        r != kOk) {
      VRM_ERROR("%s: %s: SIB CMD ID check disable failed", Name(), kFunction);
      return r;
    }
    if ((skipVectors & 1) == 0) {
      struct sVector {
        uint32_t index;
        vrm::Semaphore semaphore;
        const char* message;
      };
      // The first three vectors have one entry per SIB. The NACK vector has no offset, which is
      // why NackProcess checks the event bit of its own SIB.
      const sVector vectors[] = {
          {sib::kLpDoneVector + n, lpDone_, "%s: %s: Spmi IRQ_LP_CMD register failed"},
          {sib::kHpDoneVector + n, hpDone_, "%s: %s: Spmi IRQ_HP_CMD register failed"},
          {sib::kErrorVector + n, error_, "%s: %s: Spmi IRQ_SIB_ERR register failed"},
          {sib::kNackVector, nack_, "%s: %s: Spmi IRQ_SIB_NACK register failed"},
      };
      for (const sVector& v : vectors) {
        if (uint32_t r = spmi_->ExternalInterruptSemaRegister(kSlave, v.index, v.semaphore);
            r != kOk) {
          VRM_ERROR(v.message, Name(), kFunction);
          return r;
        }
      }
    }
    if (uint32_t r =
            SpmiWrite(SibRegister(sib::kFifoWatermark), sib::kWatermarks, sizeof sib::kWatermarks);
        r != kOk) {
      VRM_ERROR("%s: %s: FIFO_WATERMARK set failed", Name(), kFunction);
      return r;
    }
    // Comes last: the FIFOs are empty and the interrupts and watermarks in place before the SIB
    // handles its first command.
    if (uint32_t r = SpmiByteWrite(SibRegister(sib::kControl), sib::kRun); r != kOk) {
      VRM_ERROR("%s: %s: SIB enable failed", Name(), kFunction);
      return r;
    }
    return kOk;
  };
  const uint32_t result = spmi_ != nullptr ? step() : kFailed;
  if (result != kOk) {
    // The loop may have stopped after registering some of the vectors, so they are all given up
    // together.
    VectorsUnregister();
    return result;
  }
  GetDeviceSMBRegisterMap(sib, &setup_);
  // TriggerLocked works out a batch's bus time from this copy. A speed above the fastest known one
  // is reported but still accepted.
  busSpeed_ = setup_.speed;
  if (busSpeed_ > kFastestSupportedSpeed) {
    VRM_ERROR("I2C speed (%d) may not be supported\n", static_cast<int>(busSpeed_));
  }
  return kOk;
}

// Opens the electrical registers by writing the access code, and closes them by writing 0. Closing
// reports kOk even if its write fails, so callers check only the opening.
uint32_t CSMBusControllerHarroBridge::TestModeEnable(bool enable) {
  if (!enable) {
    SpmiByteWrite(sib::kTestMode, 0);
    return kOk;
  }
  return SpmiWrite(sib::kTestModeKey, reinterpret_cast<const uint8_t*>(board::kHarroAccessCode),
                   sizeof board::kHarroAccessCode);
}

// Accepts only the speeds in kSpeeds. For 400000 Hz, CONFIG2 to CONFIG6 receive 21, 25, 22, 61 and
// 102 in that order.
uint32_t CSMBusControllerHarroBridge::SetOutputClockFrequency(uint32_t hz) {
  const sSpeedTiming* timing = nullptr;
  for (const sSpeedTiming& row : kSpeeds) {
    if (row.hz == hz) {
      timing = &row;
    }
  }
  if (timing == nullptr || !Usable()) {
    VRM_ERROR("%s: %s Unsupported I2C speed %d", Name(), "SetOutputClockFrequency",
              static_cast<int>(hz));
    return kFailed;
  }
  vrm::CScopedLock lock(controllerLock_);
  uint32_t result = TestModeEnable(true);
  // Stops at the first failure, including a failed TestModeEnable, in which case nothing is
  // written.
  for (int i = 0; result == kOk && i < 5; ++i) {
    result =
        SpmiByteWrite(SibRegister(static_cast<uint16_t>(sib::kI2cConfig2 + i)), timing->config[i]);
    if (result != kOk) {
      VRM_ERROR("%s: %s Read SIB%zu_I2C_CONFIG%d failed, %#02x", Name(), "SetOutputClockFrequency",
                static_cast<size_t>(SibIndex()), i + 2, timing->config[i]);
    }
  }
  if (result == kOk) {
    // Trigger keeps timing its batches at the speed of the set-up.
    setup_.speed = hz;
  }
  // Reached after a failure as well, so that test mode is not left on.
  TestModeEnable(false);
  return result;
}

// Changes the strength field of SCL in CONFIG0 and of SDA in CONFIG1. Both registers are read
// before either is written, so a failed read leaves both lines as they were.
uint32_t CSMBusControllerHarroBridge::SetOutputDriveStrength(float milliamperes) {
  static constexpr const char* kFunction = "SetOutputDriveStrength";
  if (!Usable()) {
    return kFailed;
  }
  vrm::CLogger::Print("%s:%s: driveStrength: %f\n", Name(), kFunction,
                      static_cast<double>(milliamperes));
  vrm::CScopedLock lock(controllerLock_);
  const size_t n = SibIndex();
  uint8_t config0 = 0;
  uint8_t config1 = 0;
  uint32_t result = TestModeEnable(true);
  if (result == kOk) {
    result = SpmiByteRead(SibRegister(sib::kI2cConfig0), config0);
    if (result != kOk) {
      VRM_ERROR("%s: %s Read SIB%zu_I2C_CONFIG0 failed", Name(), kFunction, n);
    }
  }
  if (result == kOk) {
    result = SpmiByteRead(SibRegister(sib::kI2cConfig1), config1);
    if (result != kOk) {
      VRM_ERROR("%s: %s Read SIB%zu_I2C_CONFIG1 failed", Name(), kFunction, n);
    }
  }
  if (result == kOk) {
    // The code sits in bits 2 and 3; 0xF3 clears them and keeps the rest. With 0x51 in the
    // register and 1 mA, code 1 gives 0x51 | 0x04 = 0x55.
    config0 = static_cast<uint8_t>((config0 & 0xF3) | SclDrvStrengthRegVal(milliamperes) << 2);
    result = SpmiByteWrite(SibRegister(sib::kI2cConfig0), config0);
    if (result != kOk) {
      VRM_ERROR("%s: %s Read SIB%zu_I2C_CONFIG0 failed, %#02x", Name(), kFunction, n, config0);
    }
  }
  if (result == kOk) {
    config1 = static_cast<uint8_t>((config1 & 0xF3) | SdaDrvStrengthRegVal(milliamperes) << 2);
    result = SpmiByteWrite(SibRegister(sib::kI2cConfig1), config1);
    if (result != kOk) {
      VRM_ERROR("%s: %s Read SIB%zu_I2C_CONFIG1 failed, %#02x", Name(), kFunction, n, config1);
    }
  }
  TestModeEnable(false);
  return result;
}

// An unsupported strength is reported and becomes code 0, which is 2 mA, so SetOutputDriveStrength
// still writes the register and can return kOk.
uint8_t CSMBusControllerHarroBridge::SclDrvStrengthRegVal(float milliamperes) {
  const int code = CodeOf(kSclStrengths, milliamperes);
  if (code < 0) {
    VRM_ERROR("%s: %s Unsupported DS %f", Name(), "SclDrvStrengthRegVal",
              static_cast<double>(milliamperes));
    return 0;
  }
  return static_cast<uint8_t>(code);
}

// The same lookup in the B0 table, with the same fallback to 2 mA.
uint8_t CSMBusControllerHarroBridgeB0::SclDrvStrengthRegVal(float milliamperes) {
  const int code = CodeOf(kSclStrengthsB0, milliamperes);
  if (code < 0) {
    VRM_ERROR("%s: %s Unsupported DS %f", Name(), "SclDrvStrengthRegVal",
              static_cast<double>(milliamperes));
    return 0;
  }
  return static_cast<uint8_t>(code);
}

// SDA has its own table, so one strength can give different codes: 4 mA is code 1 here and code 3
// for SCL.
uint8_t CSMBusControllerHarroBridge::SdaDrvStrengthRegVal(float milliamperes) {
  const int code = CodeOf(kSdaStrengths, milliamperes);
  if (code < 0) {
    VRM_ERROR("%s: %s Unsupported DS %f", Name(), "SdaDrvStrengthRegVal",
              static_cast<double>(milliamperes));
    return 0;
  }
  return static_cast<uint8_t>(code);
}

// Has to be kept in step with the argument checks in SpecialFn, which prints it when all four
// arguments are zero.
void CSMBusControllerHarroBridge::SpecialFnHelpPrint() const {
  vrm::CLogger::Print("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFnHelpPrint");
  vrm::CLogger::Print("    [0] [0] [0] [0]: Print help\n");
  vrm::CLogger::Print("    [0] [0] [-] [-]: Clear I2C dump addresses\n");
  vrm::CLogger::Print("    [0] [-] [-] [0xCA1B]: Set dbgLevel to WRN + 10\n");
  vrm::CLogger::Print("    [0] [addrs] [-] [-]: Set I2C dump addresses in 8 bits, upto 8 addrs\n");
  vrm::CLogger::Print("                         addrs MSB set dump reads MSB unset dumps writes\n");
  vrm::CLogger::Print("    [1] [0xdeadbeef] [-] [-]: Dump I2C traffic\n");
}

// A debugging entry whose meaning depends on its arguments: a nonzero a prints the state, a zero b
// clears the dump addresses, and another b sets them. It returns 0 on each path.
uint64_t CSMBusControllerHarroBridge::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  if (a != 0) {
    vrm::CLogger::Print("  i2cDumpAddrs = %llx, %d\n", static_cast<unsigned long long>(dumpAddrs_),
                        DbgLevel());
    return 0;
  }
  if (b == 0) {
    if (c == 0 && d == 0) {
      SpecialFnHelpPrint();
    }
    dumpAddrs_ = 0;
    return 0;
  }
  if (d == kDebugUnlockCode) {
    DbgLevelSet(kDumpDebugLevel);
  }
  // Moves the first address up to the top byte: 0xA034 becomes 0xA034000000000000. The loop ends
  // because b is known to be nonzero here.
  while ((b >> 56) == 0) {
    b <<= 8;
  }
  dumpAddrs_ = b;
  vrm::CLogger::Print("  i2cDumpAddrs = %llx, %d\n", static_cast<unsigned long long>(dumpAddrs_),
                      DbgLevel());
  return 0;
}

void CSMBusControllerHarroBridge::Info() const {
  CSMBusController::Info();
  SpecialFnHelpPrint();
  vrm::CLogger::Print("  errDetected = %d\n", errDetected_);
  vrm::CLogger::Print("  Default priority = %s\n", PriorityName(defaultPriority_));
  // The queues and the pool are dereferenced below, so an unusable controller stops after the
  // plain fields.
  if (!Usable()) {
    return;
  }
  vrm::CLogger::Print("  LP requeust queue size = %d\n",
                      static_cast<int>(priorityQueue_[kSibLowPriority]->Count()));
  vrm::CLogger::Print("  HP requeust queue size = %d\n",
                      static_cast<int>(priorityQueue_[kSibHighPriority]->Count()));
  vrm::CLogger::Print("  Trigger queue size = %d\n", static_cast<int>(triggerQueue_->Count()));
  vrm::CLogger::Print("  Request pool avalibility = %d\n", static_cast<int>(requestPool_->Count()));
}

}  // namespace irisk
