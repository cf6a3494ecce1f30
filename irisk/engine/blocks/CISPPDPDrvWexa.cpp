// The phase-detection processor driver.

#include "irisk/engine/blocks/CISPPDPDrvWexa.h"

#include <algorithm>
#include <iterator>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {

namespace {

/// The processors that have a look-up table, by block offset, and that table.
constexpr struct {
  uint32_t offset, table;
} kTables[] = {{0x20090, 1},  {0x30090, 18},  {0x3C108, 38},
               {0x40108, 53}, {0x78034, 133}, {0x7C034, 136}};
constexpr uint32_t kControl = 0;
constexpr uint32_t kBlackSubtract = 1;
constexpr uint32_t kBlackAdd = 2;
constexpr uint32_t kLayoutControl = 9;
constexpr uint32_t kLayoutOrigin = 25;
constexpr uint32_t kLayoutCounts = 41;
constexpr uint32_t kSeventeenBits = 0x1FFFF;
/// Table t of a record starts at word t x 0x400 of the block's table; what is written runs to the
/// end of the last one.
constexpr uint32_t kTableStride = 0x400;
constexpr uint32_t kLayoutWords =
    (PDAF::ISP::kPdpTables - 1) * kTableStride + PDAF::ISP::kPdpTableWords;

uint32_t TableOf(uint32_t blockOffset) {
  for (const auto& t : kTables) {
    if (t.offset == blockOffset) {
      return t.table;
    }
  }
  return regmap::kNone;
}

}  // namespace

CISPPDPDrvWexa::CISPPDPDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config,
                               uint32_t section, uint32_t blockOffset)
    : CISPPDPDrv(name, parent),
      config_(config),
      sectionId_(section),
      blockOffset_(blockOffset),
      table_(TableOf(blockOffset)) {
  static_assert(kLayoutWords <= kTableStride * PDAF::ISP::kPdpTables);
  if (table_ != regmap::kNone) {
    layout_ = new uint32_t[kLayoutWords]();
  }
}

CISPPDPDrvWexa::~CISPPDPDrvWexa() { delete[] layout_; }

uint32_t CISPPDPDrvWexa::Read(uint32_t word) const {
  return blocks::RegRead(*config_, blockOffset_ + 4 * word);
}

// Every write widens the window of its section.
void CISPPDPDrvWexa::Write(uint32_t word, uint32_t value) const {
  blocks::RegWrite(*config_, blockOffset_ + 4 * word, value);
}

int CISPPDPDrvWexa::PDPBypass(bool bypass) {
  Write(kControl, (Read(kControl) & ~1u) | (bypass ? 1u : 0u));
  return 0;
}

bool CISPPDPDrvWexa::IsPDPBypass() { return (Read(kControl) & 1) != 0; }

int CISPPDPDrvWexa::PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) {
  pdp_.Gen(sensor, input);
  return PDPSetParams(pdp_, 0, 0);
}

int CISPPDPDrvWexa::PDPSetParams(const PDAF::ISP::PDP& record, int xShift, int yShift) {
  Write(kControl, record.control);
  for (uint32_t e = 0; e < kPositions; ++e) {
    Write(kLayoutControl + e, record.layoutControl[e]);
    const uint32_t origin = record.layoutOrigin[e];
    const uint32_t x = ((origin & 0x1FFF) + static_cast<uint32_t>(xShift)) & 0x1FFF;
    const uint32_t y = ((origin >> 16 & 0x1FFF) + static_cast<uint32_t>(yShift)) & 0x1FFF;
    Write(kLayoutOrigin + e, (Read(kLayoutOrigin + e) & 0xE000E000) | x | y << 16);
    Write(kLayoutCounts + e, record.layoutCounts[e]);
  }
  const struct {
    uint32_t word, value;
  } kWords[] = {{1, record.black[0]},      {2, record.black[1]},        {3, record.black[2]},
                {4, record.black[3]},      {7, record.tableControl[0]}, {8, record.tableControl[1]},
                {57, record.tableStep[0]}, {58, record.tableStep[1]},   {59, record.tableStep[2]}};
  for (const auto& row : kWords) {
    Write(row.word, row.value);
  }
  if (layout_ != nullptr) {
    for (uint32_t t = 0; t < PDAF::ISP::kPdpTables; ++t) {
      std::copy(std::begin(record.gainTable[t]), std::end(record.gainTable[t]),
                layout_ + t * kTableStride);
    }
    config_->AccessTable(table_, layout_, kLayoutWords, 0, 0, 1);
  }
  return 0;
}

int CISPPDPDrvWexa::PDPSetBlackLevel(int16_t level) {
  const uint32_t subtract = static_cast<uint32_t>(-static_cast<int32_t>(level)) & kSeventeenBits;
  const uint32_t add = static_cast<uint32_t>(static_cast<int32_t>(level)) & kSeventeenBits;
  Write(kBlackSubtract, (Read(kBlackSubtract) & ~kSeventeenBits) | subtract);
  Write(kBlackAdd, (Read(kBlackAdd) & ~kSeventeenBits) | add);
  return 0;
}

}  // namespace irisk
