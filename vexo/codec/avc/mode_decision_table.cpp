/*
 * Builds the tables of control words that tell the H.264 mode decision which macroblock modes and
 * intra sizes it may pick. SetDefaults() makes the words neutral, Restrict() then takes out what
 * the stream's tools exclude, and BanBiPrediction() can take out more later. SetDefaults() has to
 * come first, since it overwrites whatever the other two have done. Sets of modes are passed as
 * masks in which bit n stands for mode n.
 */
#include "vexo/codec/avc/mode_decision_table.h"

#include <algorithm>

namespace vexo {
namespace {

namespace md = reg::avc::mode_decision;
using Table = sModeDecisionTable;

// Both ends are included: Modes(16, 20) is 0x200000 - 0x10000 = 0x1F0000, bits 16 to 20.
constexpr uint32_t Modes(uint32_t first, uint32_t last) { return (2u << last) - (1u << first); }

constexpr uint32_t kAllModes = Modes(0, md::kModeCount - 1);
constexpr uint32_t kListOneModes = Modes(9, 21);
constexpr uint32_t kBiPredictedModes = Modes(16, 20);

/// The modes that a macroblock can afford from so many motion vectors on.
struct sAffordable {
  uint32_t vectors;
  uint32_t inP;
  uint32_t inB;
};

// Steps must stay in rising order of vectors, because LimitVectors() lets a later step overwrite
// an earlier one.
constexpr sAffordable kAffordable[] = {
    {0, 0x1, 0x1},
    {1, 0x7, 0x207},
    {2, 0xC0001F, 0xC10E1F},
    {4, 0x1C0003F, 0x1C71E3F},
    {8, 0x1C000FF, 0x1FF7EFF},
    {16, 0x1C001FF, 0x1FFFFFF},
};

void Allow(uint32_t (&row)[md::kModeCount], uint32_t modes) {
  for (uint32_t mode = 0; mode < md::kModeCount; ++mode) {
    row[mode] = md::kAllowed.Set(row[mode], modes >> mode);
  }
}

void Forbid(uint32_t* word) { *word &= ~md::kAllowed.Mask(); }

void Forbid(std::initializer_list<uint32_t*> words) {
  for (uint32_t* word : words) {
    Forbid(word);
  }
}

void Forbid(Table::Block& block, uint32_t modes) {
  for (auto& row : block) {
    for (uint32_t mode = 0; mode < md::kModeCount; ++mode) {
      if (modes & base::Bit(mode)) {
        Forbid(&row[mode]);
      }
    }
  }
}

void LimitVectors(Table* table) {
  for (const sAffordable& step : kAffordable) {
    // Row 3, for example, is written by the steps for 0, 1 and 2 vectors and keeps the last one's
    // masks.
    for (uint32_t row = step.vectors; row < Table::kUnlimitedRow; ++row) {
      Allow(table->blocks[Table::kPBlock][row], step.inP);
      Allow(table->blocks[Table::kBBlock][row], step.inB);
    }
  }
}

void RestrictIntraSizes(const sCodingTools& tools, Table* table) {
  enum { kOnly4x4Transform, kOnly8x8Transform };
  if (tools.mode_8x8_transform == kOnly4x4Transform) {
    Forbid({&table->txEntry1, &table->txEntry4});
  } else if (tools.mode_8x8_transform == kOnly8x8Transform) {
    // Intra 16x16 goes out together with 4x4 because H.264 codes its residual with the 4x4
    // transform.
    Forbid({&table->txEntry2, &table->txEntry0, &table->txEntry5, &table->txEntry3});
  }
  if (tools.enable_IPCM_in_IntraSlice) {
    Forbid({&table->txEntry0, &table->txEntry1, &table->txEntry2});
  }
}

void MakeNeutral(auto& rows) {
  for (auto& row : rows) {
    std::ranges::fill(row, md::kNeutralMode);
  }
}

}  // namespace

void sModeDecisionTable::SetDefaults() {
  for (Block& block : blocks) {
    MakeNeutral(block);
  }
  MakeNeutral(cost);
  for (uint32_t* entry : {&txEntry0, &txEntry1, &txEntry2, &txEntry3, &txEntry4, &txEntry5}) {
    *entry = md::kNeutralMode;
  }
  MakeNeutral(intraModes);
}

void sModeDecisionTable::Restrict(const sCodingTools& tools) {
  // This has to precede the Forbid() calls: Allow() writes the field of every mode in a row and
  // could bring back modes already taken out.
  if (tools.bLimitMvsPer2Mb) {
    LimitVectors(this);
  }
  const uint32_t disabled = (tools.disable_skip_mode ? base::Bit(md::kSkipMode) : 0) |
                            (tools.disable_intra_mode ? base::Bit(md::kIntraMode) : 0);
  // Intra blocks keep the intra mode even when disable_intra_mode is set.
  Forbid(blocks[kIntraBlock], kAllModes & ~base::Bit(md::kIntraMode));
  Forbid(blocks[kPBlock], disabled | kListOneModes);
  Forbid(blocks[kBBlock], disabled);

  for (auto& entry : cost) {
    entry[md::kIntraMode] = md::kCostOffset.Set(entry[md::kIntraMode], tools.MD_IntraOffset);
  }
  RestrictIntraSizes(tools, this);
}

void sModeDecisionTable::BanBiPrediction() { Forbid(blocks[kBBlock], kBiPredictedModes); }

}  // namespace vexo
