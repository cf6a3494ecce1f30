// A reprocessed frame's geometry, taken from the capture section of the metadata that the host
// sends back with it. Metadata of older firmware is brought to the current layout first.

#include <cstring>

#include "irisk/controller/gen8/CDSControllerSule.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kCaptureSectionAt = 20;
/// The capture section reaches byte 661 (the preview-scaler selector).
constexpr uint32_t kCaptureSectionBytes = 662;
constexpr uint16_t kFixedVersion = 1047;
constexpr uint16_t kSelectorVersion = 1851;
constexpr const char* kUnfixedBuilds[] = {"TambISP-14.64.00", "TambISP-14.63.03"};

uint16_t U16(const uint8_t* c, uint32_t at) {
  uint16_t v;
  std::memcpy(&v, c + at, sizeof v);
  return v;
}
void Put16(uint8_t* c, uint32_t at, uint16_t v) { std::memcpy(c + at, &v, sizeof v); }
void Put32(uint8_t* c, uint32_t at, uint32_t v) { std::memcpy(c + at, &v, sizeof v); }
sCIspRect Rect16(const uint8_t* c, uint32_t at) {
  return {U16(c, at), U16(c, at + 2), U16(c, at + 4), U16(c, at + 6)};
}

/// Brings a capture section of firmware before version 1047 (or of the two builds of 1047 that
/// still wrote the old layout) to the current one, in place.
void CompatibilityFix(uint16_t version, uint8_t* c) {
  bool old = version < kFixedVersion;
  if (version == kFixedVersion) {
    for (const char* build : kUnfixedBuilds) {
      old = old || std::memcmp(c + 96, build, 16) == 0;
    }
  }
  if (!old) {
    return;
  }
  if (c[43] != 0) {
    const uint16_t p = U16(c, 512);
    const uint16_t q = U16(c, 514);
    Put32(c, 404, 0);
    for (uint32_t at : {408u, 412u, 496u, 56u}) {
      Put16(c, at, p);
      Put16(c, at + 2, q);
    }
    Put32(c, 492, 0);
    Put32(c, 52, 0);
  } else {
    Put16(c, 404, static_cast<uint16_t>(U16(c, 404) - U16(c, 508)));
    Put16(c, 406, static_cast<uint16_t>(U16(c, 406) - U16(c, 510)));
  }
}

}  // namespace

int CDSControllerSule::RawReprocessConfigurationUpdate(sDSCChannelInfo* info, uint8_t* metadata,
                                                       uint32_t length, bool force) {
  if (metadata == nullptr || length < kCaptureSectionAt + 4) {
    return -1;
  }
  const uint16_t version = U16(metadata, 0);
  uint32_t offset = 0;
  std::memcpy(&offset, metadata + kCaptureSectionAt, sizeof offset);
  if (offset == 0) {
    return 0;
  }
  // The host gives the section's offset: a section that would end past the buffer is not read.
  if (uint64_t{offset} + kCaptureSectionBytes > length) {
    VRM_ERROR("%s [ch %u]: the capture section at %u passes the metadata's %u bytes\n", Name(),
              static_cast<uint32_t>(info->channel), offset, length);
    return -1;
  }
  uint8_t* c = metadata + offset;
  CompatibilityFix(version, c);
  force = force || U16(c, 24) != info->sensorWidth || U16(c, 26) != info->sensorHeight ||
          U16(c, 412) != info->rawWidth || U16(c, 414) != info->rawHeight;
  info->previewScaler = version > kSelectorVersion ? c[661] : 0;
  if (!force) {
    return 0;
  }
  if (U16(c, 400) > 3) {
    info->activeX = 0;
    info->activeY = 0;
    info->activeRect = {0, 0, U16(c, 628), U16(c, 630)};
    info->sensorWidth = U16(c, 628);
    info->sensorHeight = U16(c, 630);
  }
  info->fdCrop = Rect16(c, info->previewScaler != 0 ? 436 : 52);
  info->previewCrops[0] = Rect16(c, 52);
  info->previewCrops[1] = Rect16(c, 436);
  info->fesCrop = {static_cast<uint16_t>(U16(c, 404) - U16(c, 492)),
                   static_cast<uint16_t>(U16(c, 406) - U16(c, 494)), U16(c, 408), U16(c, 410)};
  info->procWidth = U16(c, 412);
  info->procHeight = U16(c, 414);
  info->sensorCrop = {0, 0, U16(c, 628), U16(c, 630)};
  info->frontEndCrop = {static_cast<uint16_t>(U16(c, 492) + U16(c, 624)),
                        static_cast<uint16_t>(U16(c, 494) + U16(c, 626)), U16(c, 496), U16(c, 498)};
  return CropRegionSet(info);
}

}  // namespace irisk
