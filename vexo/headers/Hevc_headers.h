// Writers of the HEVC parameter sets and slice segment header (ITU-T H.265, 7.3.2 to 7.3.7).
//
// A parameter set's writer leaves the NAL unit in its record and returns its size in bytes. It
// returns 0 when the record has no room for the unit, or holds a count beyond one of its tables.
#pragma once

#include <cstdint>

#include "vexo/abi/hevc_headers.h"
#include "vexo/abi/hevc_rps.h"
#include "vexo/headers/WriteBits.h"

namespace vexo {

enum eHevcNalUnitType : uint8_t {
  TRAIL_R = 1,
  TSA_N = 2,
  TSA_R = 3,
  RASL_N = 8,
  RASL_R = 9,
  BLA_W_LP = 16,
  IDR_W_RADL = 19,
  IDR_N_LP = 20,
  CRA_NUT = 21,
  RSV_IRAP_VCL23 = 23,
  VPS_NUT = 32,
  SPS_NUT = 33,
  PPS_NUT = 34,
};

class HEVC_PTL {
 public:
  explicit HEVC_PTL(const HEVC_PTL_PARAMS* record) : ptl_(*record) {}

  void ptl_parameters(WriteBits* bits, bool profilePresentFlag, uint32_t maxNumSubLayersMinus1);

 private:
  const HEVC_PTL_PARAMS& ptl_;
};

class HEVC_VPS {
 public:
  HEVC_VPS(HEVC_VIDEO_HEADER_PARAMS* record, WriteBits* bits)
      : vps_(*record), bits_(*bits), ptl_(&record->PTL) {}

  uint32_t video_header_parameter_set_rbsp();
  void vps_extension();
  /// Writes the added layer sets, and notes how many layers each of the first two sets has.
  void vps_encode_independent_layer_parameters(uint8_t* layersPerSet);

 private:
  bool CountsFit() const;
  void WriteLayerSets();
  void WriteTiming();
  void WriteLayerIds();
  uint32_t WriteOutputLayerSets(const uint8_t* layersPerSet);
  void WriteRepFormat();

  HEVC_VIDEO_HEADER_PARAMS& vps_;
  WriteBits& bits_;
  HEVC_PTL ptl_;
};

class HEVC_RPS {
 public:
  HEVC_RPS() = default;
  explicit HEVC_RPS(HEVC_RPS_PARAMS* record) : params(record) {}

  void short_term_ref_pic_set(int stRpsIdx, int numSets, int refSetIdx, WriteBits* bits) const;
  void updateNumPocTotalCurr();

  /// Makes `slice` the one whose header is written next, and its set the current one.
  void SelectSlice(const HEVC_SLICE_RPS& slice);

  /// Whether the SPS's sets stay within their tables.
  bool CountsFit() const;

  HEVC_RPS_PARAMS* params = nullptr;
  uint32_t NumPicTotalCurr = 0;
  uint32_t CurrRpsIdx = 0;
};

class HEVC_SPS {
 public:
  HEVC_SPS(HEVC_SEQUENCE_HEADER_PARAMS* record, WriteBits* bits)
      : sps_(*record), bits_(*bits), ptl_(&record->PTL) {}

  uint32_t seq_parameter_set_rbsp(HEVC_RPS* rps);
  void vui_parameters();
  void hrd_parameters(bool commonInfPresentFlag, uint32_t maxNumSubLayersMinus1);
  void write_scaling_list_data();

 private:
  void WritePictureFormat();
  void WriteCodingTools();
  void WriteReferencePictureSets(const HEVC_RPS& rps);
  void WriteVideoSignal();

  HEVC_SEQUENCE_HEADER_PARAMS& sps_;
  WriteBits& bits_;
  HEVC_PTL ptl_;
};

class HEVC_PPS {
 public:
  HEVC_PPS(HEVC_PICTURE_HEADER_PARAMS* record, WriteBits* bits) : pps_(*record), bits_(*bits) {}

  /// The unit goes behind those that the record already holds.
  uint32_t pic_parameter_set_rbsp();
  void write_scaling_list_data();

 private:
  bool CountsFit() const;
  void WriteTiles();
  void WriteDeblocking();
  void WriteRangeExtension();

  HEVC_PICTURE_HEADER_PARAMS& pps_;
  WriteBits& bits_;
};

/// A count beyond one of the record's tables is an assertion.
class HEVC_Slice {
 public:
  explicit HEVC_Slice(HEVC_SLICE_HEADER_PARAMS* record) : slice_(*record) {}

  /// Returns the writer's bit count.
  uint32_t slice_header(WriteBits* bits, const HEVC_SEQUENCE_HEADER_PARAMS& seq,
                        const HEVC_PICTURE_HEADER_PARAMS& pic, HEVC_RPS* rps, uint32_t nalUnitType,
                        uint32_t temporalId);
  void pred_weight_table(WriteBits* bits);

  /// Leaves in the record all that goes before the slice data, and returns its length in bits.
  uint32_t generateSliceHeaderInKF(const HEVC_SEQUENCE_HEADER_PARAMS& seq,
                                   const HEVC_PICTURE_HEADER_PARAMS& pic, HEVC_RPS* rps);

 private:
  using Sequence = HEVC_SEQUENCE_HEADER_PARAMS;
  using Picture = HEVC_PICTURE_HEADER_PARAMS;

  void WriteIndependentFields(WriteBits& bits, const Sequence& seq, const Picture& pic,
                              const HEVC_RPS& rps, bool idr);
  void WritePrediction(WriteBits& bits, const Picture& pic, const HEVC_RPS& rps);
  void WriteListModification(WriteBits& bits, uint32_t pictures);
  void WriteListWeights(WriteBits& bits, uint32_t list, int32_t last);
  void WriteQuantiserAndFilter(WriteBits& bits, const Picture& pic);
  void WriteEntryPoints(WriteBits& bits);
  bool IsB() const { return slice_.slice_type == kSliceB; }

  HEVC_SLICE_HEADER_PARAMS& slice_;
  uint16_t ChromaArrayType = 0;
};

}  // namespace vexo
