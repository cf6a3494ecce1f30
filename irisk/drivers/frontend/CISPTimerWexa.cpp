// The generation-12 timer: an 8-bit divider, its own numbering of trigger sources and interrupt
// bits, and a fourth interrupt source.

#include "irisk/drivers/frontend/CISPTimer.h"

namespace irisk {

using namespace isp_timer;

CISPTimerWexa::CISPTimerWexa(const char* name, vrm::CObject* parent, uint64_t registers,
                             int interrupt, uint32_t clockHz)
    : CISPTimer(name, parent, registers, interrupt, clockHz, sDeferInitialise{}) {
  // Runs here and not in the base constructor, where a virtual call would still reach the base's
  // versions instead of the overrides below.
  Initialise();
}

void CISPTimerWexa::ClockDivisorSet(uint8_t divisor) {
  Registers().Update(kConfig, kDividerWexa, divisor);
}

// The field does not follow the order of the sources: source 2 is 1 and source 3 is 0, while 4 and
// 5 are 2 and 3. A source outside these four returns false before the register is touched, so the
// earlier selection stays.
bool CISPTimerWexa::TriggerSourceSet(eExternalTriggerSource source) {
  uint32_t field = 0;
  switch (source) {
    case kTriggerSource2:
      field = 1;
      break;
    case kTriggerSource3:
      field = 0;
      break;
    case kTriggerSource4:
      field = 2;
      break;
    case kTriggerSource5:
      field = 3;
      break;
    default:
      return false;
  }
  Registers().Update(kConfig, kTriggerSourceFieldWexa, field);
  return true;
}

uint32_t CISPTimerWexa::InterruptBits(eTimerInterruptSource source) const {
  switch (source) {
    case kTimerInterruptA:
      return 1u << 4;
    case kTimerInterruptB:
      return 1u << 8;
    case kTimerInterruptC:
      return 1u << 12;
    case kTimerInterruptAll:
      // The union of the four single sources, bits 0, 4, 8 and 12; a source added to this switch
      // needs its bit here too. An unknown source gives 0, which selects no bit.
      return 0x1111;
    case kTimerInterruptD:
      return 1u << 0;
    default:
      return 0;
  }
}

void CISPTimerWexa::Info() const {
  CISPTimer::Info();
  const base::RegisterBlock registers = Registers();
  InfoPrint("  CONFIG REG = 0x%x\n", registers.Read(kConfig));
  InfoPrint("  CONTROL REG = 0x%x\n", registers.Read(kControl));
  InfoPrint("  TIMER VAL REG = 0x%x\n", registers.Read(kValue));
  InfoPrint("  TARGET REG = 0x%x\n", registers.Read(kTarget));
  InfoPrint("  INT EN REG = 0x%x\n", registers.Read(kInterruptEnable));
  InfoPrint("  INT STATUS REG = 0x%x\n", registers.Read(kInterruptStatus));
}

}  // namespace irisk
