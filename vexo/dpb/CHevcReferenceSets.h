// The picture order count and the reference picture set of each HEVC frame: which set of the SPS
// the slice names or what set it carries itself, and the pictures that the set keeps.
#pragma once

#include <cstdint>
#include <span>

#include "vexo/abi/hevc_rps.h"
#include "vexo/dpb/H265VideoEncoderDPB.h"

namespace vexo {

struct sReferenceSetSettings {
  uint32_t MaxPicOrderCntLsb = 0;
  uint32_t longTermPeriod = 0;     // every so many pictures is a long-term reference; 0 = none
  bool bHierarchicalRefs = false;  // each slice carries a set made from the buffer's contents

  // How the host has arranged the SPS's sets. No setting of a stream changes these.
  uint32_t temporalLayers = 1;
  bool extendedLayers = false;  // allows 4 and 5 layers
  bool alwaysFirstSet = false;
  bool layerOneRefersToItself = false;
};

/// The frame whose set is wanted, and the buffer as the frame before left it.
struct sReferenceSetFrame {
  const _sVEXOFrameInfo& frameInfo;
  SliceType slice_type;
  uint32_t slice_pic_order_cnt_lsb;
  HIERARCHICAL_MODE hierarchicalMode;
  const H265VideoEncoderDPB& dpb;

  /// Once frames are left out of the buffer the SPS's sets no longer fit, and the slice names its
  /// one reference.
  const sHevcReferenceChoice& lastChoice;
};

template <typename T>
struct sPocList {
  T values[kMaxRpsPictures];
  uint32_t count;

  void Append(T value);
  std::span<const T> First(uint32_t most) const { return {values, count < most ? count : most}; }
};

struct sLongTermPoc {
  uint32_t poc;
  bool msbPresent;
};

class CHevcReferenceSets {
 public:
  CHevcReferenceSets() = default;
  explicit CHevcReferenceSets(const sReferenceSetSettings& settings) : settings_(settings) {}

  /// Starts a picture, and returns its PicOrderCntVal (ITU-T H.265, 8.3.1).
  int32_t BeginPicture(uint32_t slice_pic_order_cnt_lsb, bool intra, bool restartsOrder);

  /// Makes the picture the long-term reference if its turn has come.
  void EndPicture(uint32_t slice_pic_order_cnt_lsb);

  /// Decides between the SPS's sets and the slice's own, and derives the long-term variables.
  void SetRpsVars(const sReferenceSetFrame& frame, HEVC_SLICE_RPS* slice,
                  const HEVC_SPS_LONG_TERM_RPS& spsLongTerm);

  /// Builds the slice's own set where it needs one, and fills the lists below.
  void calc_rps(const sReferenceSetFrame& frame, HEVC_RPS_PARAMS* sps, HEVC_SLICE_RPS* slice);

  /// Puts the selected set, less the picture that the long-term reference replaces, in the slot
  /// behind the SPS's last, and selects that.
  void program_sh_rps_for_ltref(uint32_t poc, HEVC_SPS_SHORT_TERM_RPS* sps);

  static void update_sps_rps_internal_variables(HEVC_SHORT_TERM_RPS* ptr);

  const sReferenceSetSettings& Settings() const { return settings_; }
  int32_t PicOrderCntVal() const { return poc_; }
  uint32_t LastCraPoc() const { return lastCraPoc_; }

  sPocList<int32_t> PocStCurrBefore{};
  sPocList<int32_t> PocStCurrAfter{};
  sPocList<int32_t> PocStFoll{};
  sPocList<sLongTermPoc> PocLtCurr{};
  sPocList<sLongTermPoc> PocLtFoll{};
  uint32_t NumPicTotalCurr = 0;

 private:
  uint32_t SpsSetIndex(uint32_t distance) const;
  void program_sh_rps_hierarchical(const sReferenceSetFrame& frame, HEVC_SHORT_TERM_RPS* rps);
  void BuildAnchorSet(const sReferenceSetFrame& frame, HEVC_SHORT_TERM_RPS* rps) const;
  void BuildBSide(const sReferenceSetFrame& frame, H265VideoEncoderDPB::eDirection direction,
                  HEVC_SHORT_TERM_RPS* rps) const;
  void ListShortTerm(const HEVC_SHORT_TERM_RPS& rps);
  void ListLongTerm(const HEVC_SLICE_LONG_TERM_RPS& longTerm, uint32_t pocLsb);

  sReferenceSetSettings settings_;
  int32_t poc_ = 0;
  int32_t previousMsb_ = 0;
  int32_t previousLsb_ = 0;
  uint32_t lastCraPoc_ = 0;
  uint32_t lastIntraLsb_ = 0;
  uint32_t longTermLsb_ = 0;
  uint32_t selectedIndex_ = 0;
};

}  // namespace vexo
