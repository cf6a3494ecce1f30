// What a controller remembers of the frame in each stage context.
#pragma once

#include <cstdint>

#include "vexo/abi/types.h"

namespace vexo {

struct _sVEXOFrameInfo {
  uint32_t frameNumber;  // in display order
  eFrameType frameType;
  int64_t pts;
  uint32_t timeScale;
  uint16_t temporalId;
  uint16_t hierarchyLayer;
  uint32_t PicOrderCntVal;
  uint32_t nal_unit_type;
  uint32_t hostTag;
  float drlWindow[2];  // the two data-rate limits: seconds
  float drlBudget[2];  // and bits
};

/// The luma addresses of one picture; 0 where there is none.
struct sPictureAddresses {
  uint32_t luma;
  uint32_t lumaLsb;
  uint32_t lowRes;
};

struct sReference : sPictureAddresses {
  uint32_t pictureOrder;  // the frame number, or the POC where references are chosen by it
};

enum eReferenceType : uint32_t {
  Invalid = 0,
  Short_term = 1,
};

/// How an H.264 slice would move a reference to the front of list 0.
struct sReorderHint {
  eReferenceType PictureTypeToReorder;
  uint32_t abs_diff_pic_num_minus1;
};

enum eList : uint32_t {
  kList0 = 0,
  kList1 = 1,
};

/// The picture buffer's choice for one frame. Marking is always by sliding window.
struct ReferenceFrameInfoData {
  bool nonReference;
  sReference lists[2][kMaxListReferences];
  sPictureAddresses recon;
  sReorderHint reorder[2];  // for the first two entries of list 0
  uint32_t lowResResults[kLowResResultBuffers];
};

}  // namespace vexo
