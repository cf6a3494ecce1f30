// Construction, the synchronous transfers and the small operations of the SMBus controller.

#include "irisk/bases/CSMBusController.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/buses/smb_registers.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {

using namespace smb;

namespace {

/// The SMB blocks' input clock when no configurator says otherwise: the top-level driver's.
constexpr uint32_t kDefaultSmbClockHz = 24000000;

/// What SpecialFn's last argument must be to raise the debug level.
constexpr uint64_t kDebugUnlockCode = 0xCA1B;
constexpr int kDumpDebugLevel = 30;

float Seconds(uint64_t timeCode) { return ClockToSecondConvert(static_cast<uint32_t>(timeCode)); }

}  // namespace

uint32_t CSMBusController::SmbInputClockHz() {
  // The configurator forwards this question to the top-level driver.
  CConfigDrv* driver = CConfigDrv::instance;
  return driver != nullptr ? driver->IspSMBFrequency() : kDefaultSmbClockHz;
}

CSMBusController::CSMBusController(const char* name, vrm::CObject* parent, uint64_t registerBase,
                                   uint32_t line, int priority)
    : CIOController(name, parent, registerBase) {
  if (registerBase == 0) {
    return;
  }
  line_ = line;
  hardwareOk_ = 1;
  const float steps = (static_cast<float>(SmbInputClockHz()) / kDefaultSpeed - 6.0f) * 0.0625f;
  clockDivider_ = std::min(base::SaturatingCast<uint32_t>(__builtin_ceilf(steps)), 3u);
  busSpeed_ = kDefaultSpeed;

  controllerLock_ = vrm::CResourcePool::instance->Acquire();
  queueLock_ = vrm::CResourcePool::instance->Acquire();
  completion_ = vrm::CSemaphorePool::instance->Acquire();
  VRM_ASSERT(controllerLock_ != 0 && queueLock_ != 0 && completion_ != 0);
  requestPool_ = new vrm::CPool(kRequests, sizeof(sSMBRequest), 1);
  requestQueue_ = new vrm::CFifo(kRequests);
  triggerQueue_ = new vrm::CFifo(kRequests);
  transferDone_ = vrm::SignalAcquire();
  error_ = vrm::SignalAcquire();
  jam_ = vrm::SignalAcquire();
  task_ =
      vrm::CTaskPool::instance->SpawnMethod<&CSMBusController::SmbTask>(this, priority, kTaskStack);
}

CSMBusController::CSMBusController(const char* name, vrm::CObject* parent)
    : CIOController(name, parent, uint64_t{0}) {}

CSMBusController::~CSMBusController() {
  if (task_ == 0) {
    return;
  }
  // The handler and the task go first, so that nothing touches the queues as they are freed.
  vrm::CISRManager::instance->Mask(static_cast<int>(line_));
  vrm::CISRManager::instance->Unregister(interruptHandle_);
  vrm::CTaskPool::instance->Terminate(task_);
  vrm::os::SemaphoreClear(completion_);
  vrm::CSemaphorePool::instance->Return(completion_);
  QueueReturnAll(*requestQueue_);
  delete triggerQueue_;
  delete requestQueue_;
  delete requestPool_;
  vrm::CResourcePool::instance->Return(controllerLock_);
  vrm::CResourcePool::instance->Return(queueLock_);
  vrm::SignalReturn(error_);
  vrm::SignalReturn(transferDone_);
  vrm::SignalReturn(jam_);
}

uint32_t CSMBusController::ReadWithPriority(uint16_t address, const uint8_t* subAddr,
                                            uint64_t subAddrLen, uint8_t* data, uint64_t dataLen,
                                            uint32_t /*priority*/, uint32_t timeout) {
  return Read(address, subAddr, subAddrLen, data, dataLen, timeout);
}

uint32_t CSMBusController::WriteWithPriority(uint16_t address, const uint8_t* subAddr,
                                             uint64_t subAddrLen, const uint8_t* data,
                                             uint64_t dataLen, uint32_t /*priority*/,
                                             uint32_t timeout) {
  return Write(address, subAddr, subAddrLen, data, dataLen, timeout);
}

uint32_t CSMBusController::Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                                uint8_t* data, uint64_t dataLen, uint32_t timeout) {
  vrm::CScopedLock lock(controllerLock_);
  const uint64_t start = IspTimeCodeGet();
  if (timeout == kDefaultTimeout) {
    timeout = kDefaultTimeoutTicks;
  }
  if (dataLen > kMaxReadLength) {
    return kFailed;
  }
  const sRequestSpec spec =
      sRequestSpec::Bytes(sSMBRequest::kRead, address, subAddr, subAddrLen, data, dataLen, true);
  for (int attempt = 1;; ++attempt) {
    if (EnqueueOps(spec) != kOk) {
      return kFailed;
    }
    // A completion that came after an earlier transfer gave up is not this one's.
    vrm::os::SemaphoreClear(completion_);
    const uint32_t result = Trigger(false, kI2CUpdateNone, 0);
    if (result == kOk) {
      break;
    }
    if (result != kTryAgain) {
      return result;
    }
    VRM_ERROR("%s: I2C read failed, retry %d.", Name(), attempt);
    if (attempt == kAttempts) {
      vrm::CLogger::Print("    %s:%s Over RETRYCOUNT\n", Name(), "Read");
      return kTryAgain;
    }
  }
  if (!vrm::os::SemaphoreWait(completion_, timeout == 0 ? 1 : static_cast<int>(timeout))) {
    ReadTimeoutLog(address, subAddr, subAddrLen, start);
    DiscardInFlight("D");
  }
  const base::RegisterBlock registers = Registers();
  if (transferState_ != kDone && (registers.Read(kReceiveFifo) & receive::kEmpty) == 0) {
    bool empty = false;
    for (int poll = 0; poll < 11 && !empty; ++poll) {
      vrm::os::TaskDelay(1);
      empty = (registers.Read(kReceiveFifo) & receive::kEmpty) != 0;
    }
    if (!empty) {
      vrm::CLogger::Print("SMB_REQUEST_DONE Fail \n");
    }
  }
  return transferState_ == kDone ? kOk : kFailed;
}

uint32_t CSMBusController::ReadTimeoutLog(uint16_t address, const uint8_t* subAddr,
                                          uint64_t subAddrLen, uint64_t start) const {
  const uint64_t now = IspTimeCodeGet();
  const uint32_t high = subAddr != nullptr && subAddrLen > 0 ? subAddr[0] : 0xFF;
  const uint32_t low = subAddr != nullptr && subAddrLen > 1 ? subAddr[1] : 0xFF;
  const double delta = ClockToMicroSecondConvert(static_cast<uint32_t>(now - start)) / 1000000.0;
  VRM_ERROR("%s: TS: %f TSdelta: %f, I2C read (%#04x, %#02x%02x) timed out!", Name(),
            static_cast<double>(Seconds(now)), delta, address, high, low);
  return kFailed;
}

uint32_t CSMBusController::Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                                 const uint8_t* data, uint64_t dataLen, uint32_t timeout) {
  vrm::CScopedLock lock(controllerLock_);
  if (timeout == kDefaultTimeout) {
    timeout = kDefaultTimeoutTicks;
  }
  uint32_t result = kFailed;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    result = WriteAttempt(address, subAddr, subAddrLen, data, dataLen, timeout);
    if (result == kOk) {
      return kOk;
    }
    uint32_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (uint64_t i = 0; subAddr != nullptr && i < subAddrLen && i < 4; ++i) {
      bytes[i] = subAddr[i];
    }
    VRM_ERROR("%s: TS: %f I2C write (%#04x, %#02x%02x%02x%02x) failed, retry %d.", Name(),
              static_cast<double>(Seconds(IspTimeCodeGet())), address, bytes[0], bytes[1], bytes[2],
              bytes[3], attempt);
  }
  return result;
}

uint32_t CSMBusController::WriteAttempt(uint16_t address, const uint8_t* subAddr,
                                        uint64_t subAddrLen, const uint8_t* data, uint64_t dataLen,
                                        uint32_t timeout) {
  const sRequestSpec spec =
      sRequestSpec::Bytes(sSMBRequest::kWrite, address, subAddr, subAddrLen, data, dataLen, true);
  if (EnqueueOps(spec) != kOk) {
    return kFailed;
  }
  vrm::os::SemaphoreClear(completion_);
  const uint32_t result = Trigger(false, kI2CUpdateNone, 0);
  if (result != kOk) {
    return result;
  }
  if (!vrm::os::SemaphoreWait(completion_, static_cast<int>(timeout))) {
    DiscardInFlight(nullptr);
    VRM_ERROR("%s: TS: %f I2C write operation timed out!", Name(),
              static_cast<double>(Seconds(IspTimeCodeGet())));
    return kFailed;
  }
  return transferState_ == kDone ? kOk : kFailed;
}

uint32_t CSMBusController::Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t) {
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return Write(address, subAddr, sizeof subAddr, &value, 1, kDefaultTimeout);
}

uint32_t CSMBusController::Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t) {
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Write(address, subAddr, sizeof subAddr, data, sizeof data, kDefaultTimeout);
}

uint32_t CSMBusController::Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t) {
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  const uint8_t data[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Write(address, subAddr, sizeof subAddr, data, sizeof data, kDefaultTimeout);
}

uint32_t CSMBusController::Wait(uint32_t polls, uint32_t) {
  for (uint32_t poll = 0; poll < polls; ++poll) {
    if (Registers().Read(kFifoLevels, levels::kPending) == 0) {
      return kOk;
    }
    vrm::os::TaskDelay(1);
  }
  return kFailed;
}

void CSMBusController::RegisterVBlankMargin(VBlankMargin callback, void* context) {
  vrm::CScopedLock lock(controllerLock_);
  vblankMargin_ = callback;
  vblankContext_ = context;
}

int CSMBusController::Standby(bool enter) {
  vrm::CScopedLock lock(controllerLock_);
  PowerStateSet(enter ? 1 : 2);
  return 0;
}

uint32_t CSMBusController::SubAddrGet(const uint8_t* subAddr, uint64_t length) const {
  if (subAddr == nullptr || length > maxSubAddrLen_) {
    vrm::CLogger::Print("%s: can't assemble subAddr, pSubAddr %s , addr len: 0x%lx\n", Name(),
                        subAddr == nullptr ? "Invalid" : "Valid",
                        static_cast<unsigned long>(length));
    return 0xFFFFFFFF;
  }
  uint32_t value = 0;
  for (uint64_t i = 0; i < length; ++i) {
    value = value << 8 | subAddr[i];
  }
  return value;
}

uint64_t CSMBusController::SpecialFn(uint64_t a, uint64_t b, uint64_t, uint64_t d) {
  if (a == 0 && b == 0) {
    i2cDumpAddrs_ = 0;
    return 0;
  }
  if (a == 0) {
    if (d == kDebugUnlockCode) {
      DbgLevelSet(kDumpDebugLevel);
    }
    while ((b & 0xFF00'0000'0000'0000) == 0) {
      b <<= 8;
    }
    i2cDumpAddrs_ = b;
  }
  vrm::CLogger::Print("  i2cDumpAddrs = %llx, %d\n", static_cast<unsigned long long>(i2cDumpAddrs_),
                      DbgLevel());
  return 0;
}

void CSMBusController::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  line = %d\n", static_cast<int>(line_));
  InfoPrint("  errDetected = %d\n", static_cast<int>(errDetected_));
}

uint32_t CSMBusControllerDummy::Read(uint16_t, const uint8_t*, uint64_t, uint8_t* data,
                                     uint64_t dataLen, uint32_t) {
  if (data != nullptr) {
    std::memset(data, 0, dataLen);
  }
  return 0;
}

}  // namespace irisk
