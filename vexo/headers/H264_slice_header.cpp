// The H.264 slice header. A list that runs beyond its table in the record is an assertion.

#include <algorithm>
#include <span>

#include "vexo/headers/H264_headers.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

// Serialises an H.264 slice header from the slice record, in the order in which a decoder parses
// it. slice_header drives the work: it sets ChromaArrayType, then calls the writers for picture
// identity, reference counts, list changes, weights, marking and filter settings, which append to
// the same WriteBits. The SPS and PPS passed in decide which fields exist and how wide some of
// them are, so they must match the sets that the decoder holds. write_flag hands back the flag it
// wrote, and many optional fields hang directly on that result. generateSliceHeaderInKF takes the
// same path without first_mb_in_slice and stores the bytes in the record.
constexpr uint32_t kSliceTypes = 5;  // the next five say that the whole picture is of that type
constexpr uint32_t kDeblockingOff = 1;

enum eModification : uint32_t {
  kSubtractPicNum = 0,
  kAddPicNum = 1,
  kLongTermPicNum = 2,
  kEndOfModifications = 3,
};

enum eMarking : uint32_t {
  kEndOfMarking = 0,
  kForgetShortTerm = 1,
  kForgetLongTerm = 2,
  kShortToLongTerm = 3,
  kLimitLongTerm = 4,
  kCurrentToLongTerm = 6,
};

// The end code is written too before the return, because the decoder stops on it and not on a
// count. Entries behind it are ignored: {0, operand 4}, {3} gives ue(0), ue(4), ue(3).
void WriteModifications(WriteBits& bits, std::span<const sH264ListModification> entries) {
  for (const sH264ListModification& entry : entries) {
    bits.write_ue(entry.modification_of_pic_nums_idc);
    switch (entry.modification_of_pic_nums_idc) {
      case kSubtractPicNum:
      case kAddPicNum:
        bits.write_ue(static_cast<uint16_t>(entry.abs_diff_pic_num_minus1));
        break;
      case kLongTermPicNum:
        bits.write_ue(entry.long_term_pic_num);
        break;
      case kEndOfModifications:
        return;
    }
  }
  // Reached only when no entry in the table was the end code. The decoder would then read the next
  // header fields as further commands.
  VRM_ASSERT_TEXT(false, "the list modifications end");
}

// Operands follow the operation number, and which ones exist depends on that number. An operation
// that none of the tests name, such as 5, goes out without an operand.
void WriteMarking(WriteBits& bits, std::span<const sH264MarkingOperation> entries) {
  for (const sH264MarkingOperation& entry : entries) {
    const uint32_t operation = entry.memory_management_control_operation;
    bits.write_ue(operation);
    if (operation == kEndOfMarking) {
      return;
    }
    if (operation == kForgetShortTerm || operation == kShortToLongTerm) {
      bits.write_ue(entry.difference_of_pic_nums_minus1);
    }
    if (operation == kForgetLongTerm) {
      bits.write_ue(entry.long_term_pic_num);
    }
    // Operation 3 has two operands, so it passes through both this test and the first one. The
    // picture number difference must precede the frame index.
    if (operation == kShortToLongTerm || operation == kCurrentToLongTerm) {
      bits.write_ue(entry.long_term_frame_idx);
    }
    if (operation == kLimitLongTerm) {
      bits.write_ue(entry.max_long_term_frame_idx_plus1);
    }
  }
  VRM_ASSERT_TEXT(false, "the marking operations end");
}

/// Those slice-group maps need slice_group_change_cycle, which the record has no field for.
bool HasEvolvingSliceGroups(const H264_PICTURE_HEADER_PARAMS& pic) {
  return pic.num_slice_groups_minus1 > 0 && pic.slice_group_map_type >= 3 &&
         pic.slice_group_map_type <= 5;
}

}  // namespace

// Folds 5 to 9 onto 0 to 4, so slice_type 7 and slice_type 2 both give 2 and take the same
// branches.
SliceType Slice::Type() const { return static_cast<SliceType>(slice_.slice_type % kSliceTypes); }

uint32_t Slice::slice_header(WriteBits* bits, const H264_SEQUENCE_HEADER_PARAMS& seq,
                             const H264_PICTURE_HEADER_PARAMS& pic, int omitFirstMb) {
  const uint64_t start = bits->BitCount();
  // Separately coded colour planes are each handled like monochrome, hence 0. This must be set
  // before pred_weight_table, which uses it to decide whether chroma weights are written.
  ChromaArrayType = seq.separate_colour_plane_flag ? 0 : seq.chroma_format_idc;

  if (!omitFirstMb) {
    bits->write_ue(slice_.first_mb_in_slice);
  }
  // The unreduced value goes out, so 5 to 9 keep their whole-picture meaning for the decoder. The
  // branches below test Type() instead.
  bits->write_ue(slice_.slice_type);
  bits->write_ue(slice_.pic_parameter_set_id);
  WritePictureIdentity(*bits, seq, pic);
  if (pic.redundant_pic_cnt_present_flag) {
    bits->write_ue(slice_.redundant_pic_cnt);
  }
  if (Type() == kSliceB) {
    bits->write_flag(slice_.direct_spatial_mv_pred_flag);
  }
  WriteReferenceCounts(*bits, pic);
  ref_pic_list_modification(bits);
  // For B slices only weighted_bipred_idc 1 sends a table; with 2 the decoder derives the weights
  // from picture distances.
  if (Type() == kSliceB ? pic.weighted_bipred_idc == 1 : pic.weighted_pred_flag && !IsIntra()) {
    pred_weight_table(bits);
  }
  // Marking concerns reference pictures only, so nal_ref_idc 0 means that the syntax is absent.
  if (slice_.nal_ref_idc != 0) {
    dec_ref_pic_marking(bits);
  }
  WriteQuantiserAndFilter(*bits, pic);
  VRM_ASSERT_TEXT(!HasEvolvingSliceGroups(pic), "0");
  return bits->BitCount() - start;
}

void Slice::WritePictureIdentity(WriteBits& bits, const H264_SEQUENCE_HEADER_PARAMS& seq,
                                 const H264_PICTURE_HEADER_PARAMS& pic) {
  if (seq.separate_colour_plane_flag == 1) {
    bits.write_u(slice_.colour_plane_id, 2);
  }
  // The width comes from the SPS: log2_max_frame_num_minus4 of 0 gives 4 bits, and frame_num must
  // fit in them.
  bits.write_u(slice_.frame_num, seq.log2_max_frame_num_minus4 + 4);
  if (!seq.frame_mbs_only_flag && bits.write_flag(slice_.field_pic_flag)) {
    bits.write_flag(slice_.bottom_field_flag);
  }
  if (slice_.IdrPicFlag) {
    bits.write_ue(slice_.idr_pic_id);
  }
  // A lone field has no second field whose order could differ. With frame_mbs_only_flag set,
  // field_pic_flag is not written above but is still read here, so the record has to hold 0, as
  // the decoder infers.
  const bool bottomFieldOrder =
      pic.bottom_field_pic_order_in_frame_present_flag && !slice_.field_pic_flag;
  if (seq.pic_order_cnt_type == 0) {
    bits.write_u(slice_.pic_order_cnt_lsb, seq.log2_max_pic_order_cnt_lsb_minus4 + 4);
    if (bottomFieldOrder) {
      bits.write_se(slice_.delta_pic_order_cnt_bottom);
    }
  } else if (seq.pic_order_cnt_type == 1 && !seq.delta_pic_order_always_zero_flag) {
    bits.write_se(slice_.delta_pic_order_cnt[0]);
    if (bottomFieldOrder) {
      bits.write_se(slice_.delta_pic_order_cnt[1]);
    }
  }
}

void Slice::WriteReferenceCounts(WriteBits& bits, const H264_PICTURE_HEADER_PARAMS& pic) {
  if (IsIntra()) {
    return;
  }
  const uint32_t lastL0 = slice_.num_ref_idx_l0_active_minus1;
  const uint32_t lastL1 = slice_.num_ref_idx_l1_active_minus1;
  // The flag is derived and stored in the record, replacing what the caller left there. List 1
  // counts only for B slices: with defaults 0 and 0, a P slice with lastL0 0 gets no override
  // whatever lastL1 holds.
  slice_.num_ref_idx_active_override_flag =
      lastL0 != pic.num_ref_idx_l0_default_active_minus1 ||
      (Type() == kSliceB && lastL1 != pic.num_ref_idx_l1_default_active_minus1);
  if (bits.write_flag(slice_.num_ref_idx_active_override_flag)) {
    bits.write_ue(lastL0);
    if (Type() == kSliceB) {
      bits.write_ue(lastL1);
    }
  }
}

uint32_t Slice::ref_pic_list_modification(WriteBits* bits) {
  const uint64_t start = bits->BitCount();
  // Intra slices refer to no list, P and SP slices to list 0, and B slices to both.
  const uint32_t lists = IsIntra() ? 0 : Type() == kSliceB ? 2 : 1;
  for (uint32_t list = 0; list < lists; ++list) {
    if (bits->write_flag(slice_.ref_pic_list_modification_flag[list])) {
      WriteModifications(*bits, slice_.listModifications[list]);
    }
  }
  return bits->BitCount() - start;
}

uint32_t Slice::pred_weight_table(WriteBits* bits) {
  const uint64_t start = bits->BitCount();
  bits->write_ue(slice_.wp.luma_log2_weight_denom);
  if (ChromaArrayType != 0) {
    bits->write_ue(slice_.wp.chroma_log2_weight_denom);
  }
  WriteListWeights(*bits, 0, slice_.num_ref_idx_l0_active_minus1);
  if (Type() == kSliceB) {
    WriteListWeights(*bits, 1, slice_.num_ref_idx_l1_active_minus1);
  }
  return bits->BitCount() - start;
}

void Slice::WriteListWeights(WriteBits& bits, uint32_t list, int32_t last) {
  const H264_PRED_WEIGHT_TABLE& wp = slice_.wp;
  // `last` is an index, so it must be below the table size; the loop runs through it, and 0 still
  // writes one entry.
  VRM_ASSERT(last < std::ssize(wp.luma_weight[list]));
  for (int32_t i = 0; i <= last; ++i) {
    if (bits.write_flag(wp.luma_weight_flag[list][i])) {
      bits.write_se(wp.luma_weight[list][i]);
      bits.write_se(wp.luma_offset[list][i]);
    }
    // The order of the test matters: for ChromaArrayType 0 the flag itself must stay out of the
    // stream, not just the weights.
    if (ChromaArrayType != 0 && bits.write_flag(wp.chroma_weight_flag[list][i])) {
      for (int component = 0; component < 2; ++component) {
        bits.write_se(wp.chroma_weight[list][i][component]);
        bits.write_se(wp.chroma_offset[list][i][component]);
      }
    }
  }
}

uint32_t Slice::dec_ref_pic_marking(WriteBits* bits) {
  const uint64_t start = bits->BitCount();
  // An IDR picture empties the reference buffer, so it carries two flags in place of a list of
  // operations.
  if (slice_.IdrPicFlag) {
    bits->write_flag(slice_.no_output_of_prior_pics_flag);
    bits->write_flag(slice_.long_term_reference_flag);
  } else if (bits->write_flag(slice_.adaptive_ref_pic_marking_mode_flag)) {
    WriteMarking(*bits, slice_.markingOperations);
  }
  return bits->BitCount() - start;
}

void Slice::WriteQuantiserAndFilter(WriteBits& bits, const H264_PICTURE_HEADER_PARAMS& pic) {
  if (pic.entropy_coding_mode_flag && !IsIntra()) {
    bits.write_ue(slice_.cabac_init_idc);
  }
  bits.write_se(slice_.slice_qp_delta);
  if (Type() == kSliceSP) {
    bits.write_flag(slice_.sp_for_switch_flag);
  }
  if (Type() == kSliceSP || Type() == kSliceSI) {
    bits.write_se(slice_.slice_qs_delta);
  }
  if (pic.deblocking_filter_control_present_flag) {
    bits.write_ue(slice_.disable_deblocking_filter_idc);
    // Only 1 turns the filter off. Both 0 and 2 leave it on, at least inside the slice, so the two
    // offsets follow.
    if (slice_.disable_deblocking_filter_idc != kDeblockingOff) {
      bits.write_se(slice_.slice_alpha_c0_offset_div2);
      bits.write_se(slice_.slice_beta_offset_div2);
    }
  }
}

uint32_t Slice::generateSliceHeaderInKF(const H264_SEQUENCE_HEADER_PARAMS& seq,
                                        const H264_PICTURE_HEADER_PARAMS& pic) {
  WriteBits bits(false);
  // The length is taken before align, so it counts the header's bits without the padding in the
  // last byte. A header of 29 bits returns 29 but fills 4 bytes.
  const uint32_t length = slice_header(&bits, seq, pic, true);
  bits.align();
  // Checked ahead of the copy, which has no bound of its own and would run past the record's
  // array.
  VRM_ASSERT(bits.Bytes().size() <= sizeof(slice_.header));
  std::ranges::copy(bits.Bytes(), slice_.header);
  return length;
}

}  // namespace vexo
