// The quantisation matrices of an HEVC stream: the lists that the extra PPSs signal, and the
// matrix registers of the mode-decision block (luma) and the reconstruction block (chroma) for
// each frame.
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/scaling_matrices.h"
#include "vexo/registers/hevc.h"

namespace vexo {
namespace {

namespace md = reg::hevc::mode_decision;
namespace rcr = reg::hevc::rcr;

// A factor of 16 is neutral in HEVC scaling, so this DC entry leaves the DC coefficient
// unweighted.
constexpr uint32_t kDcEntry = 16;

template <size_t N>
void WriteMatrix(const base::RegisterBlock& encoder, base::Register32 first,
                 const std::array<uint8_t, N>& matrix) {
  // Writes one register per entry in the matrix's own order, with no scan applied, unlike
  // CodeList.
  for (size_t k = 0; k < N; ++k) {
    encoder.Write(first[k], scaling::EntryWord(matrix[k]));
  }
}

/// Codes one list as differences in the up-right diagonal scan. Lists of 16x16 and 32x32 blocks
/// start from their DC entry, which is how a decoder rebuilds them.
template <size_t N>
void CodeList(const std::array<uint8_t, N>& matrix, const uint8_t* scan, int32_t first,
              int16_t* deltas) {
  int32_t nextCoef = first;
  for (size_t i = 0; i < N; ++i) {
    const int32_t entry = matrix[scan[i]];
    int32_t d = entry - nextCoef;
    // The decoder adds modulo 256, so a difference outside the signed byte range is wrapped. Going
    // from 16 to 250 is 234, which is coded as -22; 16 - 22 is 250 modulo 256.
    if (d < -128 || d > 127) {
      d += d <= 0 ? 256 : -256;
    }
    VRM_ASSERT_TEXT(((nextCoef + d) & 0xFF) == entry, "nextCoef == ScalingList[i]");
    VRM_ASSERT_TEXT(entry >= 6 && entry <= 255, "nextCoef >= 6 && nextCoef <= 255");
    VRM_ASSERT_TEXT(d >= -128 && d <= 127,
                    "hevc_pps.scaling_list_data.scaling_list_delta_coef[sizeId][matrixId][i] >= "
                    "-128 && hevc_pps.scaling_list_data.scaling_list_delta_coef[sizeId][matrixId]"
                    "[i] <= 127");
    deltas[i] = static_cast<int16_t>(d);
    nextCoef = entry;
  }
}

scaling::sFrameMatrices FrameMatricesOrStop(uint32_t mode, bool qpHintMode) {
  // A mode with no matrices hits the assertion, since both callers dereference the matrix pointers
  // without checking them.
  scaling::sFrameMatrices matrices{};
  if (!scaling::FrameMatrices(mode, qpHintMode, &matrices)) {
    VRM_ASSERT_TEXT(false, "0");
  }
  return matrices;
}

}  // namespace

void CHEVCController::GenerateScalingListDataPPS() {
  HEVC_SCALING_LIST_DATA& data = hevc_pps.scaling_list_data;
  for (uint32_t size = 0; size < 4; ++size) {
    for (uint32_t matrix = 0; matrix < 6; ++matrix) {
      data.scaling_list_pred_matrix_id_delta[size][matrix] = 0;
      // A flag of 1 says that the list is coded explicitly, so the reference delta of 0 above is
      // not used for prediction.
      data.scaling_list_pred_mode_flag[size][matrix] = 1;
    }
  }
  // The extra PPSs carry the strongest matrices: intra then inter, for every size.
  const scaling::sBuiltInMatrices& k = scaling::kMatrices;
  // The 4x4 lists have no DC entry and start from 8, the predictor that HEVC prescribes.
  for (uint32_t matrix = 0; matrix < 6; ++matrix) {
    const bool intra = matrix < 3;
    CodeList(intra ? k.NI4 : k.AP4, scaling::kDiagonal4.raster.data(), 8,
             data.scaling_list_delta_coef[0][matrix]);
  }
  for (uint32_t size = 1; size < 4; ++size) {
    // The 32x32 size has two lists, intra at 0 and inter at 3, so the loop skips the others. Sizes
    // above 8x8 still code 64 entries, which the decoder enlarges.
    for (uint32_t matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
      const bool intra = matrix < 3;
      const bool hasDc = size >= 2;
      CodeList(intra ? k.NI8 : k.AP8, scaling::kDiagonal8.raster.data(), hasDc ? kDcEntry : 8,
               data.scaling_list_delta_coef[size][matrix]);
      if (hasDc) {
        // DC entries exist from 16x16 on, hence the index size - 2. The syntax stores them minus
        // 8, so 16 is sent as 8.
        data.scaling_list_dc_coef_minus8[size - 2][matrix] = kDcEntry - 8;
      }
    }
  }
}

void CHEVCController::SetMdScalingFwParams(uint32_t mode) {
  // A reduced P frame keeps the matrices already in the registers unless bit 3 of mode asks for a
  // reload. The argument does not choose the matrices; scalingListMode does.
  if (run_.reducedP && !(mode & base::Bit(3))) {
    return;
  }
  const VEXO_PICMGMT_RC_UPDATE_DATA& update =
      *EncCommParams.contexts[EncCommParams.pipe_context_id].rcUpdate;
  const scaling::sFrameMatrices m = FrameMatricesOrStop(update.scalingListMode, bQpHintMode);
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t kind = 0; kind < 2; ++kind) {
    // The two kinds lie back to back: the second starts 16 registers on for 4x4 and 64 on for 8x8.
    WriteMatrix(encoder, md::kMatrix4[16 * kind], *m.luma4[kind]);
    WriteMatrix(encoder, md::kMatrix8[64 * kind], *m.luma8[kind]);
  }
  FillRegisters(md::kMatrixDc, 4, scaling::EntryWord(kDcEntry));
}

void CHEVCController::SetRcrScalingFwParams() {
  // Unlike the luma side, there is no bit that forces a reload on a reduced P frame.
  if (run_.reducedP) {
    return;
  }
  const VEXO_PICMGMT_RC_UPDATE_DATA& update =
      *EncCommParams.contexts[EncCommParams.pipe_context_id].rcUpdate;
  const scaling::sFrameMatrices m = FrameMatricesOrStop(update.scalingListMode, bQpHintMode);
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t block = 0; block < 4; ++block) {
    WriteMatrix(encoder, rcr::kMatrix4[16 * block], *m.chroma4[block]);
    WriteMatrix(encoder, rcr::kMatrix8[64 * block], *m.chroma8[block]);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    // Chroma can take its own DC entries with the strong setting, one per register, where luma
    // keeps 16.
    encoder.Write(rcr::kMatrixDc[i],
                  scaling::EntryWord(m.strongChromaDc ? scaling::kStrongChromaDc[i] : kDcEntry));
  }
}

}  // namespace vexo
