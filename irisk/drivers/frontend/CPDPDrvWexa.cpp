/*
 * Programs the phase-detection pixel block from a record: the control word, the layout entries,
 * the black levels, the table control and steps, and last the gain tables through an index and
 * data port. PDPSet generates the driver's own record and hands it to PDPSetParams, which also
 * accepts a caller's record with a shift. PDPBypass and PDPSetBlackLevel change single fields in
 * registers that PDPSetParams writes whole, so they have to be repeated after it.
 */
#include "irisk/drivers/frontend/CPDPDrvWexa.h"

#include "irisk/drivers/frontend/table_port.h"

namespace irisk {
namespace {

namespace pdp {
constexpr base::Register32 kControl{0x00};
constexpr base::Field kBypass{.shift = 0};
constexpr base::Register32 kBlack{0x04};  // record words 1-4
constexpr base::Register32 kTableIndex{0x14};
constexpr base::Register32 kTableData{0x18};
constexpr base::Register32 kTableControl{0x1C};   // words 1161-1162
constexpr base::Register32 kLayoutControl{0x24};  // per entry: words 1163-1178
constexpr base::Register32 kLayoutOrigin{0x64};   // words 1179-1194
constexpr base::Register32 kLayoutCounts{0xA4};   // words 1195-1210
constexpr base::Register32 kTableStep{0xE4};      // words 1211-1213
constexpr base::Field kOriginX{.shift = 0, .width = 13};
constexpr base::Field kOriginY{.shift = 16, .width = 13};
// Seventeen bits hold any int16_t and its negation; 32768, the negation of -32768, would not fit
// in a signed 16-bit field.
constexpr base::Field kLevel{.shift = 0, .width = 17};
constexpr uint32_t kTableStride = 0x400;
}  // namespace pdp

}  // namespace

int CPDPDrvWexa::PDPBypass(bool bypass) {
  Registers().Update(pdp::kControl, pdp::kBypass, bypass);
  return 0;
}

int CPDPDrvWexa::PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) {
  record_.Gen(sensor, input);
  return PDPSetParams(record_, 0, 0);
}

int CPDPDrvWexa::PDPSetParams(const PDAF::ISP::PDP& pdp, int dx, int dy) {
  const base::RegisterBlock registers = Registers();
  registers.Write(pdp::kControl, pdp.control);
  for (uint32_t k = 0; k < PDAF::ISP::kPdpLayoutEntries; ++k) {
    registers.Write(pdp::kLayoutControl[k], pdp.layoutControl[k]);
    // Each shift is added to the whole origin word, dx as it is and dy times 65536, and each sum
    // is then cut to its own 13-bit field.
    const uint32_t origin = pdp.layoutOrigin[k];
    // Bits outside the two origin fields come from the register, not from the record.
    const uint32_t kept =
        registers.Read(pdp::kLayoutOrigin[k]) & ~(pdp::kOriginX.Mask() | pdp::kOriginY.Mask());
    // Separate sums keep a borrow in x out of y: origin 0x00200010 with dx -17 and dy 2 gives x
    // 0x1FFF, wrapped, and y 0x22.
    registers.Write(pdp::kLayoutOrigin[k],
                    kept | pdp::kOriginX(origin + static_cast<uint32_t>(dx)) |
                        (pdp::kOriginY.Mask() & (origin + static_cast<uint32_t>(dy) * 65536u)));
    registers.Write(pdp::kLayoutCounts[k], pdp.layoutCounts[k]);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    registers.Write(pdp::kBlack[k], pdp.black[k]);
  }
  registers.Write(pdp::kTableControl[0], pdp.tableControl[0]);
  registers.Write(pdp::kTableControl[1], pdp.tableControl[1]);
  for (uint32_t k = 0; k < 3; ++k) {
    registers.Write(pdp::kTableStep[k], pdp.tableStep[k]);
  }
  for (uint32_t t = 0; t < PDAF::ISP::kPdpTables; ++t) {
    // Each table starts at its own multiple of 0x400 in the port's index; table 2 starts at 0x800.
    PortWrite(registers, pdp::kTableIndex, pdp::kTableData, pdp.gainTable[t], t * pdp::kTableStride,
              PDAF::ISP::kPdpTableWords);
  }
  return 0;
}

int CPDPDrvWexa::PDPSetBlackLevel(int16_t level) {
  const base::RegisterBlock registers = Registers();
  // The first word takes the negated level and the second the level itself, both in two's
  // complement: 64 gives 0x1FFC0 and 0x00040.
  registers.Update(pdp::kBlack[0], pdp::kLevel, static_cast<uint32_t>(-int32_t{level}));
  registers.Update(pdp::kBlack[1], pdp::kLevel, static_cast<uint32_t>(int32_t{level}));
  return 0;
}

}  // namespace irisk
