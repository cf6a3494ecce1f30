// The top-level driver's life and its interrupts: one handler on each of the 63 lines, the
// dispatch to the handlers of the line's sources, and the unmask counts.

#include "irisk/drivers/frontend/CConfigDrvWexa.h"

#include "irisk/drivers/frontend/interrupt_map.h"
#include "irisk/drivers/frontend/top_level_registers.h"
#include "vrm/core/CRoot.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace top_level;

namespace {

// Spent twice in the destructor, once with the blocks held in reset and once after their release.
constexpr int kResetSettleTicks = 2;

}  // namespace

// `parent` counts only while there is no driver; once one exists it is returned whatever parent is
// passed.
CConfigDrv* CConfigDrv::Instance(vrm::CObject* parent) {
  if (instance != nullptr) {
    return instance;
  }
  return CConfigDrvHxInit(parent != nullptr ? parent : vrm::CRoot::Instance());
}

CConfigDrv* CConfigDrvHxInit(vrm::CObject* parent) {
  return new CConfigDrvWexa("WexaConfigDrv", parent, CConfigDrvWexa::kRegisterBase);
}

CConfigDrvWexa::CConfigDrvWexa(const char* name, vrm::CObject* parent, uint64_t registerBase)
    : CConfigDrv(name, parent, registerBase) {
  // The lock and the source table are made ready before any line is registered, because
  // ServiceRoutine follows `sources_` without a null check.
  vrm::os::ResourceInit(lock_);
  for (uint32_t source = 0; source < kSources; ++source) {
    sources_[source] = &interrupt_map::kSources[source];
  }
  vrm::CISRManager* manager = vrm::CISRManager::instance;
  for (uint32_t line = 0; line < kLines; ++line) {
    // `this` is the context that ISRCallbackWithSource hands back to reach ServiceRoutine, and the
    // handle is kept for the destructor to unregister.
    lineHandles_[line] = static_cast<uint32_t>(
        manager->Register(interrupt_map::kLines[line].irq,
                          vrm::CISRManagerBase::NumberedHandler{ISRCallbackWithSource}, this));
  }
  Reset();
}

CConfigDrvWexa::~CConfigDrvWexa() {
  vrm::CISRManager* manager = vrm::CISRManager::instance;
  // The lines go first, so that no interrupt is dispatched to this object while the blocks are in
  // reset or after it is gone.
  for (uint32_t& handle : lineHandles_) {
    manager->Unregister(static_cast<int>(handle));
    handle = 0;
  }
  TimerConfig(false, 1);
  const base::RegisterBlock system(isp_system::kBase);
  system.SetBits(isp_system::kBlockReset, isp_system::kBlockResetBits);
  vrm::os::TaskDelay(kResetSettleTicks);
  // Writes the whole register to 0 rather than clearing only the bits set above, so no block stays
  // in reset.
  system.Write(isp_system::kBlockReset, 0);
  vrm::os::TaskDelay(kResetSettleTicks);
}

// Touches hardware only: the registered handlers, the unmask counts and the stored destination
// words survive a Reset. The divider it sets is the one that TimeCodeGet expects.
int CConfigDrvWexa::Reset() {
  TimerConfig(true, kTimestampDividerUsual);
  Registers().SetBits(kControl, kControlEnable);
  Registers().Write(kRouting572, kRouting572Reset);
  base::RegisterBlock(isp_system::kBase)
      .Update(isp_system::kClockSelect, isp_system::kClockSelectField, isp_system::kClockSelectIsp);
  return 0;
}

// Does nothing and returns 1 for entering and leaving alike.
int CConfigDrvWexa::Standby(bool) { return 1; }

const CConfigDrvWexa::sSourceDescriptor& CConfigDrvWexa::SourceAt(
    eHemrikInterruptSource source) const {
  VRM_ASSERT_TEXT(source < kSources, "interrupt source without a line");
  return *sources_[source];
}

void CConfigDrvWexa::ServiceRoutine(int irq) {
  const int line = irq - kFirstLine;
  VRM_ASSERT_TEXT(line >= 0 && line < static_cast<int>(lineCount_), "not an ISP interrupt line");
  const interrupt_map::sLine& sources = interrupt_map::kLines[line];
  const base::RegisterBlock registers = Registers();
  for (uint32_t number : {sources.first, sources.second}) {
    if (number == interrupt_map::kNoSource) {
      continue;
    }
    const auto source = static_cast<eHemrikInterruptSource>(number);
    const sSourceDescriptor& descriptor = *sources_[number];
    const base::Register32 status{descriptor.statusOffset};
    // Status bits outside the source's mask are neither reported nor cleared here, since only
    // `pending` is written back below.
    const uint32_t pending = registers.Read(status) & descriptor.mask;
    if (pending == 0) {
      continue;
    }
    // Every handler in the list gets the same pending bits, and what it returns is ignored, so one
    // handler can't keep the event from the next.
    for (const sHandlerNode* node = handlers_[number].used; node != nullptr; node = node->next) {
      node->callback(node->context, pending, source);
    }
    // Cleared whether or not anyone listened, or the line would stay up.
    registers.Write(status, pending);
  }
}

// Adds the lock around the base class's bookkeeping. Registering opens nothing in this method: the
// enable bits and the line wait for Unmask.
int CConfigDrvWexa::InterruptRegister(eHemrikInterruptSource source, Callback callback,
                                      void* context) {
  vrm::CScopedLock hold(lock_);
  return CConfigDrv::InterruptRegister(source, callback, context);
}

void CConfigDrvWexa::InterruptUnregister(int key) {
  vrm::CScopedLock hold(lock_);
  CConfigDrv::InterruptUnregister(key);
  // Bits 8 to 15 of a key hold its source number: a key of 0x1203 belongs to source 0x12, which is
  // 18.
  const auto source = static_cast<eHemrikInterruptSource>((static_cast<uint32_t>(key) >> 8) & 0xFF);
  // With the last handler gone, the source's enable bits are cleared so that it stops raising
  // interrupts nobody handles.
  if (handlers_[source].used == nullptr) {
    IRQDisable(source, SourceAt(source).mask);
  }
}

// Calls nest, and only the step from 0 to 1 reaches the hardware. After two Unmask calls the first
// Mask just lowers the count to 1, and the second one closes the source.
void CConfigDrvWexa::Unmask(eHemrikInterruptSource source) {
  VRM_ASSERT_TEXT(source < kInterruptSourceCount, "interrupt source beyond the table");
  if (unmaskCount_[source] != 0) {
    ++unmaskCount_[source];
    return;
  }
  const sSourceDescriptor& descriptor = SourceAt(source);
  // The source is enabled at its block before the line is opened at the interrupt manager; Mask
  // undoes the two in the opposite order.
  IRQEnable(source, descriptor.mask);
  vrm::CISRManager::instance->Unmask(static_cast<int>(descriptor.irq));
  unmaskCount_[source] = 1;
}

void CConfigDrvWexa::Mask(eHemrikInterruptSource source) {
  VRM_ASSERT_TEXT(source < kInterruptSourceCount, "interrupt source beyond the table");
  // Callers keep Mask and Unmask balanced; one too many changes nothing.
  if (unmaskCount_[source] == 0) {
    return;
  }
  if (--unmaskCount_[source] != 0) {
    return;
  }
  // The whole line goes quiet, its other source with it.
  const sSourceDescriptor& descriptor = SourceAt(source);
  vrm::CISRManager::instance->Mask(static_cast<int>(descriptor.irq));
  IRQDisable(source, descriptor.mask);
}

// `bits` is cut to the source's own mask, so a caller can pass all ones without changing the rest
// of the enable register. IRQDisable does the same.
void CConfigDrvWexa::IRQEnable(eHemrikInterruptSource source, uint32_t bits) {
  const sSourceDescriptor& descriptor = SourceAt(source);
  Registers().SetBits(base::Register32{descriptor.enableOffset}, bits & descriptor.mask);
}

void CConfigDrvWexa::IRQDisable(eHemrikInterruptSource source, uint32_t bits) {
  const sSourceDescriptor& descriptor = SourceAt(source);
  Registers().ClearBits(base::Register32{descriptor.enableOffset}, bits & descriptor.mask);
}

// Writes the source's full mask to its status register, the same register that ServiceRoutine
// writes to clear pending bits.
void CConfigDrvWexa::IRQSet(eHemrikInterruptSource source) {
  const sSourceDescriptor& descriptor = SourceAt(source);
  Registers().Write(base::Register32{descriptor.statusOffset}, descriptor.mask);
}

// Unlike ServiceRoutine, this writes the full mask whatever is pending and calls no handler. The
// value read in each of the six passes is thrown away.
void CConfigDrvWexa::IRQClearAll(eHemrikInterruptSource source) {
  const sSourceDescriptor& descriptor = SourceAt(source);
  const base::Register32 status{descriptor.statusOffset};
  for (int pass = 0; pass < 6; ++pass) {
    static_cast<void>(Registers().Read(status));
    Registers().Write(status, descriptor.mask);
  }
}

// This and the three methods below ignore their arguments, touch no register and return 0.
int CConfigDrvWexa::SensorReset(uint32_t, bool) { return 0; }
int CConfigDrvWexa::SensorShutdown(uint32_t, bool) { return 0; }
int CConfigDrvWexa::SensorMIPICSIClockGating(uint32_t, bool) { return 0; }
int CConfigDrvWexa::BEIFConfig(uint32_t, eHemrikBEIFChromaAlignment, eHemrikBEIFPixFormat, int,
                               eHemrikBEIFConfigInSel) {
  return 0;
}

}  // namespace irisk
