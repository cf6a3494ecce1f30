#include "tensa/drivers/system.h"

#include <algorithm>
#include <iterator>

#include "base/bits.h"
#include "tensa/board.h"
#include "tensa/drivers/CConfigDrv.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

uint32_t ChipField() {
  return base::RegisterBlock(board::kEngineControl.base).Read(board::kChipId, board::kChipField);
}

struct sChip {
  uint32_t field;
  eChipRevision revision;
  uint32_t id;
};
constexpr eChipRevision kFirst = kChipRevisionFirst;
constexpr sChip kChips[] = {
    {8, kFirst, 9},   {9, kFirst, 11},  {11, kChipRevisionLater, 10},
    {12, kFirst, 12}, {13, kFirst, 13}, {14, kFirst, 14},
    {15, kFirst, 15}, {17, kFirst, 10},
};

const sChip& ChipGet() {
  const uint32_t field = ChipField();
  const sChip* chip = std::ranges::find(kChips, field, &sChip::field);
  if (chip == std::end(kChips)) {
    VRM_LOG_ERROR("Pre-Cutra is not supported !!!");
    VRM_ASSERT_TEXT(false, "chip field");
  }
  return *chip;
}

/// The engine's version by the whole identification word; for some words the chip's minor
/// revision (0 for A0, 1 for A1, 3 for B0 ...) chooses between two. Ours: the chips that this
/// project knows are the words whose field is listed in kChips, with revision 0 in the low half.
struct sVersion {
  uint32_t word;
  int splitAtMinor;  // -1: not split
  uint32_t version;
  uint32_t versionFromSplit;
};
constexpr sVersion kVersions[] = {
    {0x00080000, -1, 0, 0},  {0x00090000, 3, 1, 3},   {0x000B0000, 3, 2, 4},
    {0x000C0000, -1, 12, 0}, {0x000D0000, -1, 13, 0}, {0x000E0000, -1, 14, 0},
    {0x000F0000, -1, 15, 0}, {0x00110000, 3, 17, 18}, {0x000B0001, 3, 22, 23},
    {0x00080001, -1, 19, 0}, {0x00090001, -1, 20, 0}, {0x000C0001, 3, 24, 25},
    {0x000D0001, -1, 26, 0},
};

}  // namespace

uint64_t IspTimeCodeGet() {
  uint32_t low = 0;
  uint32_t high = 0;
  CConfigDrv::Instance()->TimeCodeGet(&low, &high);
  return base::Join32(high, low);
}

uint32_t IspTimestampFrequency() { return CConfigDrv::Instance()->IspTimestampFrequency(); }

uint32_t ClockToMicroSecondConvert(uint32_t ticks) {
  return CConfigDrv::Instance()->ClockToMicroSecondConvert(ticks);
}

eChipRevision ChipRevGet() { return ChipGet().revision; }

uint32_t ChipIDGet() { return ChipGet().id; }

uint32_t TensaVersionGet() {
  const uint32_t word = base::RegisterBlock(board::kEngineControl.base).Read(board::kChipId);
  const sVersion* entry = std::ranges::find(kVersions, word, &sVersion::word);
  if (entry == std::end(kVersions)) {
    VRM_LOG_ERROR("Pre-Kostrel is not supported !!!");
    VRM_ASSERT_TEXT(false, "chip identification word");
  }
  if (entry->splitAtMinor < 0) {
    return entry->version;
  }
  return vrm::CEnvironment::instance->ChipMinorRev() >= entry->splitAtMinor
             ? entry->versionFromSplit
             : entry->version;
}

}  // namespace tensa
