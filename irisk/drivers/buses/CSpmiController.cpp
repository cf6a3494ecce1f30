// Construction of the SPMI controller and its transfers: the choice of command, the split into
// requests, and pushing them into the hardware and waiting for the last one's response.

#include "irisk/drivers/buses/CSpmiController.h"

#include <algorithm>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/buses/spmi_registers.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {

namespace {

/// How often a full request queue is tried again before the transfer gives up.
constexpr int kPushTries = 5;
constexpr uint32_t kPollTries = 100;
constexpr uint32_t kMaxAddressForShortCommands = 31;

double Seconds(uint64_t timeCode) {
  return static_cast<double>(ClockToSecondConvert(static_cast<uint32_t>(timeCode)));
}

}  // namespace

/// One transfer as its caller asked for it, with the command that carries it.
struct CSpmiController::sTransfer {
  bool read;
  uint32_t option;
  vrm::Semaphore semaphore;
  uint32_t timeout;
  uint16_t slave;
  uint16_t address;
  uint32_t command;
  uint32_t chunk;  // data bytes per request
  const uint8_t* source;
  uint8_t* destination;
  uint64_t dataLen;
  bool autoIncrement;
};

CSpmiController::CSpmiController(const char* name, vrm::CObject* parent, uint64_t configBase,
                                 uint64_t registerBase, uint32_t line, int priority)
    : CIOController(name, parent, registerBase),
      configBase_(configBase),
      spmiBase_(registerBase),
      line_(line) {
  if (configBase == 0 || registerBase == 0) {
    return;
  }
  controllerLock_ = vrm::CResourcePool::instance->Acquire();
  queueLock_ = vrm::CResourcePool::instance->Acquire();
  completion_ = vrm::CSemaphorePool::instance->Acquire();
  VRM_ASSERT(controllerLock_ != 0 && queueLock_ != 0 && completion_ != 0);
  responseSemaphore_ = vrm::SignalAcquire();
  faultSemaphore_ = vrm::SignalAcquire();
  task_ =
      vrm::CTaskPool::instance->SpawnMethod<&CSpmiController::SpmiTask>(this, priority, kTaskStack);
  response_.DbgLevelSet(DbgLevel());
  fault_.DbgLevelSet(DbgLevel());
}

CSpmiController::~CSpmiController() {
  if (task_ == 0) {
    return;
  }
  TaskStop();
  vrm::os::SemaphoreClear(completion_);
  vrm::CSemaphorePool::instance->Return(completion_);
  vrm::CResourcePool::instance->Return(controllerLock_);
  vrm::CResourcePool::instance->Return(queueLock_);
  if (busLock_ != 0) {
    vrm::CResourcePool::instance->Return(busLock_);
  }
  vrm::SignalReturn(faultSemaphore_);
  vrm::SignalReturn(responseSemaphore_);
}

void CSpmiController::TaskStop() {
  if (task_ == 0 || taskStopped_) {
    return;
  }
  taskStopped_ = true;
  // The handler and the task go first, so that nothing signals or takes what is then freed.
  vrm::CISRManager::instance->Mask(static_cast<int>(line_));
  vrm::CISRManager::instance->Unregister(interruptHandle_);
  vrm::CTaskPool::instance->Terminate(task_);
}

uint64_t CSpmiController::SpecialFn(uint64_t, uint64_t, uint64_t, uint64_t) {
  vrm::CLogger::Print("  spmiDumpAddrs = %llx, %d\n",
                      static_cast<unsigned long long>(spmiDumpAddrs_), DbgLevel());
  return 0;
}

void CSpmiController::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  line = %d\n", static_cast<int>(line_));
  InfoPrint("  m_faultCount = %d\n", static_cast<int>(faultCount_));
}

int CSpmiController::Standby(bool enter) {
  if (controllerLock_ != 0) {
    vrm::CScopedLock lock(controllerLock_);
    PowerStateSet(enter ? 1 : 2);
  }
  return 0;
}

uint32_t CSpmiController::Read(uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen,
                               uint8_t* data, uint64_t dataLen, uint32_t timeout) {
  return ReadInternal(1, completion_, timeout, slave, subAddr, subAddrLen, data, dataLen, true);
}

uint32_t CSpmiController::Write(uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen,
                                const uint8_t* data, uint64_t dataLen, uint32_t timeout) {
  return WriteInternal(1, completion_, timeout, slave, subAddr, subAddrLen, data, dataLen, true);
}

uint32_t CSpmiController::Write(uint16_t slave, uint16_t reg, uint8_t value, uint32_t) {
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return WriteInternal(1, completion_, kDefaultTimeoutTicks, slave, address, 2, &value, 1, true);
}

uint32_t CSpmiController::Write(uint16_t slave, uint16_t reg, uint16_t value, uint32_t) {
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteInternal(1, completion_, kDefaultTimeoutTicks, slave, address, 2, bytes, 2, true);
}

uint32_t CSpmiController::Write(uint16_t slave, uint16_t reg, uint32_t value, uint32_t) {
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteInternal(1, completion_, kDefaultTimeoutTicks, slave, address, 2, bytes, 4, true);
}

CSpmiController::sTransfer CSpmiController::TransferOf(bool read, uint32_t option,
                                                       vrm::Semaphore semaphore, uint32_t timeout,
                                                       uint16_t slave, const uint8_t* subAddr,
                                                       uint64_t subAddrLen, uint64_t dataLen,
                                                       bool autoIncrement) {
  const uint16_t address =
      subAddrLen == 2 ? static_cast<uint16_t>(subAddr[0] << 8 | subAddr[1]) : subAddr[0];
  return {.read = read,
          .option = option,
          .semaphore = semaphore,
          .timeout = timeout,
          .slave = slave,
          .address = address,
          .command = kSpmiCommandNone,
          .chunk = 0,
          .source = nullptr,
          .destination = nullptr,
          .dataLen = dataLen,
          .autoIncrement = autoIncrement};
}

uint32_t CSpmiController::TransferChecked(const sTransfer& transfer, uint64_t subAddrLen) {
  // A length of 0 has no request to carry it.
  if (transfer.command == kSpmiCommandNone || transfer.dataLen == 0) {
    VRM_ERROR("%s:%s Slave %#01x invalid addrLen %zu or dataLen %zu", Name(),
              transfer.read ? "ReadInternal" : "WriteInternal", transfer.slave,
              static_cast<size_t>(subAddrLen), static_cast<size_t>(transfer.dataLen));
    return kFailed;
  }
  return Transfer(transfer);
}

uint32_t CSpmiController::ReadInternal(uint32_t option, vrm::Semaphore semaphore, uint32_t timeout,
                                       uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen,
                                       uint8_t* data, uint64_t dataLen, bool autoIncrement) {
  if (subAddr == nullptr || data == nullptr) {
    VRM_ERROR("%s:%s Slave %#01x invalid nullptr param", Name(), "ReadInternal", slave);
    return kFailed;
  }
  if (semaphore == 0) {
    VRM_ERROR("%s:%s Read must have notification SEMA\n", Name(), "ReadInternal");
    return kFailed;
  }
  sTransfer transfer = TransferOf(true, option, semaphore, timeout, slave, subAddr, subAddrLen,
                                  dataLen, autoIncrement);
  transfer.destination = data;
  if (subAddrLen == 2) {
    transfer.command = kSpmiExtendedReadLong;
    transfer.chunk = 8;
  } else if (subAddrLen == 1 && transfer.address <= kMaxAddressForShortCommands && dataLen == 1) {
    transfer.command = kSpmiRegisterRead;
    transfer.chunk = 1;
  } else if (subAddrLen == 1) {
    transfer.command = kSpmiExtendedRead;
    transfer.chunk = 16;
  }
  return TransferChecked(transfer, subAddrLen);
}

uint32_t CSpmiController::WriteInternal(uint32_t option, vrm::Semaphore semaphore, uint32_t timeout,
                                        uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen,
                                        const uint8_t* data, uint64_t dataLen, bool autoIncrement) {
  if (subAddr == nullptr || data == nullptr) {
    VRM_ERROR("%s:%s Slave %#01x invalid nullptr param", Name(), "WriteInternal", slave);
    return kFailed;
  }
  sTransfer transfer = TransferOf(false, option, semaphore, timeout, slave, subAddr, subAddrLen,
                                  dataLen, autoIncrement);
  transfer.source = data;
  if (subAddrLen == 2) {
    transfer.command = kSpmiExtendedWriteLong;
    transfer.chunk = 8;
  } else if (subAddrLen == 1 && transfer.address == 0 && dataLen == 1 && data[0] < 0x80) {
    transfer.command = kSpmiRegister0Write;
    transfer.chunk = 1;
  } else if (subAddrLen == 1 && transfer.address <= kMaxAddressForShortCommands && dataLen == 1) {
    transfer.command = kSpmiRegisterWrite;
    transfer.chunk = 1;
  } else if (subAddrLen == 1) {
    transfer.command = kSpmiExtendedWrite;
    transfer.chunk = 16;
  }
  return TransferChecked(transfer, subAddrLen);
}

uint32_t CSpmiController::Transfer(const sTransfer& t) {
  const bool isWriteCommand = t.command == kSpmiExtendedWrite ||
                              t.command == kSpmiExtendedWriteLong ||
                              t.command == kSpmiRegisterWrite || t.command == kSpmiRegister0Write;
  if (!t.read && !isWriteCommand) {
    VRM_ERROR("%s:%s Slave %#01x unsupported write cmdId %#02x", Name(), "WriteInternal", t.slave,
              t.command);
    return kFailed;
  }
  if (t.read && isWriteCommand) {
    VRM_ERROR("%s:%s Slave %#01x unsupported read cmdId %#02x", Name(), "ReadInternal", t.slave,
              t.command);
    return kFailed;
  }
  // Counted in full width: a length that needs more requests than there are records is refused
  // rather than cut to the low bits of the count.
  const uint64_t count = (t.dataLen - 1) / t.chunk + 1;
  CSpmiRequest* entries[kRequests] = {};
  {
    bool missing = requestPool_ == nullptr || count > kRequests;
    if (!missing) {
      vrm::CScopedLock lock(queueLock_);
      for (uint64_t i = 0; i < count && !missing; ++i) {
        void* entry = nullptr;
        missing = requestPool_->Get(&entry) != 0;
        entries[i] = static_cast<CSpmiRequest*>(entry);
      }
      if (missing) {
        for (CSpmiRequest*& entry : entries) {
          if (entry != nullptr) {
            requestPool_->Put(entry);
            entry = nullptr;
          }
        }
      }
    }
    if (missing) {
      VRM_ERROR("%s:%s request list full, wait for pending requests", Name(),
                t.read ? "ReadInternal" : "WriteInternal");
      return kFailed;
    }
  }

  uint64_t done = 0;
  uint16_t address = t.address;
  for (uint64_t i = 0; i < count; ++i) {
    CSpmiRequest& request = *entries[i];
    const bool last = i + 1 == count;
    const bool notify = last && interruptMode_ != 0 && (t.read || t.semaphore != 0);
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(t.dataLen - done, t.chunk));
    request.DbgLevelSet(DbgLevel());
    uint32_t result =
        request.Initialize(t.command, t.slave, t.option, notify, notify ? t.semaphore : 0);
    if (result == kOk) {
      result = t.read ? request.InitializeReadInternal(address, t.destination + done, size)
                      : request.InitializeWriteInternal(address, t.source + done, size);
    }
    if (result != kOk) {
      VRM_ERROR("%s:%s Slave %#01x request init failed", Name(),
                t.read ? "ReadInternal" : "WriteInternal", t.slave);
      vrm::CScopedLock lock(queueLock_);
      for (uint64_t k = 0; k < count; ++k) {
        RequestReturn(entries[k]);
      }
      return kFailed;
    }
    done += size;
    if (t.autoIncrement) {
      address = static_cast<uint16_t>(address + t.chunk);
    }
  }

  const uint32_t result = RequestProcess(entries, static_cast<uint32_t>(count), t.timeout);
  if (result != kOk) {
    VRM_ERROR(t.read ? "%s:%s Slave %#01x reg read failed, cmdId %#02x"
                     : "%s:%s Slave %#01x reg write failed, cmdId %#02x",
              Name(), t.read ? "ReadInternal" : "WriteInternal", t.slave, t.command);
    // Whatever is still pending leaves the list first: a late response is then unexpected, and
    // cannot write into the caller's buffer after it has gone.
    vrm::CScopedLock lock(queueLock_);
    for (uint64_t k = 0; k < count; ++k) {
      RequestReturn(entries[k]);
    }
  }
  return result;
}

uint32_t CSpmiController::RequestProcess(CSpmiRequest** entries, uint32_t count, uint32_t timeout) {
  if (timeout == kDefaultTimeout) {
    timeout = kDefaultTimeoutTicks;
  }
  vrm::CScopedLock lock(controllerLock_);
  if (busLock_ != 0) {
    vrm::os::ResourceLock(busLock_);
  }
  vrm::os::SemaphoreClear(completion_);
  uint32_t result = kOk;
  uint32_t next = 0;
  int tries = 1;
  for (;; ++tries) {
    result = kOk;
    for (; next < count; ++next) {
      CSpmiRequest* entry = entries[next];
      if (entry == nullptr) {
        VRM_ERROR("%s:%s Invalid nullptr request entry %u", Name(), "RequestProcess", next);
        if (busLock_ != 0) {
          vrm::os::ResourceUnlock(busLock_);
        }
        return kFailed;
      }
      if (next + 1 == count && entry->notify != 0 && busLock_ != 0) {
        IRQEnableVector(spmi::kResponseVector, true);
      }
      result = RequestEnqueue(entry);
      if (result != kOk) {
        break;
      }
    }
    if (result == kOk || tries == kPushTries) {
      break;
    }
    // Lets the response path run while the hardware drains its queue.
    if (busLock_ != 0) {
      vrm::os::ResourceUnlock(busLock_);
      vrm::os::ResourceLock(busLock_);
    }
    vrm::os::SemaphoreClear(completion_);
  }
  if (busLock_ != 0) {
    vrm::os::ResourceUnlock(busLock_);
  }
  if (result == kOk && entries[count - 1]->semaphore == completion_) {
    if (interruptMode_ != 0) {
      const int ticks = static_cast<int>(std::min<uint32_t>(timeout, 0x7FFFFFFF));
      if (!vrm::os::SemaphoreWait(completion_, ticks)) {
        VRM_ERROR("%s:%s TS: %f timed out after %u ms!", Name(), "RequestProcess",
                  Seconds(IspTimeCodeGet()), timeout);
        result = kTimedOut;
      }
    } else {
      result = PollWait(kPollTries);
    }
  }
  if (result != kOk) {
    vrm::CScopedLock queue(queueLock_);
    for (uint32_t i = 0; i < count; ++i) {
      const CSpmiRequest& entry = *entries[i];
      VRM_ERROR("%s:%s TS: %f cmd %#02x (%#02x, %#04x), tries %d.", Name(), "RequestProcess",
                Seconds(IspTimeCodeGet()), entry.command, static_cast<unsigned>(entry.slave),
                static_cast<unsigned>(entry.address), tries);
    }
  }
  return result;
}

}  // namespace irisk
