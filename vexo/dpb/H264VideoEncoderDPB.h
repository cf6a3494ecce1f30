// The H.264 reference-picture buffer: a sliding window, from which rate control picks up to two
// references for list 0 and one for list 1.
#pragma once

#include "vexo/dpb/CVEXOCommonDPB.h"

namespace vexo {

class H264VideoEncoderDPB : public CVEXOCommonDPB {
 public:
  H264VideoEncoderDPB(const sDpbConfig& config, uint32_t profile_idc, uint32_t level_idc);

  /// Once for each frame, in encode order. Returns where in the list its first reference was. An
  /// error is logged and leaves the frame's own record as it was.
  uint32_t ManageDPBBuffer(const sManageDPBParams& frame);

 private:
  struct sChoice {
    uint32_t l0a;
    uint32_t l0b;
    uint32_t l1;
    bool nonReference;
  };

  static sChromaOffsets ChromaOffsets(const sDpbConfig& config);

  sChoice AskRateControl(const sManageDPBParams& frame);
  bool TakeReferences(const sChoice& choice, ReferenceFrameInfoData* info) const;
  bool DeriveReorderHints(const sChoice& choice, eFrameType type,
                          ReferenceFrameInfoData* info) const;
};

}  // namespace vexo
