// The numbers by which the ISP engine names its hardware: DMA channels, companion (companding)
// channels, data sources and destinations, register banks, the source-done interrupts and the tags
// of the hardware resource service's users. The register map (irisk/regmap/isp_map.def) gives each
// number its registers and sections; this header gives the numbers their types and bounds.

#pragma once

#include <array>
#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {

/// A DMA channel, 0 to 308: the map's DMA rows give each its register set and section.
enum _eISPHWWexaDMAId : uint32_t {};
inline constexpr uint32_t kDmaIdCount = regmap::kDmaIdCount;

/// A row of the companion-DMA table, 0 to 39.
enum eCmpnDMAIdx : uint32_t {};
inline constexpr uint32_t kCmpnDMAIdxCount = regmap::kCompanionDmaCount;
/// Only these entries have context registers that a job resets.
inline constexpr uint32_t kCmpnContextEntries = 7;

// eDataSource (0 to 35) and eDataDestination (0 to 575) are the front end's, which routes them.
static_assert(kDataSourceCount == regmap::kSourceCount);
inline constexpr uint32_t kDataDestinationCount = regmap::kDestinationCount;
/// The first destination that ends in a section of the register space.
inline constexpr uint32_t kFirstSectionDestination = 540;

/// The sections that a source starts (regmap::kNone in an unused slot).
inline const std::array<uint32_t, 2>& SectionsOfSource(eDataSource source) {
  return regmap::kSourceSections[source];
}
/// The sections that a destination ends in (regmap::kNone in an unused slot).
inline const std::array<uint32_t, 4>& SectionsOfDestination(eDataDestination destination) {
  return regmap::kDestinationSections[destination];
}

/// The destination through which a source reaches a section, as the execution loop points it:
/// the destinations' own sections, and section 28, which shares destination 563 with section 27.
/// 0 for the sections that no destination ends in (0, 1, 3, 5, 7, 9 to 17, 38, 43, 57).
inline constexpr std::array<uint32_t, regmap::kSectionCount> kSectionDestinations = [] {
  std::array<uint32_t, regmap::kSectionCount> destinations{};
  for (uint32_t d = kFirstSectionDestination; d < regmap::kDestinationCount; ++d) {
    for (uint32_t section : regmap::kDestinationSections[d]) {
      if (section != regmap::kNone) {
        destinations[section] = d;
      }
    }
  }
  destinations[28] = 563;
  return destinations;
}();

/// The two register banks of the ISP share one layout; the face-detection bank is the third.
inline constexpr uint32_t kRegisterBankCount = 2;
inline constexpr uint32_t kFaceDetectionBankId = 2;

/// Sources 0 to 21 report their end on the first source-done interrupt, 22 to 35 on the second.
inline constexpr eHemrikInterruptSource kSourceDoneLow{67};
inline constexpr eHemrikInterruptSource kSourceDoneHigh{68};
inline constexpr uint32_t kFirstHighSource = 22;
constexpr eHemrikInterruptSource SourceDoneInterrupt(eDataSource source) {
  return source < kFirstHighSource ? kSourceDoneLow : kSourceDoneHigh;
}

/// The tags that users of the hardware resource service carry.
inline constexpr uint32_t kUserTagServer = 0x53455256;         // "VRES" in memory order
inline constexpr uint32_t kUserTagExecutionLoop = 0x45584543;  // "CEXE" in memory order
inline constexpr uint32_t kUserTagFree = 0x554E4B4E;           // "UNKN"

/// The engine's fixed sizes.
inline constexpr uint32_t kResourceUserCount = 16;
inline constexpr uint32_t kEngineConnectionCount = 20;
inline constexpr uint32_t kGroupCount = 8;
inline constexpr uint32_t kServerRequestCount = 80;
inline constexpr uint32_t kLoopJobCount = 160;

/// What the request carries for an operation, which has no shared request index.
inline constexpr uint32_t kNoRequestIndex = 0xFFFFFFFF;
/// What a request carries when it belongs to no group.
inline constexpr uint32_t kNoGroup = 0xFFFFFFFF;

}  // namespace irisk
