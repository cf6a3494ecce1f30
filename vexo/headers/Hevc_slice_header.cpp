// The HEVC slice segment header.

#include <algorithm>
#include <bit>
#include <iterator>

#include "vexo/headers/Hevc_headers.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

/// The bits that an index among `count` things takes.
uint32_t IndexBits(uint32_t count) { return count > 1 ? std::bit_width(count - 1) : 0; }

/// HEVC numbers B before P.
uint32_t StandardSliceType(SliceType type) {
  // Other types keep their own value; for I, HEVC uses 2.
  return type == kSliceP ? 1 : type == kSliceB ? 0 : static_cast<uint32_t>(type);
}

void WriteShortTermSet(WriteBits& bits, const HEVC_RPS& rps) {
  const uint32_t sets = rps.params->strps.num_short_term_ref_pic_sets;
  const HEVC_SLICE_SHORT_TERM_RPS& choice = rps.params->slice.strps;
  if (bits.write_flag(choice.short_term_ref_pic_set_sps_flag)) {
    // The index takes just the bits that the number of SPS sets calls for: 5 sets need 3 bits, and
    // a single set needs 0, as there is nothing to choose.
    bits.write_u(choice.short_term_ref_pic_set_idx, IndexBits(sets));
  } else {
    VRM_ASSERT(sets <= kMaxSpsShortTermSets);
    // Passing `sets` as both index and count marks the set as the slice's own. SelectSlice must
    // have stored it in that slot beforehand.
    rps.short_term_ref_pic_set(sets, sets, 0, &bits);
  }
}

void WriteLongTermSet(WriteBits& bits, const HEVC_RPS& rps, uint32_t pocBits) {
  const uint32_t candidates = rps.params->ltrps.num_long_term_ref_pics_sps;
  const HEVC_SLICE_LONG_TERM_RPS& set = rps.params->slice.ltrps;
  // Summed in 64 bits, so that a wrapped total cannot pass the check and let the loop leave its
  // tables.
  const uint64_t pictures = uint64_t{set.num_long_term_sps} + set.num_long_term_pics;
  VRM_ASSERT(pictures <= kMaxRpsPictures);
  // Without candidates in the SPS the count is not sent and the decoder infers 0, so the record
  // must hold 0 as well.
  if (candidates > 0) {
    bits.write_ue(set.num_long_term_sps);
  }
  bits.write_ue(set.num_long_term_pics);
  for (uint32_t i = 0; i < pictures; ++i) {
    // Pictures chosen from the SPS come first and need only an index; the rest spell out their
    // order count bits and usage flag. Both kinds may add the upper part of the count.
    if (i < set.num_long_term_sps) {
      bits.write_u(set.lt_idx_sps[i], IndexBits(candidates));
    } else {
      bits.write_u(set.poc_lsb_lt[i], pocBits);
      bits.write_flag(set.used_by_curr_pic_lt_flag[i]);
    }
    if (bits.write_flag(set.delta_poc_msb_present_flag[i])) {
      bits.write_ue(set.delta_poc_msb_cycle_lt[i]);
    }
  }
}

void WriteListEntries(WriteBits& bits, uint8_t modified, const uint32_t (&entries)[15],
                      int32_t last, uint32_t width) {
  if (bits.write_flag(modified)) {
    // Needed only on this branch, as an unmodified list reads no entries.
    VRM_ASSERT(last < std::ssize(entries));
    for (int32_t i = 0; i <= last; ++i) {
      bits.write_u(entries[i], width);
    }
  }
}

void WriteExtension(WriteBits& bits, const HEVC_SLICE_HEADER_PARAMS& slice) {
  const uint32_t length = slice.slice_segment_header_extension_length;
  VRM_ASSERT(length <= std::size(slice.slice_segment_header_extension_data_byte));
  bits.write_ue(length);
  for (uint32_t i = 0; i < length; ++i) {
    bits.write_u(slice.slice_segment_header_extension_data_byte[i], 8);
  }
}

}  // namespace

// Writes one slice segment header as a NAL unit from its start up to the slice data. `rps` must
// already have this slice selected and NumPicTotalCurr updated, since the prediction fields depend
// on both. A dependent segment leaves out the fields that it inherits from the segment before it.
uint32_t HEVC_Slice::slice_header(WriteBits* bits, const Sequence& seq, const Picture& pic,
                                  HEVC_RPS* rps, uint32_t nalUnitType, uint32_t temporalId) {
  ChromaArrayType = seq.separate_colour_plane_flag ? 0 : seq.chroma_format_idc;
  bits->StartUnit();
  // The NAL header stores the temporal id plus one, so the base sub-layer 0 is sent as 1.
  bits->hevc_nal_header(nalUnitType, 0, temporalId + 1);

  const bool first = bits->write_flag(slice_.first_slice_segment_in_pic_flag);
  // The range covers all random access types, reserved ones included, not just IDR.
  if (nalUnitType >= BLA_W_LP && nalUnitType <= RSV_IRAP_VCL23) {
    bits->write_flag(slice_.no_output_of_prior_pics_flag);
  }
  bits->write_ue(slice_.slice_pic_parameter_set_id);
  bool dependent = false;
  // The first segment starts at address 0 and cannot depend on an earlier one, so both fields are
  // absent there.
  if (!first) {
    dependent = pic.dependent_slice_segments_enabled_flag &&
                bits->write_flag(slice_.dependent_slice_segment_flag);
    // The width follows from the picture size in coding tree blocks: 30 x 17 = 510 addresses need
    // 9 bits.
    bits->write_u(slice_.slice_segment_address,
                  IndexBits(seq.picWidthInCtbsY * seq.picHeightInCtbsY));
  }
  if (!dependent) {
    WriteIndependentFields(*bits, seq, pic, *rps,
                           nalUnitType == IDR_W_RADL || nalUnitType == IDR_N_LP);
  }
  if (pic.tiles_enabled_flag || pic.entropy_coding_sync_enabled_flag) {
    WriteEntryPoints(*bits);
  }
  if (pic.slice_segment_header_extension_present_flag) {
    WriteExtension(*bits, slice_);
  }
  // The single 1 bit is written even when the header already ends on a byte boundary, so a decoder
  // can rely on finding it.
  bits->write_flag(true);  // alignment_bit_equal_to_one
  bits->align();
  return bits->BitCount();
}

void HEVC_Slice::WriteIndependentFields(WriteBits& bits, const Sequence& seq, const Picture& pic,
                                        const HEVC_RPS& rps, bool idr) {
  bits.write_ue(StandardSliceType(slice_.slice_type));
  if (pic.output_flag_present_flag) {
    bits.write_flag(slice_.pic_output_flag);
  }
  if (seq.separate_colour_plane_flag == 1) {
    bits.write_u(slice_.colour_plane_id, 2);
  }
  // An IDR picture has order count 0 and keeps no earlier references, so the order count and the
  // reference sets are absent.
  if (!idr) {
    const uint32_t pocBits = seq.log2_max_pic_order_cnt_lsb_minus4 + 4;
    bits.write_u(slice_.slice_pic_order_cnt_lsb, pocBits);
    WriteShortTermSet(bits, rps);
    if (rps.params->ltrps.long_term_ref_pics_present_flag) {
      WriteLongTermSet(bits, rps, pocBits);
    }
    if (seq.sps_temporal_mvp_enabled_flag) {
      // WritePrediction tests the slice's flag and not the SPS's. Where this line is not reached,
      // the record has to hold 0, or collocated fields would follow that no decoder expects.
      bits.write_flag(slice_.slice_temporal_mvp_enabled_flag);
    }
  }
  if (seq.sample_adaptive_offset_enabled_flag) {
    bits.write_flag(slice_.slice_sao_luma_flag);
    if (seq.chroma_format_idc > 0) {
      bits.write_flag(slice_.slice_sao_chroma_flag);
    }
  }
  // The flag is only raised here and never cleared, so one that the caller has set stays. The
  // comparison covers list 0; a B slice that differs from the PPS in list 1 alone relies on the
  // flag already being set.
  if (static_cast<uint32_t>(slice_.num_ref_idx_l0_active_minus1) !=
      pic.num_ref_idx_l0_default_active_minus1) {
    slice_.num_ref_idx_active_override_flag = true;
  }
  if (slice_.slice_type == kSliceP || IsB()) {
    WritePrediction(bits, pic, rps);
  }
  WriteQuantiserAndFilter(bits, pic);
}

void HEVC_Slice::WritePrediction(WriteBits& bits, const Picture& pic, const HEVC_RPS& rps) {
  if (bits.write_flag(slice_.num_ref_idx_active_override_flag)) {
    bits.write_ue(slice_.num_ref_idx_l0_active_minus1);
    if (IsB()) {
      bits.write_ue(slice_.num_ref_idx_l1_active_minus1);
    }
  }
  // With a single picture to refer to, reordering has no effect and the syntax is absent. The
  // count comes from updateNumPocTotalCurr, so a stale one would add or drop this block.
  if (pic.lists_modification_present_flag && rps.NumPicTotalCurr > 1) {
    WriteListModification(bits, rps.NumPicTotalCurr);
  }
  if (IsB()) {
    bits.write_flag(slice_.mvd_l1_zero_flag);
  }
  if (pic.cabac_init_present_flag) {
    bits.write_flag(slice_.cabac_init_flag);
  }
  if (slice_.slice_temporal_mvp_enabled_flag) {
    // A P slice has no flag, and a decoder takes its collocated picture from list 0.
    const bool fromL0 = !IsB() || bits.write_flag(slice_.collocated_from_l0_flag);
    const int32_t last =
        fromL0 ? slice_.num_ref_idx_l0_active_minus1 : slice_.num_ref_idx_l1_active_minus1;
    // A list with one entry leaves nothing to choose, and the decoder infers index 0.
    if (last > 0) {
      bits.write_ue(slice_.collocated_ref_idx);
    }
  }
  if (IsB() ? pic.weighted_bipred_flag : pic.weighted_pred_flag) {
    pred_weight_table(&bits);
  }
  bits.write_ue(slice_.five_minus_max_num_merge_cand);
}

void HEVC_Slice::WriteListModification(WriteBits& bits, uint32_t pictures) {
  // Two pictures need 1 bit per entry, three or four need 2. WritePrediction calls this only for
  // more than one.
  const uint32_t width = pictures == 2 ? 1 : 2;  // the picture buffer holds four at most
  const HEVC_REF_PIC_LIST_MOD& lists = slice_.ref_pic_list_mod;
  WriteListEntries(bits, lists.ref_pic_list_modification_flag_l0, lists.list_entry_l0,
                   slice_.num_ref_idx_l0_active_minus1, width);
  if (IsB()) {
    WriteListEntries(bits, lists.ref_pic_list_modification_flag_l1, lists.list_entry_l1,
                     slice_.num_ref_idx_l1_active_minus1, width);
  }
}

void HEVC_Slice::pred_weight_table(WriteBits* bits) {
  bits->write_ue(slice_.wp.luma_log2_weight_denom);
  if (ChromaArrayType != 0) {
    bits->write_se(slice_.wp.delta_chroma_log2_weight_denom);
  }
  for (uint32_t list = 0; list < (IsB() ? 2 : 1); ++list) {
    WriteListWeights(
        *bits, list,
        list == 0 ? slice_.num_ref_idx_l0_active_minus1 : slice_.num_ref_idx_l1_active_minus1);
  }
}

// Unlike H.264, the flags are grouped: luma flags for the whole list, then chroma flags, then the
// values entry by entry. The loops cannot be merged without changing the stream.
void HEVC_Slice::WriteListWeights(WriteBits& bits, uint32_t list, int32_t last) {
  const VEXO_PRED_WEIGHT_TABLE& wp = slice_.wp;
  const auto& chromaOffsets = list == 0 ? wp.delta_chroma_offset_l0 : wp.delta_chroma_offset_l1;
  VRM_ASSERT(last < std::ssize(chromaOffsets));
  for (int32_t i = 0; i <= last; ++i) {
    bits.write_flag(wp.luma_weight_flag[list][i]);
  }
  for (int32_t i = 0; i <= last && ChromaArrayType != 0; ++i) {
    bits.write_flag(wp.chroma_weight_flag[list][i]);
  }
  for (int32_t i = 0; i <= last; ++i) {
    if (wp.luma_weight_flag[list][i]) {
      bits.write_se(wp.delta_luma_weight[list][i]);
      bits.write_se(wp.luma_offset[list][i]);
    }
    // Only the flag is tested here, so for ChromaArrayType 0, where the flags were not sent, the
    // record's chroma flags must be 0.
    for (int component = 0; component < 2 && wp.chroma_weight_flag[list][i]; ++component) {
      bits.write_se(wp.delta_chroma_weight[list][i][component]);
      bits.write_se(chromaOffsets[i][component]);
    }
  }
}

void HEVC_Slice::WriteQuantiserAndFilter(WriteBits& bits, const Picture& pic) {
  bits.write_se(slice_.slice_qp_delta);
  if (pic.pps_slice_chroma_qp_offsets_present_flag) {
    bits.write_se(slice_.slice_cb_qp_offset);
    bits.write_se(slice_.slice_cr_qp_offset);
  }
  if (pic.chroma_qp_offset_list_enabled_flag) {
    bits.write_flag(slice_.cu_chroma_qp_offset_enabled_flag);
  }
  const bool overridden = pic.deblocking_filter_override_enabled_flag &&
                          bits.write_flag(slice_.deblocking_filter_override_flag);
  if (!overridden) {
    // Without an override the PPS setting applies. It is copied into the record because the filter
    // test below reads it from there.
    slice_.slice_deblocking_filter_disabled_flag = pic.pps_deblocking_filter_disabled_flag;
  } else if (!bits.write_flag(slice_.slice_deblocking_filter_disabled_flag)) {
    bits.write_se(slice_.slice_beta_offset_div2);
    bits.write_se(slice_.slice_tc_offset_div2);
  }
  // The flag about crossing slice borders matters only if deblocking or sample adaptive offset
  // runs. SAO flags that were not written must be 0 in the record, or they would count here.
  const bool filtered = slice_.slice_sao_luma_flag || slice_.slice_sao_chroma_flag ||
                        !slice_.slice_deblocking_filter_disabled_flag;
  if (pic.pps_loop_filter_across_slices_enabled_flag && filtered) {
    bits.write_flag(slice_.slice_loop_filter_across_slices_enabled_flag);
  }
}

void HEVC_Slice::WriteEntryPoints(WriteBits& bits) {
  VRM_ASSERT(slice_.num_entry_point_offsets <= kMaxEntryPoints);
  bits.write_ue(slice_.num_entry_point_offsets);
  // The field length is sent only when at least one offset uses it.
  if (slice_.num_entry_point_offsets == 0) {
    return;
  }
  bits.write_ue(slice_.offset_len_minus1);
  for (uint32_t i = 0; i < slice_.num_entry_point_offsets; ++i) {
    // Offsets must be at least 1, as they are coded less one. An offset of 300 is sent as 299,
    // which takes 9 bits, so the caller's offset_len_minus1 must be 8 or more.
    slice_.entry_point_offset_minus1[i] = slice_.entry_point_offset[i] - 1;
    bits.write_u(slice_.entry_point_offset_minus1[i], slice_.offset_len_minus1 + 1);
  }
}

uint32_t HEVC_Slice::generateSliceHeaderInKF(const Sequence& seq, const Picture& pic,
                                             HEVC_RPS* rps) {
  WriteBits bits(true);
  const uint32_t length =
      slice_header(&bits, seq, pic, rps, slice_.nal_unit_type, slice_.temporalId);
  // The copy below goes by the writer's size and not the array's, so this has to come first.
  VRM_ASSERT(bits.Bytes().size() <= std::size(slice_.header));
  std::ranges::copy(bits.Bytes(), std::begin(slice_.header));
  // slice_header's count leaves out the start code, which is added here so that the length covers
  // all that goes before the slice data.
  return length + WriteBits::kStartCodeBits;
}

}  // namespace vexo
