// The 30 kinds of a channel's host-supplied pools: which the controller makes at set-up and in what
// order, how each is named, and what the host is told of each. Set-up, the pool report and the
// tear-down all read this one table.
#pragma once

#include <cstdint>

#include "irisk/records/flow_numbers.h"

namespace irisk {

/// How a reported pool's buffer size is worked out.
enum class ePoolSizeRule : uint8_t {
  kNone,               // not reported
  kHostChooses,        // 0
  kMetaData,           // the capture metadata, in whole 64-byte blocks
  kFaceDetection,      // the image flow's face-detection result
  kRaw,                // 16-bit raw lines of the selected configuration
  kFullResWide,        // 8 bytes a pixel of the full-resolution size
  kFullRes,            // 2 bytes a pixel of the full-resolution size
  kConfigurationWord,  // the AFE buffer size of configuration 0
  kFixed512000,
  kSplitPd,        // the split phase-detection buffer, at its own granularity
  kDepthMetaData,  // the image flow's depth metadata, in whole 64-byte blocks
};

struct sPoolKind {
  const char* name;     // null: set-up makes no pool of this kind
  uint8_t createOrder;  // position in set-up's order of creation
  bool synced;
  uint16_t hostType;
  ePoolSizeRule size;
  uint16_t granularity;
};

inline constexpr uint8_t kNotCreated = 0xFF;

inline constexpr sPoolKind kPoolKindTable[kPoolKinds] = {
    {"BPMeta", 0, false, 0, ePoolSizeRule::kMetaData, 1},                     // 0
    {"Preview", 8, true, 1, ePoolSizeRule::kHostChooses, 64},                 // 1
    {"BPFaceDet", 2, false, 2, ePoolSizeRule::kFaceDetection, 1},             // 2
    {"SensorRaw", 4, true, 3, ePoolSizeRule::kRaw, 64},                       // 3
    {nullptr, kNotCreated, false, 0, ePoolSizeRule::kNone, 0},                // 4
    {"RawProc", 6, false, 5, ePoolSizeRule::kRaw, 64},                        // 5
    {"YCCProcDMA", 10, true, 6, ePoolSizeRule::kHostChooses, 64},             // 6
    {"CaptureOutput", 11, true, 7, ePoolSizeRule::kHostChooses, 64},          // 7
    {"FullResMeta", 1, true, 8, ePoolSizeRule::kMetaData, 1},                 // 8
    {"PreviewScl1", 9, true, 9, ePoolSizeRule::kHostChooses, 64},             // 9
    {nullptr, kNotCreated, false, 0, ePoolSizeRule::kNone, 0},                // 10
    {nullptr, kNotCreated, false, 0, ePoolSizeRule::kNone, 0},                // 11
    {nullptr, kNotCreated, false, 14, ePoolSizeRule::kHostChooses, 64},       // 12
    {nullptr, kNotCreated, false, 15, ePoolSizeRule::kHostChooses, 64},       // 13
    {nullptr, kNotCreated, false, 16, ePoolSizeRule::kHostChooses, 64},       // 14
    {nullptr, kNotCreated, false, 17, ePoolSizeRule::kHostChooses, 64},       // 15
    {nullptr, kNotCreated, false, 21, ePoolSizeRule::kHostChooses, 64},       // 16
    {nullptr, kNotCreated, false, 18, ePoolSizeRule::kHostChooses, 64},       // 17
    {"RawProc", 7, false, 12, ePoolSizeRule::kFullResWide, 64},               // 18
    {"CaptureOutputYCC", 12, true, 13, ePoolSizeRule::kFullRes, 64},          // 19
    {"RenderedRaw", 13, false, 19, ePoolSizeRule::kFullRes, 64},              // 20
    {"VisionResizeRaw", 14, false, 20, ePoolSizeRule::kHostChooses, 64},      // 21
    {nullptr, kNotCreated, false, 22, ePoolSizeRule::kFullRes, 64},           // 22
    {nullptr, kNotCreated, false, 23, ePoolSizeRule::kConfigurationWord, 1},  // 23
    {nullptr, kNotCreated, false, 24, ePoolSizeRule::kHostChooses, 64},       // 24
    {nullptr, kNotCreated, false, 25, ePoolSizeRule::kFixed512000, 1},        // 25
    {"splitPD", 15, true, 26, ePoolSizeRule::kSplitPd, 0},                    // 26
    {nullptr, kNotCreated, false, 0, ePoolSizeRule::kNone, 0},                // 27
    {"DepthMeta", 3, false, 28, ePoolSizeRule::kDepthMetaData, 1},            // 28
    {"SensorRawSIFR", 5, true, 29, ePoolSizeRule::kRaw, 64},                  // 29
};

inline constexpr unsigned kCreatedPoolKinds = 16;

/// The kinds that set-up makes, in its order.
inline constexpr CImageFlowDynamicPooID kPoolCreationOrder[kCreatedPoolKinds] = {
    kPoolBPMeta,           kPoolFullResMeta,   kPoolBPFaceDet,       kPoolDepthMeta,
    kPoolSensorRaw,        kPoolSensorRawSIFR, kPoolRawProc,         kPoolRawProc2,
    kPoolPreview,          kPoolPreviewScl1,   kPoolYCCProcDMA,      kPoolCaptureOutput,
    kPoolCaptureOutputYCC, kPoolRenderedRaw,   kPoolVisionResizeRaw, kPoolSplitPD,
};

constexpr bool PoolOrderMatchesTable() {
  for (unsigned i = 0; i < kCreatedPoolKinds; ++i) {
    if (kPoolKindTable[kPoolCreationOrder[i]].createOrder != i) {
      return false;
    }
  }
  return true;
}
static_assert(PoolOrderMatchesTable());

}  // namespace irisk
