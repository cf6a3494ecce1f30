/*
 * Switches engine domains 1 to 4 through one register each and keeps the engine's registers and
 * estimator counters while they are off. PowerDown checks the recorded state, fills saved_ and
 * counters_, shuts the estimator and then the domains; PowerUp switches the domains on and writes
 * both copies back. The record is domainOn_: PowerControl changes it once the register confirms a
 * switch, and EngineDomainsAre uses it to refuse a second switch in the same direction. The
 * kGroups table drives both the reading and the writing back of the counters.
 */
#include "tensa/power/CPowerControlServiceTensaWexa.h"

#include <iterator>

#include "tensa/abi/engine_registers.h"
#include "tensa/board.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/system.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

namespace engine = tensa::engine;

// A request is written to the same register that reports the state. Only the low byte of a read is
// compared: 0xFF is on, 0x00 is off, and a value such as 0xF0 counts as neither.
constexpr uint32_t kRequestOn = 0x3FF;
constexpr uint32_t kRequestOff = 0x3F0;
constexpr uint32_t kStateOn = 0xFF;
constexpr uint64_t kDomainStride = 8;

// The power estimator's counter groups: where each lies, how it is enabled, and its ranges.
struct sRange {
  uint16_t offset;
  uint16_t words;
};
struct sGroup {
  const char* header;  // the trace line that opens a read of the group
  uint64_t base;
  uint32_t enableOffset;
  uint32_t enableValue;
  const sRange* ranges;
  size_t rangeCount;
};

// Offsets are in bytes and sizes in 32-bit words: the last of the 16 words from 0x318 lies at
// 0x354, just before the range at 0x358.
constexpr sRange kEstPerf[] = {{0x2F8, 2},  {0x300, 2},  {0x308, 2}, {0x310, 2},
                               {0x318, 16}, {0x358, 16}, {0x398, 16}};
constexpr sRange kEstPerfNz[] = {{0x3DC, 2},  {0x3E4, 2},  {0x3EC, 2}, {0x3F4, 2},
                                 {0x3FC, 16}, {0x43C, 16}, {0x47C, 16}};
constexpr sRange kPptPerf[] = {{0x594, 2}, {0x59C, 2}, {0x5A4, 2}, {0x5AC, 2}};
constexpr sRange kSysEstPerf[] = {{0x140, 2},  {0x148, 2},  {0x150, 2},  {0x158, 2},  {0x160, 16},
                                  {0x1A0, 16}, {0x1E0, 16}, {0x220, 2},  {0x228, 2},  {0x230, 2},
                                  {0x238, 2},  {0x240, 16}, {0x280, 16}, {0x2C0, 16}, {0x300, 2},
                                  {0x308, 2},  {0x310, 2},  {0x318, 2},  {0x320, 2}};

// The order fixes each counter's place in counters_: 56, 56, 8 and 122 words make 242, so the
// groups start at 0, 56, 112 and 120. The sum must stay equal to kDpeCounters, and TurnOnDPE picks
// groups 0 and 2 by index.
constexpr sGroup kGroups[] = {
    {"\33[33m[est_perf] total_size %d\33[39m", board::kDpePpt.base, 0x2F4, 0x7F, kEstPerf,
     std::size(kEstPerf)},
    {"\33[33m[est_perf_nz] total_size %d\33[39m", board::kDpePpt.base, 0x3D8, 0x7F, kEstPerfNz,
     std::size(kEstPerfNz)},
    {"\33[33m[ppt_perf] total_size %d\33[39m", board::kDpePpt.base, 0x590, 0x0F, kPptPerf,
     std::size(kPptPerf)},
    {"\33[33m[sys_est_perf] total_size %d\33[39m", board::kDpeSystem.base, 0x00C, 0x01, kSysEstPerf,
     std::size(kSysEstPerf)},
};

constexpr base::Register32 kDpeControl{0x0};  // of kDpeSystem
constexpr base::Register32 kPptControl{0x4};  // of kDpeSystem
constexpr base::Register32 kLeeControl{0x0};  // of kDpeSoc
constexpr uint32_t kDpeControlOff = 16;
constexpr uint32_t kDpeControlOn = 17;

const base::RegisterBlock kEngineBlock(board::kEngine.base);

/// What must hold of each engine domain before a power-up, and before a power-down.
struct sDomainChecks {
  const char* off;
  const char* on;
};
constexpr sDomainChecks kDomainChecks[CPowerControlServiceTensaWexa::kDomains] = {
    {"false == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_START)",
     "true == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_START)"},
    {"false == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_BASE)",
     "true == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_BASE)"},
    {"false == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_SET1)",
     "true == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_SET1)"},
    {"false == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_SET2)",
     "true == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_SET2)"},
    {"false == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_SET3)",
     "true == GetPowerStatus(PowerDomain_Id_Wexa_TENSA_SET3)"},
};

constexpr const char* kDomainInRange =
    "powerDomain >= PowerDomain_Id_Wexa_TENSA_START && powerDomain < PowerDomain_Id_Wexa_TENSA_END";

base::Register32 Word(uint64_t offset) { return base::Register32{offset}; }

uint32_t GroupWords(const sGroup& group) {
  uint32_t words = 0;
  for (size_t r = 0; r < group.rangeCount; ++r) {
    words += group.ranges[r].words;
  }
  return words;
}

}  // namespace

CPowerControlServiceTensaWexa::CPowerControlServiceTensaWexa(const char* name, eChipRevision,
                                                             vrm::CObject* parent)
    : CPowerControlService(name, parent, true) {
  // No PMU base is known yet, so the state is assumed, not read. Were the flags false,
  // EngineDomainsAre(true) would refuse the first PowerDown.
  for (bool& on : domainOn_) {
    on = true;
  }
}

bool CPowerControlServiceTensaWexa::StatusAgrees(uint32_t domain, uint32_t status) const {
  const uint32_t state = status & 0xFF;
  if (domainOn_[domain] ? state != kStateOn : state != 0x00) {
    VRM_LOG_ERROR(domainOn_[domain] ? "ASSERT: 0xFF == (powerstatus & 0xFF)"
                                    : "ASSERT: 0x00 == (powerstatus & 0xFF)");
    return false;
  }
  return true;
}

bool CPowerControlServiceTensaWexa::Created() const {
  if (!mPowerControlServiceCreated) {
    VRM_LOG_ERROR("ASSERT: mPowerControlServiceCreated");
    return false;
  }
  return true;
}

bool CPowerControlServiceTensaWexa::GetPowerStatus(uint32_t domain) {
  if (!Created() || pmuBase_ == 0) {
    return false;
  }
  VRM_ASSERT_TEXT(domain < kDomains, kDomainInRange);
  const uint32_t status = base::RegisterBlock(pmuBase_).Read(Word(domain * kDomainStride));
  // A mismatch is only logged here, and the answer remains the recorded state. PowerControl, by
  // contrast, gives up on one.
  StatusAgrees(domain, status);
  TENSA_TRACE(this, "PowerControlGet: Domain: %d status %s", domain,
              domainOn_[domain] ? "on" : "off");
  return domainOn_[domain];
}

bool CPowerControlServiceTensaWexa::PowerControl(uint32_t domain, bool on) {
  if (!Created() || pmuBase_ == 0) {
    return false;
  }
  VRM_ASSERT_TEXT(domain < kDomains, kDomainInRange);
  const base::RegisterBlock pmu(pmuBase_);
  const base::Register32 reg = Word(domain * kDomainStride);
  const uint32_t before = pmu.Read(reg);
  TENSA_TRACE(this, "PowerControlSet: Pre-set status: 0x%x, Target %s", before,
              on ? "True" : "False");
  if (!StatusAgrees(domain, before)) {
    return false;
  }
  // Asking for the state the domain already has writes nothing, counts nothing and still returns
  // true.
  const bool switched = on != domainOn_[domain];
  if (switched) {
    const uint64_t start = IspTimeCodeGet();
    if (on) {
      ++powerOnCount_;
    } else {
      ++powerOffCount_;
    }
    pmu.Write(reg, on ? kRequestOn : kRequestOff);
    // The unit answers in its own time; it has no failure to report.
    while ((pmu.Read(reg) & 0xFF) != (on ? kStateOn : 0x00)) {
    }
    // The record changes only once the register shows the new state, so the two agree when the
    // switch is done.
    domainOn_[domain] = on;
    const uint32_t elapsedUs =
        ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet() - start));
    // Whole milliseconds are traced: 1500 microseconds print as 1, and anything under 1000 as 0.
    TENSA_TRACE(this, "PowerControlSet: Base %p index %d : 0x%x using %d ms",
                reinterpret_cast<void*>(pmuBase_), domain, pmu.Read(reg), elapsedUs / 1000);
  }
  // "Used" reads 0 only just after the domain went off.
  const int used = switched && !on ? 0 : 1;
  if (on) {
    TENSA_TRACE(this, "PowerControlSet: Domain: %d On %d times, Used %d", domain, powerOnCount_,
                used);
  } else {
    TENSA_TRACE(this, "PowerControlSet: Domain: %d Off %d times, Used %d", domain, powerOffCount_,
                used);
  }
  return true;
}

bool CPowerControlServiceTensaWexa::EngineDomainsAre(bool on) {
  if (!Created()) {
    return false;
  }
  // GetPowerStatus also returns false without a base, which the loop would take for domains that
  // are off, and PowerUp would go ahead.
  if (pmuBase_ == 0) {
    TENSA_TRACE(this, "PMU address is not set");
    return false;
  }
  for (uint32_t domain = kFirstEngineDomain; domain < kDomains; ++domain) {
    if (GetPowerStatus(domain) != on) {
      VRM_LOG_ERROR("ASSERT: %s", on ? kDomainChecks[domain].on : kDomainChecks[domain].off);
      return false;
    }
  }
  return true;
}

bool CPowerControlServiceTensaWexa::PowerUp() {
  if (!EngineDomainsAre(false)) {
    return false;
  }
  for (uint32_t domain = kFirstEngineDomain; domain < kDomains; ++domain) {
    PowerControl(domain, true);
  }
  // The write-back follows the switching on, since the registers lose their contents without
  // power. The estimator controls that PowerDown shut are not touched here; TurnOnDPE sets them.
  RestoreEngineRegisters();
  Write_DPE_counters();
  return true;
}

bool CPowerControlServiceTensaWexa::PowerDown() {
  if (!EngineDomainsAre(true)) {
    return false;
  }
  // Both copies are taken while the domains still have power. Reading the counters also disables
  // their groups.
  SaveEngineRegisters();
  Read_DPE_counters();
  const base::RegisterBlock system(board::kDpeSystem.base);
  system.Write(kDpeControl, kDpeControlOff);
  system.Write(kPptControl, 0);
  base::RegisterBlock(board::kDpeSoc.base).Write(kLeeControl, 0);
  for (uint32_t domain = kFirstEngineDomain; domain < kDomains; ++domain) {
    PowerControl(domain, false);
  }
  return true;
}

// Forcing the record on gets PowerDown past its check of the recorded state, whatever that was
// before. Domain 0 is marked too but is not switched, as the loops start at kFirstEngineDomain.
void CPowerControlServiceTensaWexa::Reset() {
  for (bool& on : domainOn_) {
    on = true;
  }
  PowerDown();
}

// Lays out saved_ as block 0 first, then each further block in turn; RestoreEngineRegisters relies
// on the same order. The word counts must add up to no more than the 84 that saved_ holds.
void CPowerControlServiceTensaWexa::SaveEngineRegisters() {
  uint32_t* next = saved_;
  // The control word is cleared before its block is read. The data words follow it: word 0 is at
  // control + 4 and word 3 at control + 16.
  kEngineBlock.Write(engine::kSavedBlock0Control, 0);
  for (uint32_t i = 0; i < engine::kSavedBlock0Words; ++i) {
    *next++ = kEngineBlock.Read(Word(engine::kSavedBlock0Control.offset + 4 + 4 * i));
  }
  for (uint32_t block = 0; block < engine::kSavedBlocks; ++block) {
    const uint64_t control = engine::kSavedBlockControl.offset + block * engine::kSavedBlockStride;
    kEngineBlock.Write(Word(control), 0);
    for (uint32_t i = 0; i < engine::kSavedBlockWords; ++i) {
      *next++ = kEngineBlock.Read(Word(control + 4 + 4 * i));
    }
  }
}

void CPowerControlServiceTensaWexa::RestoreEngineRegisters() {
  const uint32_t* next = saved_;
  for (uint32_t i = 0; i < engine::kSavedBlock0Words; ++i) {
    kEngineBlock.Write(Word(engine::kSavedBlock0Control.offset + 4 + 4 * i), *next++);
  }
  // The restore value goes to the control word after the block's data, so the data is in place
  // when it is given.
  kEngineBlock.Write(engine::kSavedBlock0Control, engine::kSavedBlockRestore);
  for (uint32_t block = 0; block < engine::kSavedBlocks; ++block) {
    const uint64_t control = engine::kSavedBlockControl.offset + block * engine::kSavedBlockStride;
    for (uint32_t i = 0; i < engine::kSavedBlockWords; ++i) {
      kEngineBlock.Write(Word(control + 4 + 4 * i), *next++);
    }
    kEngineBlock.Write(Word(control), engine::kSavedBlockRestore);
  }
}

void CPowerControlServiceTensaWexa::Read_DPE_counters() {
  uint32_t total = 0;
  for (const sGroup& group : kGroups) {
    const base::RegisterBlock block(group.base);
    // Disabling the group first keeps its counters from moving while they are read one by one.
    block.Write(Word(group.enableOffset), 0);
    TENSA_TRACE(this, group.header, static_cast<int>(GroupWords(group)));
    for (size_t r = 0; r < group.rangeCount; ++r) {
      TENSA_TRACE(this, "\33[35m[%d] size %d\33[39m", static_cast<int>(r), group.ranges[r].words);
      // The bound keeps a longer table from writing past counters_; the check at the end catches
      // one that adds up to less than 242.
      for (uint32_t w = 0; w < group.ranges[r].words && total < kDpeCounters; ++w) {
        const uint32_t offset = group.ranges[r].offset + 4u * w;
        counters_[total] = block.Read(Word(offset));
        TENSA_TRACE(this, "[DPE counter][%d] (0x%x) 0x%x", total, offset, counters_[total]);
        ++total;
      }
    }
  }
  VRM_ASSERT_TEXT(total == kDpeCounters, "total DPE counter # does not match!\n");
}

void CPowerControlServiceTensaWexa::Write_DPE_counters() {
  uint32_t total = 0;
  for (const sGroup& group : kGroups) {
    const base::RegisterBlock block(group.base);
    for (size_t r = 0; r < group.rangeCount; ++r) {
      for (uint32_t w = 0; w < group.ranges[r].words && total < kDpeCounters; ++w) {
        block.Write(Word(group.ranges[r].offset + 4u * w), counters_[total++]);
      }
    }
    // Enabling comes after the group's last write, so that it does not start counting on a
    // half-restored set.
    block.Write(Word(group.enableOffset), group.enableValue);
  }
  VRM_ASSERT_TEXT(total == kDpeCounters, "total DPE counter # does not match!\n");
}

void CPowerControlServiceTensaWexa::TurnOnDPE() {
  const base::RegisterBlock system(board::kDpeSystem.base);
  const base::RegisterBlock soc(board::kDpeSoc.base);
  system.Write(kDpeControl, kDpeControlOn);
  system.Write(kPptControl, 1);
  soc.SetBits(kLeeControl, 1);
  TENSA_TRACE(this, "[DPE enabled] DPE (0x%lx) 0x%x", board::kDpeSystem.base,
              system.Read(kDpeControl));
  TENSA_TRACE(this, "[DPE enabled] PPT (0x%lx) 0x%x", board::kDpeSystem.base + 4,
              system.Read(kPptControl));
  TENSA_TRACE(this, "[DPE enabled] LeeControl (0x%lx) 0x%x", board::kDpeSoc.base,
              soc.Read(kLeeControl));
  // Only est_perf and ppt_perf are enabled here, with 0x7F and 0x0F; the other two groups get
  // their enable values from Write_DPE_counters.
  base::RegisterBlock(kGroups[0].base).Write(Word(kGroups[0].enableOffset), kGroups[0].enableValue);
  base::RegisterBlock(kGroups[2].base).Write(Word(kGroups[2].enableOffset), kGroups[2].enableValue);
}

}  // namespace tensa
