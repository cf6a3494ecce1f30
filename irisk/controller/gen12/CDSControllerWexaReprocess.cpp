// A reprocessed frame's processing, taken from the metadata that the host sends back with it:
// the side-by-side still switch of its capture section, the multi-band noise reduction and the
// raw noise filter's strength of its noise section, and then the generation-8 geometry.

#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/flow/CImageFlow.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The section offsets in the metadata's head, each a u32 from the metadata's start; 0: absent.
constexpr uint32_t kCameraSectionAt = 0x14;
constexpr uint32_t kUseCaseSectionAt = 0x18;
constexpr uint32_t kNoiseSectionAt = 0x30;
// The bytes that this layer reads of each section.
constexpr uint32_t kUseCaseByte = 0x105C;
constexpr uint32_t kSbsByte = 0x25D;
constexpr uint32_t kRnfStrengthByte = 0x42;
constexpr uint32_t kNoiseEntriesAt = 0xF4;
constexpr uint32_t kNoiseEntryBytes = 16;
constexpr uint32_t kNoiseUseCases = 3;
constexpr uint32_t kNoiseLevels = 5;
/// Metadata from this version on carries the noise reduction's entries.
constexpr uint16_t kNoiseEntriesVersion = 0x71A;
constexpr uint32_t kMbnrWithBuffers = 1;

/// The section whose offset word stands at `at`, when it holds `bytes`; null when absent, and
/// null with `*result` -1 when the host's offset would have it end past the metadata.
const uint8_t* Section(const uint8_t* metadata, uint32_t length, uint32_t at, uint32_t bytes,
                       int* result) {
  uint32_t offset = 0;
  std::memcpy(&offset, metadata + at, sizeof offset);
  if (offset == 0) {
    return nullptr;
  }
  if (uint64_t{offset} + bytes > length) {
    *result = -1;
    return nullptr;
  }
  return metadata + offset;
}

}  // namespace

int CDSControllerWexa::RawReprocessConfigurationUpdate(sDSCChannelInfo* info, uint8_t* metadata,
                                                       uint32_t length, bool force) {
  if (info == nullptr || metadata == nullptr || length < kNoiseSectionAt + sizeof(uint32_t)) {
    return -1;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  uint16_t version = 0;
  std::memcpy(&version, metadata, sizeof version);
  int result = 0;

  uint32_t useCase = 1;
  if (const uint8_t* s = Section(metadata, length, kUseCaseSectionAt, kUseCaseByte + 1, &result)) {
    useCase = s[kUseCaseByte] != 0 ? 1 : 0;
  }
  // A still taken side by side is reprocessed the same way; a change redoes the geometry.
  if (const uint8_t* s = Section(metadata, length, kCameraSectionAt, kSbsByte + 1, &result)) {
    if (s[kSbsByte] != info->bSbsStill) {
      info->bSbsStill = s[kSbsByte] != 0 ? 1 : 0;
      force = true;
    }
  }
  const bool withEntries = version >= kNoiseEntriesVersion;
  const uint32_t noiseBytes =
      withEntries ? kNoiseEntriesAt + kNoiseUseCases * kNoiseEntryBytes : kRnfStrengthByte + 1;
  const uint8_t* noise = Section(metadata, length, kNoiseSectionAt, noiseBytes, &result);
  if (noise != nullptr && withEntries && algoControl != nullptr) {
    // Once a use case has failed, the later ones are not switched, though their levels are
    // still configured.
    int r = 0;
    for (uint32_t u = 0; u < kNoiseUseCases; ++u) {
      const uint8_t* entry = noise + kNoiseEntriesAt + u * kNoiseEntryBytes;
      uint32_t mode = 0;
      std::memcpy(&mode, entry, sizeof mode);
      if (mode == kMbnrWithBuffers && imageFlow != nullptr) {
        r = imageFlow->RequestMBNRBuffers(channel, info->procWidth, info->procHeight);
      }
      if (r == 0) {
        r = algoControl->MBNREnable(channel, mode, entry[4] != 0, u);
      }
      for (uint32_t j = 0; j < kNoiseLevels; ++j) {
        r |= algoControl->MBNRConfig(channel, entry[5 + 2 * j], entry[6 + 2 * j],
                                     static_cast<uint8_t>(j), u);
      }
      result |= r;
    }
  }
  if (algoControl == nullptr) {
    VRM_ERROR("%s [ch %u]: no algorithm control to reprocess with\n", Name(), channel);
    result = -1;
  } else {
    if (noise != nullptr) {
      result |= algoControl->RNFStrengthSet(channel, noise[kRnfStrengthByte], useCase);
    }
    if (info->icFilter != nullptr) {
      result |= info->icFilter->SBSEnable(channel, info->bSbsStill != 0);
    }
    result |= algoControl->SBSEnable(channel, info->bSbsStill != 0);
    result |= algoControl->OutputStreamEnable(channel, 0, true, 0);
  }
  return result | CDSControllerSule::RawReprocessConfigurationUpdate(info, metadata, length, force);
}

}  // namespace irisk
