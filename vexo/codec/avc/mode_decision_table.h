// Which macroblock modes the H.264 mode decision may choose, and what each costs.
#pragma once

#include <array>
#include <cstdint>

#include "vexo/codec/sCommonParams.h"
#include "vexo/registers/avc.h"

namespace vexo {

inline constexpr uint32_t kAvcQpCount = 52;

/// Every word is a reg::avc::mode_decision word.
struct sModeDecisionTable {
  enum eBlock : uint32_t { kIntraBlock, kPBlock, kBBlock, kBlocks };
  enum eIntraSize : uint32_t { kIntra4x4, kIntra8x8, kIntra16x16, kIntraSizes };

  /// Row n is for a macroblock that may still have n motion vectors; the last sets no limit.
  static constexpr uint32_t kRows = 18;
  static constexpr uint32_t kUnlimitedRow = kRows - 1;
  using Block = uint32_t[kRows][reg::avc::mode_decision::kModeCount];

  /// Everything allowed, at its plain cost.
  void SetDefaults();

  /// Takes out what the stream's settings rule out.
  void Restrict(const sCodingTools& tools);

  /// For weights that would overflow. It lasts for the rest of the stream.
  void BanBiPrediction();

  /// The entries of the intra sizes, 4x4, 8x8 and 16x16: in intra slices, or in the others.
  std::array<uint32_t, kIntraSizes> IntraSizes(bool inIntraSlices) const {
    return inIntraSlices ? std::array{txEntry0, txEntry1, txEntry2}
                         : std::array{txEntry3, txEntry4, txEntry5};
  }

  Block blocks[kBlocks];
  uint32_t cost[kAvcQpCount][2];  // of the intra and the skip mode
  // The intra sizes in intra slices (0 to 2), then in the others (3 to 5).
  uint32_t txEntry0, txEntry1, txEntry2, txEntry3, txEntry4, txEntry5;
  uint32_t intraModes[kAvcQpCount][kIntraSizes];  // for the intra estimation
};

}  // namespace vexo
