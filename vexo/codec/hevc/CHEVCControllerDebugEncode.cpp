// The dumps of an HEVC frame's parameters that the host's `verbose` word asks for.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "vexo/codec/CDump.h"
#include "vexo/codec/hevc/CHEVCController.h"

namespace vexo {
namespace {

using vrm::CLogger;

// One dumper serves the heading and both slice functions, so the lines of the slice dump share a
// prefix, a separator and an ending.
constexpr CDump kSliceDump("SHParams.", " ", "\n");

// Prints the first half of the slice header, up to the long-term reference syntax. DebugEncode
// calls DumpSlicePrediction straight after it to continue the same listing, so the two must stay
// in that order for the log to read as one header.
void DumpSliceIdentity(const HEVC_SLICE_HEADER_PARAMS& slice) {
  kSliceDump.Fields({
      DUMP_FIELD(slice, SizeOfStructure),
      DUMP_FIELD(slice, nal_unit_type),
      DUMP_FIELD(slice, first_slice_segment_in_pic_flag),
      DUMP_FIELD(slice, no_output_of_prior_pics_flag),
      DUMP_FIELD(slice, slice_pic_parameter_set_id),
      DUMP_FIELD(slice, dependent_slice_segment_flag),
      DUMP_FIELD(slice, slice_segment_address),
      DUMP_FIELD(slice, slice_type),
      DUMP_FIELD(slice, pic_output_flag),
      DUMP_FIELD(slice, colour_plane_id),
      DUMP_FIELD(slice, slice_pic_order_cnt_lsb),
      DUMP_FIELD(slice, short_term_ref_pic_set_sps_flag),
      DUMP_FIELD(slice, short_term_ref_pic_set_idx),
      DUMP_FIELD(slice, num_long_term_sps),
      DUMP_FIELD(slice, num_long_term_pics),
  });
  // The loop runs over the full kMaxRpsPictures slots, not just the num_long_term_sps +
  // num_long_term_pics in use. Entries beyond those two counts, printed just above, say nothing
  // about the current picture.
  for (uint32_t i = 0; i < kMaxRpsPictures; ++i) {
    kSliceDump.Elements(i, {DUMP_ELEMENT(slice, lt_idx_sps, i), DUMP_ELEMENT(slice, poc_lsb_lt, i),
                            DUMP_ELEMENT(slice, used_by_curr_pic_lt_flag, i),
                            DUMP_ELEMENT(slice, delta_poc_msb_present_flag, i),
                            DUMP_ELEMENT(slice, delta_poc_msb_cycle_lt, i)});
  }
}

// Prints the second half of the header: loop-filter switches, active reference counts, list
// modification and weighted-prediction denominators. The field list is broken up so that each
// list's modification flag comes directly before its entries.
void DumpSlicePrediction(const HEVC_SLICE_HEADER_PARAMS& slice) {
  // The bound comes from the type of the L0 array, so it follows any change of the array's size.
  // The L1 loop uses it too, which requires list_entry_l1 to be at least as long.
  constexpr uint32_t kListEntries = std::extent_v<decltype(slice.ref_pic_list_mod.list_entry_l0)>;
  kSliceDump.Fields({
      DUMP_FIELD(slice, slice_temporal_mvp_enabled_flag),
      DUMP_FIELD(slice, slice_sao_luma_flag),
      DUMP_FIELD(slice, slice_sao_chroma_flag),
      DUMP_FIELD(slice, num_ref_idx_active_override_flag),
      DUMP_FIELD(slice, num_ref_idx_l0_active_minus1),
      DUMP_FIELD(slice, num_ref_idx_l1_active_minus1),
      DUMP_FIELD(slice, ref_pic_list_mod.ref_pic_list_modification_flag_l0),
  });
  // Entries are printed even when the modification flag is 0, in which case they do not affect the
  // reference order.
  for (uint32_t i = 0; i < kListEntries; ++i) {
    kSliceDump.Elements(i, {DUMP_ELEMENT(slice, ref_pic_list_mod.list_entry_l0, i)});
  }
  kSliceDump.Fields({DUMP_FIELD(slice, ref_pic_list_mod.ref_pic_list_modification_flag_l1)});
  for (uint32_t i = 0; i < kListEntries; ++i) {
    kSliceDump.Elements(i, {DUMP_ELEMENT(slice, ref_pic_list_mod.list_entry_l1, i)});
  }
  kSliceDump.Fields({
      DUMP_FIELD(slice, mvd_l1_zero_flag),
      DUMP_FIELD(slice, cabac_init_flag),
      DUMP_FIELD(slice, collocated_from_l0_flag),
      DUMP_FIELD(slice, collocated_ref_idx),
      DUMP_FIELD(slice, wp.luma_log2_weight_denom),
      DUMP_FIELD(slice, wp.chroma_log2_weight_denom),
      DUMP_FIELD(slice, wp.delta_chroma_log2_weight_denom),
  });
}

void DumpShortTermSet(uint32_t index, const HEVC_SHORT_TERM_RPS& rps) {
  // The fixed text takes 22 characters and a 32-bit index at most 10 digits, so with the
  // terminator 33 of the 40 bytes are the most that can be used.
  char prefix[40];
  std::snprintf(prefix, sizeof(prefix), "RPSparams.strps.rps[%u].", index);
  // The first two fields go through a temporary dumper with a one-space separator, and the others
  // through one with two spaces. Merging the two would change the text of the log.
  CDump(prefix, " ", "\n")
      .Fields(
          {DUMP_FIELD(rps, inter_ref_pic_set_prediction_flag), DUMP_FIELD(rps, delta_idx_minus1)});
  const CDump dump(prefix, "  ", "\n");
  // The lower-case names are coded syntax, the capitalised ones the values derived from it.
  // NumDeltaPocs is the sum of the two derived counts, so 2 negative and 1 positive pictures give
  // 3.
  dump.Fields({
      DUMP_FIELD(rps, delta_rps_sign),
      DUMP_FIELD(rps, abs_delta_rps_minus1),
      DUMP_FIELD(rps, num_negative_pics),
      DUMP_FIELD(rps, num_positive_pics),
      DUMP_FIELD(rps, NumNegativePics),
      DUMP_FIELD(rps, NumPositivePics),
      DUMP_FIELD(rps, NumDeltaPocs),
  });
  // Both ways of coding a set are shown side by side: used_by_curr_pic_flag and use_delta_flag
  // matter when the set is predicted from another, the delta_poc_*_minus1 fields when it is coded
  // explicitly. Slots past NumDeltaPocs are printed as well.
  for (uint32_t i = 0; i < kMaxRpsPictures; ++i) {
    dump.Elements(
        i,
        {DUMP_ELEMENT(rps, used_by_curr_pic_flag, i), DUMP_ELEMENT(rps, use_delta_flag, i),
         DUMP_ELEMENT(rps, delta_poc_s0_minus1, i), DUMP_ELEMENT(rps, used_by_curr_pic_s0_flag, i),
         DUMP_ELEMENT(rps, delta_poc_s1_minus1, i), DUMP_ELEMENT(rps, UsedByCurrPicS0, i),
         DUMP_ELEMENT(rps, used_by_curr_pic_s1_flag, i), DUMP_ELEMENT(rps, UsedByCurrPicS1, i),
         DUMP_ELEMENT(rps, DeltaPocS0, i), DUMP_ELEMENT(rps, DeltaPocS1, i)});
  }
}

void DumpReferenceSets(const HEVC_RPS_PARAMS& sets) {
  CLogger::Print("----RPS----\n");
  CLogger::Print("----RPS SHORT TERM----\n");
  const uint32_t count = sets.strps.num_short_term_ref_pic_sets;
  // The count is logged as it stands, before the loop limits it, so a value above
  // kMaxSpsShortTermSets remains visible in the log while no set beyond the array is read.
  CLogger::Print("RPSparams.strps.num_short_term_ref_pic_sets  %d\n", count);
  for (uint32_t i = 0; i < std::min(count, kMaxSpsShortTermSets); ++i) {
    DumpShortTermSet(i, sets.strps.rps[i]);
  }

  const HEVC_SPS_LONG_TERM_RPS& longTerm = sets.ltrps;
  CLogger::Print("----RPS LONG TERM----\n");
  CLogger::Print("RPSparams.ltrpslong_term_ref_pics_present_flag  %d\n",
                 longTerm.long_term_ref_pics_present_flag);
  CLogger::Print("RPSparams.num_long_term_ref_pics_sps  %d\n", longTerm.num_long_term_ref_pics_sps);
  // Limited in the same way as the short-term sets: the raw count is already printed, and the loop
  // stops at the table's capacity.
  for (uint32_t i = 0; i < std::min(longTerm.num_long_term_ref_pics_sps, kMaxRpsPictures); ++i) {
    CLogger::Print("RPSparams.ltrps.lt_ref_pic_poc_lsb_sps[%d] %d\n", i,
                   longTerm.lt_ref_pic_poc_lsb_sps[i]);
    CLogger::Print("used_by_curr_pic_lt_sps_flag[%d] %d\n", i,
                   longTerm.used_by_curr_pic_lt_sps_flag[i]);
  }
}

// Prints a 64-bit address as 16 zero-padded hex digits. PRIx64 supplies the right length modifier
// on platforms where uint64_t is a different built-in type.
void DumpAddress(const char* name, uint64_t address) {
  CLogger::Print("pInPicParams.%s %016" PRIx64 "\n", name, address);
}

// `member` is a pointer to a data member of the reference list, so one body prints the luma and
// the chroma addresses. All of list 0 comes before list 1.
void DumpPlanes(const char* plane, const sReferenceBuffers& references, auto member) {
  for (const eList list : {kList0, kList1}) {
    for (uint32_t i = 0; i < kMaxListReferences; ++i) {
      CLogger::Print("pInPicParams.sRef.%s_L%d_MSB[%d] %016" PRIx64 "\n", plane, list, i,
                     (references.lists[list].*member)[i]);
    }
  }
}

// Gathers addresses from two places: 32-bit ones from the common parameters, printed with 8
// digits, and 64-bit ones from the picture parameters, printed with 16. headerIndex picks both the
// bitstream destination and the context, so it must be a valid index into both arrays.
void DumpBuffers(const sCommonParams& params, uint32_t headerIndex,
                 const VEXO_PICMGMT_PARAMS& pic) {
  CLogger::Print("pInPicParams.sOutput.Coded %08x\n", params.bitstream_addr_dst[headerIndex]);
  CLogger::Print("pInPicParams.sOutput.coded_dataHeader[%d] %08x\n", headerIndex,
                 params.contexts[headerIndex].codedDataHeaderAddr);
  DumpAddress("sRecon.Y_MSB", pic.sRecon.Y_MSB);
  DumpAddress("sRecon.UV_MSB", pic.sRecon.UV_MSB);
  CLogger::Print("pInPicParams.sRecon.Colocated %08x\n", params.encoder_addr_dst_colo);
  DumpAddress("sRef.Colocated_L1", pic.sRef.Colocated_L1[0]);
  DumpAddress("sInput.Y", pic.sInput.Y);
  DumpPlanes("Y", pic.sRef, &sReferenceList::Y_MSB);
  DumpPlanes("UV", pic.sRef, &sReferenceList::UV_MSB);
  CLogger::Print("pInPicParams.sExtraBuff.SrcNbrInfo %08x\n", params.encoder_addr_src_nbr_info);
  CLogger::Print("pInPicParams.sExtraBuff.SrcNbrPixels %08x\n", params.encoder_addr_src_nbr_pixels);
  CLogger::Print("pInPicParams.sExtraBuff.SrcNbrData %08x\n", params.encoder_addr_src_nbr_data);
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    for (uint32_t j = 0; j < kStageContexts; ++j) {
      CLogger::Print("sExtraBuff.Cavlc[%d][%d]:%08x\n", i, j, params.encoder_addr_entropy[i][j]);
    }
  }
}

}  // namespace

// Tests each verbose bit on its own, so one call can print several groups. pPicParams is read only
// for the buffer group and must not be null when that bit is set.
void CHEVCController::DebugEncode(uint32_t headerIndex,
                                  const VEXO_PICMGMT_PARAMS* pPicParams) const {
  if (EncCommParams.verbose & VEXO_VERBOSE_SLICE) {
    // The slice header is selected by the pipe's current context, not by headerIndex, which serves
    // only the buffer dump.
    const HEVC_SLICE_HEADER_PARAMS& slice = hevc_slice_header_params[EncCommParams.pipe_context_id];
    kSliceDump.Heading("----VEXO_VERBOSE_SLICE----");
    DumpSliceIdentity(slice);
    DumpSlicePrediction(slice);
  }
  if (EncCommParams.verbose & VEXO_VERBOSE_RPS) {
    CLogger::Print("----VEXO_VERBOSE_RPS----\n");
    DumpReferenceSets(hevc_rps);
  }
  if (EncCommParams.verbose & VEXO_VERBOSE_BUFFERS) {
    DumpBuffers(EncCommParams, headerIndex, *pPicParams);
  }
}

}  // namespace vexo
