// The SMBus controller's timing and its recovery of a stuck block or bus.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/buses/smb_registers.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace smb;

namespace {

constexpr uint32_t kMaxDivider = 0xFF;
constexpr uint32_t kFastestSupportedSpeed = 1000000;
/// On this system clock the block's timing words need a patch.
constexpr uint64_t kPatchedSystemClockHz = 205200000;

const char* HighLow(bool high) { return high ? "High" : "Low"; }

uint32_t BoardId() {
  return vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
}

uint64_t SystemClockHz() {
  return vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->SystemClock() : 0;
}

}  // namespace

uint32_t CSMBusController::DividerCompute(uint32_t speed) const {
  const uint32_t word2 = setup_.word2;
  const float periods = static_cast<float>(timing::kT20.Get(word2) + timing::kT24.Get(word2) +
                                           timing::kT28.Get(word2) + 3);
  const float cycles = static_cast<float>(SmbInputClockHz()) / static_cast<float>(speed) - 6.0f;
  return base::SaturatingCast<uint32_t>(__builtin_ceilf(cycles / periods));
}

uint32_t CSMBusController::SetSMBRegisters(uint32_t bus, uint32_t) {
  if (!GetDeviceSMBRegisterMap(bus, &setup_)) {
    return kOk;
  }
  busSpeed_ = setup_.speed;
  if (busSpeed_ > kFastestSupportedSpeed) {
    VRM_ERROR("I2C speed (%d) may not be supported\n", static_cast<int>(busSpeed_));
  }
  if (busSpeed_ == 0) {
    return kOk;
  }
  clockDivider_ = std::min(DividerCompute(busSpeed_), kMaxDivider);
  const base::RegisterBlock registers = Registers();
  registers.Write(kSetupWord2, setup_.word2);
  registers.Write(kSetupWord3, setup_.word3);
  const uint32_t board = BoardId();
  if (board == kBoardKq57 || board == kBoardVq918) {
    registers.Write(kSetupWord1, setup_.word1);
  }
  registers.Modify(kClockControl, clock::kDivider.Mask(), clockDivider_ | clock::kEnable);
  return kOk;
}

uint32_t CSMBusController::SetOutputClockFrequency(uint32_t hz) {
  if (hz == 0) {
    return kFailed;
  }
  setup_.speed = hz;
  // Slower than the divider reaches is as slow as it goes.
  const uint32_t divider = std::min(DividerCompute(hz), kMaxDivider);
  vrm::CLogger::Print("%s %s: speed: %u div %d\n", Name(), "SetOutputClockFrequency", hz,
                      static_cast<int>(divider));
  Registers().Modify(kClockControl, clock::kDivider.Mask(), divider | clock::kEnable);
  return kOk;
}

bool CSMBusController::PinsCheck() {
  const base::RegisterBlock registers = Registers();
  bool fault = false;
  uint32_t smsta = registers.Read(kStatus);
  const uint32_t pins = status::kSclHigh | status::kSdaHigh;
  for (int poll = 0; poll < 10 && (smsta & pins) != pins; ++poll) {
    vrm::os::TaskDelay(1);
    registers.Write(kLineSample, kLineSampleStart);
    smsta = registers.Read(kStatus);
  }
  if ((smsta & pins) != pins) {
    VRM_ERROR("%s: SMB Pin Error:  SCL: %s, SDA: %s\n", Name(),
              HighLow((smsta & status::kSclHigh) != 0), HighLow((smsta & status::kSdaHigh) != 0));
    fault = true;
  }
  if ((smsta & status::kJamOrError) != 0) {
    VRM_ERROR("%s: SMB Controller Error:  Jam Status: 0x%x\n", Name(), smsta);
    fault = true;
  }
  const uint32_t state = registers.Read(kTransferStatus, transfer::kMasterState);
  if (state != 0) {
    VRM_ERROR("%s: SMB State Error: 0x%x\n", Name(), state);
    fault = true;
  }
  const uint32_t levels = registers.Read(kFifoLevels);
  if ((levels & 0xFFFF) != 0) {
    VRM_ERROR("%s: SMB Fifo not empty Error: 0x%02x%02x\n", Name(), levels & 0xFF,
              (levels >> 8) & 0xFF);
    fault = true;
  }
  return fault && (smsta & status::kErrors) != 0;
}

void CSMBusController::ControllerRecover() {
  const base::RegisterBlock registers = Registers();
  registers.Write(kClockControl, clockDivider_ | clock::kEnableAndRecover);
  vrm::os::TaskDelay(1);
  registers.Write(kStatus, 0xFFFFFFFF);
  registers.Write(kCommandFifo, kGeneralCallStart);
  registers.Write(kCommandFifo, kGeneralCallReset);
  vrm::os::TaskDelay(1);
  const uint32_t smsta = registers.Read(kStatus);
  if ((smsta & status::kUnrecoverable) != 0) {
    VRM_ERROR("%s: SMB Controller Unrecoverable error! SMB_SMBREGS_SMSTA: 0x%x\n", Name(), smsta);
    hardwareOk_ = 0;
  }
}

int CSMBusController::Reset() {
  const base::RegisterBlock registers = Registers();
  vrm::os::ResourceLock(controllerLock_);
  registers.Write(kClockControl, clockDivider_ | clock::kEnable);
  registers.Write(kLineSample, kLineSampleStart);
  if (PinsCheck()) {
    ControllerRecover();
  }
  registers.Write(kLineSample, kLineSampleStart);
  uint32_t smsta = registers.Read(kStatus);
  if ((smsta & status::kSclHigh) == 0) {
    vrm::CLogger::Print("SMB   SCL stuck Low\n");
  }
  if ((smsta & status::kSdaHigh) == 0) {
    vrm::CLogger::Print("SMB   SDA stuck Low\n");
  }

  PowerStateSet(0);
  errorPending_ = 0;
  completionCount_ = 0;
  processedCount_ = 0;
  registers.Write(kInterruptEnable, 0);
  registers.Write(kClockControl, clockDivider_ | clock::kEnableAndRecover);
  registers.Write(kStatus, registers.Read(kStatus));
  registers.Write(kInterruptEnable, kInterruptsInOperation);

  uint32_t timingB = registers.Read(kTimingB);
  uint32_t word2 = registers.Read(kSetupWord2);
  uint32_t timingA = registers.Read(kTimingA);
  if (SystemClockHz() == kPatchedSystemClockHz) {
    timingB = (timingB & 0xFF800000) | 0x4E4715;
    word2 = (word2 & 0xFFFFFC00) | 0x10C;
    timingA = (timingA & 0xC000C000) | 0x50282815;
  }
  registers.Write(kTimingB, timingB);
  registers.Write(kSetupWord2, word2);
  registers.Write(kTimingA, timingA);

  registers.Write(kLineSample, kLineSampleStart);
  smsta = registers.Read(kStatus);
  {
    vrm::CScopedLock lock(queueLock_);
    if (triggerQueue_->Count() != 0 || requestQueue_->Count() != 0) {
      VRM_ERROR("%s: Leftover queue objects on reset (%zu, %zu) - returning to requestPool", Name(),
                static_cast<size_t>(triggerQueue_->Count()),
                static_cast<size_t>(requestQueue_->Count()));
      QueueReturnAll(*triggerQueue_);
      QueueReturnAll(*requestQueue_);
    }
  }
  vrm::os::ResourceUnlock(controllerLock_);

  int result = 0;
  if ((smsta & status::kSclHigh) == 0) {
    vrm::CLogger::Print("SMB Error Fail: status.DCI: 0x%08x, XFSTA: 0x%08x\n", smsta,
                        registers.Read(kTransferStatus));
    vrm::CLogger::Print("   SCL stuck Low\n");
    if ((smsta & status::kSdaHigh) == 0) {
      vrm::CLogger::Print("   SDA stuck Low\n");
    }
    result = 1;
  }
  completionCount_ = 0;
  errDetected_ = 0;
  hardwareOk_ = (smsta & status::kSclHigh) != 0;
  vrm::os::TaskDelay(1);
  return result;
}

}  // namespace irisk
