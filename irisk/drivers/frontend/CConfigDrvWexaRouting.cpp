// Where the data sources send their data, and starting them: each source keeps a destination word
// (the 25-bit destination field from bit 4, the bank at bit 1, go at bit 0) and an extended
// destination word (16 more destinations), both written out when the source goes.

#include <span>

#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/drivers/frontend/top_level_registers.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace top_level;

namespace {

// The 25 destinations from 535 take bits 0 to 24 of the field, and the 16 from 560 take bits 0 to
// 15 of the extended word.
constexpr uint32_t kFirstFieldDestination = 535;
constexpr uint32_t kLastFieldDestination = 559;
constexpr uint32_t kFirstExtendedDestination = 560;
constexpr uint32_t kLastExtendedDestination = 575;
/// Destinations 4 and 8 stand for two bits of the field each: 546 with 548, and 547 with 549.
constexpr uint32_t kPairDestinationA = 4;
constexpr uint32_t kPairDestinationB = 8;
// 0x2800 is bits 11 and 13, which are 546 - 535 and 548 - 535; 0x5000 is bits 12 and 14, for 547
// and 549.
constexpr uint32_t kPairBitsA = 0x2800;
constexpr uint32_t kPairBitsB = 0x5000;

/// What a destination sets in the destination field or in the extended word.
struct sDestinationBits {
  // Tells "no destination", which is valid and sets no bits, from a number that has no bit at all.
  bool known;
  uint32_t field;
  uint32_t extended;
};

// Field bits are counted from 0 here and callers shift them into the word. Destination 550 gives
// field bit 15, and 572 gives extended bit 12.
sDestinationBits BitsOf(eDataDestination destination) {
  const uint32_t d = destination;
  if (d == kDataDestinationNone) {
    return {true, 0, 0};
  }
  if (d == kPairDestinationA) {
    return {true, kPairBitsA, 0};
  }
  if (d == kPairDestinationB) {
    return {true, kPairBitsB, 0};
  }
  if (d >= kFirstFieldDestination && d <= kLastFieldDestination) {
    return {true, 1u << (d - kFirstFieldDestination), 0};
  }
  if (d >= kFirstExtendedDestination && d <= kLastExtendedDestination) {
    return {true, 0, 1u << (d - kFirstExtendedDestination)};
  }
  return {false, 0, 0};
}

// Guards the per-source arrays and register tables, which are indexed without any further check.
void CheckSource(eDataSource source) {
  VRM_ASSERT_TEXT(source < kDataSourceCount, "data source beyond the table");
}

/// What destinations 546 and 547 are routed from.
uint32_t ProcessingRouting(eDataSource source) {
  if (source <= 4) {
    // The modulo wraps the sum into 0 to 63: an index of 55 would give 0.
    return (GetFEPIndex(source) + 9) % 64;
  }
  if (source <= 8) {
    // Sources 5 to 8 become 4 to 7.
    return source - 1;
  }
  switch (source) {
    case 9:
      return 59;
    case 11:
      return 4;
    default:
      return 0;
  }
}

/// What destinations 560 and 561 are routed from.
uint32_t ExtendedRouting(eDataSource source, uint32_t destination) {
  // Agrees with ProcessingRouting for sources 5 to 9, but sources 0 to 4 give 0 here, source 10
  // has a value, and source 11 gets a different one for each of the two destinations.
  if (source >= 5 && source <= 8) {
    return source - 1;
  }
  switch (source) {
    case 9:
      return 59;
    case 10:
      return 8;
    case 11:
      return destination == 560 ? 4 : 5;
    default:
      return 0;
  }
}

/// What destination 572 is routed from.
uint32_t Routing572(eDataSource source) {
  switch (source) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 25:
    case 27:
      return 26;
    case 31:
      return 27;
    case 32:
      return 38;
    case 33:
      return 28;
    default:
      return 0;
  }
}

// Both ends are included, so a single selector is written as a range with equal ends.
struct sInSelRange {
  uint32_t first;
  uint32_t last;
};
constexpr sInSelRange kRawSelectors[] = {{1, 8}, {48, 48}, {59, 59}};
constexpr sInSelRange kProcessingSelectors[] = {{4, 12}, {59, 59}};
constexpr sInSelRange kSelectors548[] = {{4, 8}, {13, 15}, {39, 39}, {41, 41}, {50, 50}, {59, 59}};
constexpr sInSelRange kSelectors549[] = {{4, 8}, {13, 15}, {40, 40}, {42, 42}, {50, 50}, {59, 59}};

using Selectors = std::span<const sInSelRange>;

/// The input selector of a run of destinations, 4 bytes apart, and the selectors that it takes.
struct sInSelRow {
  uint32_t first;
  uint32_t last;
  base::Register32 reg;
  Selectors allowed;
};
// The pair destinations 4 and 8 use the selector registers of 546 and 547. Destinations from 550
// up have no row, so InSel writes nothing for them.
constexpr sInSelRow kInSels[] = {
    {535, 539, kInSel535, kRawSelectors},
    {540, 543, kInSel540, kRawSelectors},
    {544, 544, kInSel544, kRawSelectors},
    {545, 545, kInSel545, kRawSelectors},
    {546, 546, kInSel546, kProcessingSelectors},
    {kPairDestinationA, kPairDestinationA, kInSel546, kProcessingSelectors},
    {547, 547, kInSel547, kProcessingSelectors},
    {kPairDestinationB, kPairDestinationB, kInSel547, kProcessingSelectors},
    {548, 548, kInSel548, kSelectors548},
    {549, 549, kInSel549, kSelectors549},
};

bool Allowed(Selectors ranges, uint32_t selector) {
  for (const sInSelRange& range : ranges) {
    if (selector >= range.first && selector <= range.last) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Changes only the stored words; the hardware sees them at the next SourceGo. An unknown
// destination is ignored, and switching a pair destination off clears both of its bits.
void CConfigDrvWexa::DataDestinationSet(eDataSource source, eDataDestination destination, bool on) {
  CheckSource(source);
  const sDestinationBits bits = BitsOf(destination);
  if (!bits.known) {
    return;
  }
  uint32_t& word = destinations_[source];
  uint32_t& extended = extendedDestinations_[source];
  const uint32_t field = bits.field << kDestinationShift;
  word = on ? word | field : word & ~field;
  extended = on ? extended | bits.extended : extended & ~bits.extended;
}

// Destinations add up over successive calls until kDataDestinationNone empties the set. An unknown
// destination returns 1 before any stored word or register changes.
int CConfigDrvWexa::DataDestinationConfig(eDataSource source, eDataDestination destination,
                                          eRegisterBank bank) {
  CheckSource(source);
  const sDestinationBits bits = BitsOf(destination);
  if (!bits.known) {
    return 1;
  }
  uint32_t word = destinations_[source];
  uint32_t extended = extendedDestinations_[source];
  if (destination == kDataDestinationNone) {
    extended &= 0xFFFF0000;
    word &= kDestinationWordKept;
  } else {
    // Go is stripped from the stored word, as SourceGo alone adds it when the source is to start.
    word = (word | bits.field << kDestinationShift) & ~kGo;
    extended |= bits.extended;
  }
  // Routing takes effect at once, whereas the destination words wait in memory for SourceGo.
  RoutingSet(source, destination);
  destinations_[source] = (word & ~kGoBank) | (bank == kRegisterBank1 ? kGoBank : 0);
  extendedDestinations_[source] = extended;
  return 0;
}

// 546 and 547 use the same registers that InSel writes, so the later of the two calls decides. The
// pair destinations 4 and 8 fall to the default and leave the routing alone.
void CConfigDrvWexa::RoutingSet(eDataSource source, eDataDestination destination) const {
  switch (static_cast<uint32_t>(destination)) {
    case 546:
      Registers().Write(kInSel546, ProcessingRouting(source));
      break;
    case 547:
      Registers().Write(kInSel547, ProcessingRouting(source));
      break;
    case 560:
      Registers().Write(kRouting560, ExtendedRouting(source, 560));
      break;
    case 561:
      Registers().Write(kRouting561, ExtendedRouting(source, 561));
      break;
    case 572:
      Registers().Write(kRouting572, Routing572(source));
      break;
    default:
      break;
  }
}

int CConfigDrvWexa::SourceGo(eDataSource source, eRegisterBank bank, eRegisterBank secondBank) {
  CheckSource(source);
  if (secondBank == kSameBank) {
    secondBank = bank;
  }
  const base::RegisterBlock registers = Registers();
  const uint32_t extended = extendedDestinations_[source];
  // The bank comes from this call, not from the one stored by DataDestinationConfig: the stored go
  // and bank bits are masked out first.
  const uint32_t go =
      (destinations_[source] & ~(kGo | kGoBank)) | (bank == kRegisterBank1 ? kGoBank : 0) | kGo;
  // Second bank 0 zeroes the second destination registers, any other fills them with the same
  // destinations as the first. So kSameBank with bank 1 fills them, and with bank 0 zeroes them.
  const bool both = secondBank != kRegisterBank0;
  registers.Write(kSecondExtendedDestination[source], both ? extended : 0);
  // This register takes the bare field from bit 0, without the go and bank bits, hence the shift
  // down.
  registers.Write(kSecondDestination[source],
                  both ? (go >> kDestinationShift) & kDestinationFieldMask : 0);
  registers.Write(kExtendedDestination[source], extended);
  if (dmaSanityCheck != nullptr) {
    // The result is dropped, so a failed check doesn't hold the start back.
    static_cast<void>(dmaSanityCheck(source, bank, secondBank, go, registerBase_));
  }
  // Written after all destination registers, because this write starts the source and they must
  // already be in place.
  registers.Write(kSourceGo[source], go);
  const uint32_t readBack = registers.Read(kSourceGo[source]);
  // The extended destinations last for one go, even one that the block didn't take, and must be
  // set again before the next. The destination field in `destinations_` is kept.
  extendedDestinations_[source] = 0;
  return static_cast<int>(readBack & kGo);
}

int CConfigDrvWexa::InSel(eInSel selector, eDataDestination destination) {
  for (const sInSelRow& row : kInSels) {
    if (destination >= row.first && destination <= row.last) {
      const bool allowed = Allowed(row.allowed, selector);
      // A selector that the row doesn't allow is replaced by 0 rather than refused, and the method
      // returns 0 either way. Destination 537 uses the third register of the first row, 8 bytes
      // after that of 535.
      Registers().Write(row.reg[destination - row.first], allowed ? uint32_t{selector} : 0);
      break;
    }
  }
  return 0;
}

// The argument is a number of polls, one kernel tick apart, not a set of destinations. 0 means
// both busy fields read zero within one poll; 1 means the polls ran out, or that none were asked
// for.
int CConfigDrvWexa::CheckProcessingDestinations(uint32_t polls) {
  if (polls == 0) {
    return 1;
  }
  const base::RegisterBlock registers = Registers();
  for (uint32_t poll = 0; poll < polls; ++poll) {
    if (registers.Read(kBusyA, kBusyAField) == 0 && registers.Read(kBusyB, kBusyBField) == 0) {
      return 0;
    }
    vrm::os::TaskDelay(1);
  }
  return 1;
}

}  // namespace irisk
