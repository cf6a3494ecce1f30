#include "tensa/drivers/CConfigDrv.h"

#include "base/arithmetic.h"
#include "tensa/board.h"
#include "vrm/core/CRoot.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {
namespace {

constexpr base::Register32 kTimeCodeLow{0};
constexpr base::Register32 kTimeCodeHigh{4};
constexpr base::Register32 kFrequencyMhz{0};
/// Keys keep bits 8-15 clear; the record's place is in the low bits.
constexpr uint32_t kKeyBase = 0x10000;

}  // namespace

CConfigDrv* CConfigDrv::Instance(vrm::CObject* parent) {
  if (instance == nullptr) {
    CConfigDrvHxInit(parent != nullptr ? parent : vrm::CRoot::Instance());
  }
  VRM_ASSERT_TEXT(instance != nullptr, "instance");
  return instance;
}

CConfigDrv::CConfigDrv(const char* name, vrm::CObject* parent, uint64_t base)
    : CDeviceDriver(name, parent, base) {
  instance = this;
}

CConfigDrv::~CConfigDrv() { instance = nullptr; }

uint32_t CConfigDrv::InterruptRegister(uint32_t source, Handler handler, void* context) {
  if (source != eHemrikInterruptSource_0 || handler == nullptr) {
    return 0;
  }
  for (uint32_t i = 0; i < kHandlers; ++i) {
    if (!handlers_[i].active) {
      handlers_[i] = {kKeyBase + i, handler, context, true};
      ++activeHandlers_;
      return handlers_[i].key;
    }
  }
  return 0;
}

bool CConfigDrv::InterruptUnregister(uint32_t key) {
  const uint32_t index = key - kKeyBase;
  if ((key & 0xFF00) != 0 || index >= kHandlers || !handlers_[index].active) {
    return false;
  }
  handlers_[index].active = false;
  --activeHandlers_;
  return true;
}

CConfigDrv* CConfigDrvHxInit(vrm::CObject* parent) {
  return new CConfigDrvVorn("VornConfigDrv", parent, board::kEngine.base);
}

CConfigDrvVorn::CConfigDrvVorn(const char* name, vrm::CObject* parent, uint64_t base)
    : CConfigDrv(name, parent, base) {}

const CConfigDrvVorn::sSource* CConfigDrvVorn::SourceGet(uint32_t source) const {
  // Every source of this generation shares the one record without an interrupt.
  static constexpr sSource kDefault = {kNoInterrupt, 0, 0, 0};
  return source < kSources ? &kDefault : nullptr;
}

uint32_t CConfigDrvVorn::InterruptRegister(uint32_t source, Handler handler, void* context) {
  vrm::CScopedLock lock(lock_);
  return CConfigDrv::InterruptRegister(source, handler, context);
}

bool CConfigDrvVorn::InterruptUnregister(uint32_t key) {
  vrm::CScopedLock lock(lock_);
  if (!CConfigDrv::InterruptUnregister(key)) {
    return false;
  }
  if (activeHandlers_ == 0) {
    IRQDisable(eHemrikInterruptSource_0, SourceGet(eHemrikInterruptSource_0)->mask);
  }
  return true;
}

void CConfigDrvVorn::IRQSet(uint32_t source) {
  if (const sSource* entry = SourceGet(source); entry != nullptr && entry->mask != 0) {
    registers().Write(base::Register32{entry->setOffset}, entry->mask);
  }
}

void CConfigDrvVorn::IRQEnable(uint32_t source, uint32_t bits) {
  if (const sSource* entry = SourceGet(source); entry != nullptr && (bits & entry->mask) != 0) {
    registers().SetBits(base::Register32{entry->enableOffset}, bits & entry->mask);
  }
}

void CConfigDrvVorn::IRQDisable(uint32_t source, uint32_t bits) {
  if (const sSource* entry = SourceGet(source); entry != nullptr && (bits & entry->mask) != 0) {
    registers().ClearBits(base::Register32{entry->enableOffset}, bits & entry->mask);
  }
}

void CConfigDrvVorn::Unmask(uint32_t source) {
  const sSource* entry = SourceGet(source);
  if (entry == nullptr) {
    return;
  }
  if (useCounts_[source]++ == 0) {
    IRQEnable(source, entry->mask);
    if (entry->interrupt != kNoInterrupt) {
      vrm::CISRManager::instance->Unmask(static_cast<int>(entry->interrupt));
    }
  }
}

void CConfigDrvVorn::Mask(uint32_t source) {
  const sSource* entry = SourceGet(source);
  if (entry == nullptr || useCounts_[source] == 0) {
    return;
  }
  if (--useCounts_[source] == 0) {
    if (entry->interrupt != kNoInterrupt) {
      vrm::CISRManager::instance->Mask(static_cast<int>(entry->interrupt));
    }
    IRQDisable(source, entry->mask);
  }
}

void CConfigDrvVorn::TimeCodeGet(uint32_t* low, uint32_t* high) const {
  const base::RegisterBlock timeCode(board::kTimeCode);
  *low = timeCode.Read(kTimeCodeLow);
  *high = timeCode.Read(kTimeCodeHigh);
}

uint32_t CConfigDrvVorn::IspTimerFrequency() const {
  return base::RegisterBlock(board::kTimerFrequency).Read(kFrequencyMhz);
}

uint32_t CConfigDrvVorn::ClockToMicroSecondConvert(uint32_t ticks) const {
  return base::DivideOrZero(ticks, IspTimerFrequency());
}

}  // namespace tensa
