// The quantiser's register programs of an H.264 stream: coefficient cancellation, rounding offsets
// and the scaling matrices. They are built at init from the stream's settings and SPS, and the
// pipe programming replays them for every run.
#include "vexo/codec/avc/CAVCController.h"
#include "vexo/codec/scaling_matrices.h"
#include "vexo/registers/avc.h"

namespace vexo {
namespace {

namespace intra_est = reg::avc::intra_est;
namespace luma = reg::avc::recon_luma;
namespace chroma = reg::avc::recon_chroma;

constexpr uint32_t kCancel4x4 = 0x40000;  // the header words' tags, fixed by the pipe
constexpr uint32_t kCancel8x8 = 0x50000;

/// The cost of dropping a lone coefficient, by zig-zag position; later positions cost nothing.
struct sCostRun {
  uint32_t until;  // the first position past the run
  uint32_t cost;
};
constexpr sCostRun kCancelCosts4x4[] = {{1, 3}, {3, 2}, {6, 1}};
constexpr sCostRun kCancelCosts8x8Sharp[] = {{6, 3}, {15, 2}, {28, 1}};  // with qpModOpt4
constexpr sCostRun kCancelCosts8x8[] = {{4, 3}, {12, 2}, {24, 1}};

template <size_t N>
uint32_t CostAt(const sCostRun (&runs)[N], uint32_t position) {
  for (const sCostRun& run : runs) {
    if (position < run.until) {
      return run.cost;
    }
  }
  return 0;
}

/// The intra (I slices) and inter (P and B slices) rounding offsets, 12 bits each.
struct sRoundingSet {
  uint32_t intra;        // A
  uint32_t inter;        // B
  uint32_t intraChroma;  // C, the I list's last two words
  uint32_t interChroma;  // D, the P list's last two words
};

sRoundingSet RoundingSet(uint32_t mode) {
  switch (mode) {
    case 1:
      return {1024, 1024, 1024, 1024};
    case 2:
      return {682, 342, 853, 342};
    case 3:
      return {682, 342, 853, 819};
    default:
      return {682, 342, 682, 342};
  }
}

constexpr uint32_t RoundingWord(uint32_t high, uint32_t low) {
  return ((high & 0xFFF) << 16) | (low & 0xFFF);
}

// Mode 7 gives I slices one fixed pair of offsets and leaves the P list as it was.
constexpr uint32_t kMode7Word = RoundingWord(853, 1024);

// The registers of both rounding lists; word 0 is always written 0.
constexpr base::Register32 kRoundingRegisters[15] = {
    intra_est::kRoundingOffsets[2], intra_est::kRoundingOffsets[0], intra_est::kRoundingOffsets[1],
    luma::kRoundingOffsets[0],      luma::kRoundingOffsets[1],      luma::kRoundingOffsets[2],
    luma::kRoundingOffsets[3],      luma::kRoundingOffsets[4],      chroma::kRoundingOffsets[0],
    chroma::kRoundingOffsets[1],    chroma::kRoundingOffsets[2],    chroma::kRoundingOffsets[3],
    chroma::kRoundingOffsets[4],    chroma::kRoundingOffsets[5],    chroma::kRoundingOffsets[6]};

}  // namespace

void CAVCController::InitCoeffCancelCostRegs() {
  const uint32_t q = EncCommParams.qcoeff_cancel != 0 ? 1 : 0;
  uint32_t lumaSkip = recon_luma_skip_mode ? 0 : 1;
  uint32_t chromaSkip = recon_chroma_skip_mode ? 0 : 1;
  if (!EncCommParams.qpModOpt4 && EncCommParams.skip_coeff_cancel != 0xFFFF) {
    lumaSkip = EncCommParams.skip_coeff_cancel & 1;
    chromaSkip = (EncCommParams.skip_coeff_cancel >> 1) & 1;
  }
  sRegisterValue* out = programs.coeffCancel;
  for (uint32_t tag : {kCancel4x4, kCancel8x8}) {
    const uint32_t half = tag == kCancel4x4 ? 0 : 3;
    *out++ = {intra_est::kCancelHeader[half / 3], tag};
    *out++ = {luma::kCancelHeader[half], tag | q};
    *out++ = {luma::kCancelHeader[half + 1], tag | q};
    *out++ = {luma::kCancelHeader[half + 2], tag | lumaSkip};
    *out++ = {chroma::kCancelHeader[half], tag | q};
    *out++ = {chroma::kCancelHeader[half + 1], tag | q};
    *out++ = {chroma::kCancelHeader[half + 2], tag | chromaSkip};
  }
  for (base::Register32 base :
       {intra_est::kCancelCost4, luma::kCancelCost4, chroma::kCancelCost4}) {
    for (uint32_t k = 0; k < 16; ++k) {
      *out++ = {base[k], CostAt(kCancelCosts4x4, k)};
    }
  }
  for (base::Register32 base :
       {intra_est::kCancelCost8, luma::kCancelCost8, chroma::kCancelCost8}) {
    for (uint32_t k = 0; k < 64; ++k) {
      *out++ = {base[k], EncCommParams.qpModOpt4 ? CostAt(kCancelCosts8x8Sharp, k)
                                                 : CostAt(kCancelCosts8x8, k)};
    }
  }
  VRM_ASSERT(out == std::end(programs.coeffCancel));
}

void CAVCController::SetRoundingOffsetRegs(uint32_t mode, bool keepAddresses) {
  if (mode == 7) {
    for (uint32_t i = 0; i < 15; ++i) {
      programs.roundingI[i].value = i == 0 ? 0 : kMode7Word;
    }
  } else {
    const sRoundingSet set = RoundingSet(mode);
    for (uint32_t i = 0; i < 15; ++i) {
      const bool last = i >= 13;
      programs.roundingI[i].value =
          i == 0 ? 0 : RoundingWord(set.intra, last ? set.intraChroma : set.intra);
      programs.roundingP[i].value =
          i == 0 ? 0 : RoundingWord(set.inter, last ? set.interChroma : set.inter);
    }
  }
  if (!keepAddresses) {
    for (uint32_t i = 0; i < 15; ++i) {
      programs.roundingI[i].offset = programs.roundingP[i].offset =
          static_cast<uint32_t>(kRoundingRegisters[i].offset);
    }
  }
}

void CAVCController::InitScalingListRegs() {
  const H264ScalingLists<16>& l4 = avc_sps.ScalingList4x4;
  const H264ScalingLists<64>& l8 = avc_sps.ScalingList8x8;
  // Each block with the SPS list that it quantises: 4x4 lists by intra Y, Cb, Cr, inter Y, Cb,
  // Cr; 8x8 lists as coded, intra and inter alternating by colour.
  struct sBlock {
    base::Register32 base;
    uint32_t list;
  };
  const sBlock blocks4[7] = {{intra_est::kMatrix4, 0},  {luma::kMatrix4[0], 0},
                             {luma::kMatrix4[16], 3},   {chroma::kMatrix4[0], 1},
                             {chroma::kMatrix4[16], 2}, {chroma::kMatrix4[32], 4},
                             {chroma::kMatrix4[48], 5}};
  const sBlock blocks8[7] = {{intra_est::kMatrix8, 0},  {luma::kMatrix8[0], 0},
                             {luma::kMatrix8[64], 1},   {chroma::kMatrix8[0], 2},
                             {chroma::kMatrix8[64], 4}, {chroma::kMatrix8[128], 3},
                             {chroma::kMatrix8[192], 5}};
  sRegisterValue* out = programs.scalingLists;
  for (const sBlock& block : blocks4) {
    for (uint32_t i = 0; i < 16; ++i) {
      *out++ = {block.base[scaling::kZigZag4.raster[i]], scaling::EntryWord(l4[block.list][i])};
    }
  }
  for (const sBlock& block : blocks8) {
    for (uint32_t i = 0; i < 64; ++i) {
      *out++ = {block.base[scaling::kZigZag8.raster[i]], scaling::EntryWord(l8[block.list][i])};
    }
  }
  VRM_ASSERT(out == std::end(programs.scalingLists));
}

}  // namespace vexo
