// Writers of the H.264 parameter sets and slice header (ITU-T H.264, 7.3.2 and 7.3.3).
#pragma once

#include <cstdint>

#include "vexo/abi/h264_headers.h"
#include "vexo/headers/WriteBits.h"

namespace vexo {

/// What the record has no fields for is written at its simplest: an empty picture-order cycle and
/// no adaptive frame/field coding.
class SPS {
 public:
  SPS(H264_SEQUENCE_HEADER_PARAMS* record, WriteBits* bits) : sps_(*record), bits_(*bits) {}

  /// Leaves the NAL unit in the record, and the scaling lists as a decoder will see them. Returns
  /// its size in bytes; 0 when the record has no room for it.
  uint32_t seq_parameter_set_rbsp();
  void vui_parameters();

  uint32_t chroma_format_idc() const { return sps_.chroma_format_idc; }

 private:
  void WriteHighProfileFields();
  void WritePictureOrder();
  void WriteGeometry();

  H264_SEQUENCE_HEADER_PARAMS& sps_;
  WriteBits& bits_;
};

/// Likewise: slice groups of the least size, and no scaling lists of the picture's own.
class PPS {
 public:
  PPS(H264_PICTURE_HEADER_PARAMS* record, WriteBits* bits) : pps_(*record), bits_(*bits) {}

  /// Leaves the NAL unit in the record. Returns its size in bytes; 0 when it does not fit, or for
  /// more slice groups than the standard allows.
  uint32_t pic_parameter_set_rbsp(SPS* sps);

 private:
  void WriteSliceGroups();
  void WriteHighProfileFields(uint32_t chromaFormat);

  H264_PICTURE_HEADER_PARAMS& pps_;
  WriteBits& bits_;
};

/// Each writer returns the number of bits that it wrote.
class Slice {
 public:
  explicit Slice(H264_SLICE_HEADER_PARAMS* record) : slice_(*record) {}

  uint32_t slice_header(WriteBits* bits, const H264_SEQUENCE_HEADER_PARAMS& seq,
                        const H264_PICTURE_HEADER_PARAMS& pic, int omitFirstMb);
  uint32_t ref_pic_list_modification(WriteBits* bits);
  uint32_t pred_weight_table(WriteBits* bits);
  uint32_t dec_ref_pic_marking(WriteBits* bits);

  /// Leaves in the record the part of the header that all slices of the frame share. The hardware
  /// adds the start code, NAL header, first macroblock and emulation prevention.
  uint32_t generateSliceHeaderInKF(const H264_SEQUENCE_HEADER_PARAMS& seq,
                                   const H264_PICTURE_HEADER_PARAMS& pic);

 private:
  void WritePictureIdentity(WriteBits& bits, const H264_SEQUENCE_HEADER_PARAMS& seq,
                            const H264_PICTURE_HEADER_PARAMS& pic);
  void WriteReferenceCounts(WriteBits& bits, const H264_PICTURE_HEADER_PARAMS& pic);
  void WriteQuantiserAndFilter(WriteBits& bits, const H264_PICTURE_HEADER_PARAMS& pic);
  void WriteListWeights(WriteBits& bits, uint32_t list, int32_t last);
  SliceType Type() const;
  bool IsIntra() const { return Type() == kSliceI || Type() == kSliceSI; }

  H264_SLICE_HEADER_PARAMS& slice_;
  uint16_t ChromaArrayType = 0;
};

}  // namespace vexo
