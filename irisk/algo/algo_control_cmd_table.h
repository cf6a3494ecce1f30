// The rows of algorithm control's command table, kept by group beside the group's handlers. Each
// row names the command, its handler, the least block that it reads and the object of the channel
// that must exist for it to run; the processor refuses, in one place, a block that is too short,
// a channel that the filter does not have and a missing object.
#pragma once

#include <cstdint>

#include "irisk/algo/CAlgoControl.h"

namespace irisk {

/// What a command's channel must have before its handler may run.
enum eAlgoCmdTarget : uint8_t {
  kTargetNone = 0,
  kTargetLux,          // the lux-adaptive controller
  kTargetRawProc,      // the raw-processing driver
  kTargetClrProc,      // the colour-processing driver
  kTargetFaceDrv,      // the face-detection driver
  kTargetLensShading,  // the lens-shading object
  kTargetAdaptiveLS,   // the adaptive lens-shading object
  kTargetShadingBoth,  // both shading objects
};

/// A handler's answer: 0, -1 to refuse (the sender gets -1), or that it answered the sender itself.
inline constexpr int kCmdAnswered = 1;
using AlgoCmdHandler = int (*)(CAlgoControl& filter, sAlgoControlChDescr& d, void* block);

struct sAlgoCmdRow {
  uint32_t id;
  const char* name;  // the handler's, for the log
  AlgoCmdHandler handler;
  uint16_t size;  // bytes of the block that the handler reads
  eAlgoCmdTarget target;
  bool channel;  // the block starts with a channel of the filter
};

/// The groups' rows; the friend of the filter, so that handlers reach its state.
struct CAlgoControlCmds {
  static const sAlgoCmdRow kSetup[];
  static const sAlgoCmdRow kFeature[];
  static const sAlgoCmdRow kRaw[];
  static const sAlgoCmdRow kShading[];
  static const sAlgoCmdRow kNoise[];
  static const sAlgoCmdRow kLux[];
  static const sAlgoCmdRow kColour[];
  static const sAlgoCmdRow kBES[];
  static const sAlgoCmdRow kFace[];
  static const sAlgoCmdRow kStats[];
  static const uint32_t kSetupCount, kFeatureCount, kRawCount, kShadingCount, kNoiseCount,
      kLuxCount, kColourCount, kBESCount, kFaceCount, kStatsCount;

  /// The generation layer's dense AF tiles, for the statistics handlers.
  static void DenseAFTile(CAlgoControl& f, uint64_t channel, uint64_t block,
                          const sBTRegion* region, uint32_t bottom);

  /// The row of `id`, built once from the groups; null past the last id.
  static const sAlgoCmdRow* Row(uint64_t id);
  /// Every id's row, for the tests: each id has exactly one.
  static bool EveryIdOnce();
};

/// A row whose block is `Block` (its size), for a handler of that block.
template <typename Block>
constexpr uint16_t BlockSize() {
  static_assert(sizeof(Block) <= 180);
  return static_cast<uint16_t>(sizeof(Block));
}

template <typename Block>
Block& BlockOf(void* block) {
  return *static_cast<Block*>(block);
}

inline uint8_t Flag(uint32_t value) { return value != 0 ? 1 : 0; }

}  // namespace irisk
