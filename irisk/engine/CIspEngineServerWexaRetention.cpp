// The retention test: whether the memory tables of a gated section keep their content while the
// gated domain is powered off. A debug property of the command controller starts it.

#include "base/address.h"
#include "base/registers.h"
#include "irisk/engine/CIspEngineServerWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/regmap/isp_map.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

/// The sections that the test accepts: those of the gated domain's range that hold tables.
constexpr uint32_t kFirstSection = 30;
constexpr uint32_t kLastSection = 43;
constexpr uint32_t kMaxTables = 16;
constexpr uint32_t kPattern = 0x7F;

base::RegisterBlock Bank0() { return base::RegisterBlock(regmap::kBank0); }

// The index register is opened at entry 0 with auto-increment, so that each data access steps to
// the next entry; a bare 0 would leave every access on entry 0.
void OpenAtZero(uint32_t table) {
  Bank0().Write(regmap::TableControl(table), CIspHWRegConfigWexa::kPortAutoIncrement(1));
}

uint32_t Entries(uint32_t table) {
  const uint32_t words = regmap::kMemTables[table].wordsPerCopy;
  return words == 0 ? 1 : words;
}

void PowerCycle(CPowerControlService& power) {
  power.PowerControl(POWER_DOMAIN_WARP, false);
  power.PowerControl(POWER_DOMAIN_WARP, true);
}

}  // namespace

void CIspEngineServerWexa::startRetentionValidation(uint32_t section) {
  CPowerControlService* power = CPowerControlService::instance;
  if (power == nullptr) {
    vrm::CLogger::Print("The validation is not working without power gating\n");
    return;
  }
  if (section < kFirstSection || section > kLastSection) {
    vrm::CLogger::Print("then valid sectionIdx should be in the range of [%d, %d]: idx=%d\n",
                        kFirstSection, kLastSection, section);
    return;
  }
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  vrm::CLogger::Print("table count = %d\n", layout.tableCount);
  if (layout.tableCount == 0) {
    PowerCycle(*power);
    return;
  }
  const uint32_t tables = layout.tableCount < kMaxTables ? layout.tableCount : kMaxTables;
  const auto eachTable = [&](const char* title, auto&& visit) {
    for (uint32_t n = 0; n < tables; ++n) {
      const uint32_t table = layout.tables[n];
      if (regmap::kMemTables[table].writeExcluded != 0) {
        continue;
      }
      vrm::CLogger::Print(title, n, regmap::kMemTables[table].port);
      OpenAtZero(table);
      visit(table);
    }
  };
  eachTable("write: table[%d] base = 0x%x\n", [](uint32_t table) {
    for (uint32_t k = 0; k < Entries(table); ++k) {
      Bank0().Write(regmap::TableData(table), k & kPattern);
    }
  });
  PowerCycle(*power);
  eachTable("read: table[%d] base = 0x%x\n", [](uint32_t table) {
    for (uint32_t k = 0; k < Entries(table); ++k) {
      const uint32_t value = Bank0().Read(regmap::TableData(table));
      if (value != (k & kPattern)) {
        vrm::CLogger::Print("the table content[%d] is not correct: ref=%d, real=%d\n", k,
                            k & kPattern, value);
      }
    }
  });
}

}  // namespace irisk
