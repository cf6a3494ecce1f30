// The temporal noise filter's reference buffer, in host memory, for a channel, and the noise/colour
// processing's buffers and parameters that go with it.

#include <algorithm>

#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/flow/CImageFlow.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The fewest bits that a reference pixel keeps.
constexpr uint32_t kMinReferenceBits = 14;
/// The buffers' mode: 2 while the filter runs, 0 when it is off.
constexpr uint32_t kBuffersOn = 2;
constexpr uint32_t kBuffersOff = 0;

}  // namespace

uint32_t CDSControllerSule::GetCTFDataBitDepth(uint32_t format) const {
  return RawPixelCountGet(eFEPixelFormat{format}) + 2;
}

int CDSControllerSule::TemporalFilterStart(uint32_t channel, uint32_t w, uint32_t h, bool shared) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  if (imageFlow == nullptr) {
    return NoFlow("TemporalFilterStart", channel);
  }
  sDSCChannelInfoSule& sule = suleInfo[channel];
  const uint32_t bits = std::max(kMinReferenceBits, GetCTFDataBitDepth(info->rawFormat));
  const uint32_t stride = TemporalFilterStride(bits, w);
  const uint64_t size = uint64_t{stride} * h;
  const int got = shared ? imageFlow->CTFBufferMalloc(channel, size, stride, true)
                         : imageFlow->CTFBufferMallocDefault(channel, size, stride);
  if (got != 0) {
    VRM_ERROR_AT(DbgLevel(), "TF reference frame memory unavailable!\n");
    return -1;
  }
  // The stride marks the buffer as held until the stop frees it.
  sule.tfReferenceStride = stride;
  // The noise/colour processing takes the buffers and the filter's parameters here.
  CAlgoControlNoiClrProc* noiClr = imageFlow->AlgoNoiClrProcGet();
  if (noiClr == nullptr) {
    return ProcessingAbsent("BufConfig");
  }
  int result =
      noiClr->BufConfig(channel, sule.tfReferenceBuffer, stride, sule.motionHistoryBuffer,
                        sule.motionHistoryStride, static_cast<uint16_t>(w),
                        static_cast<uint16_t>(h), static_cast<uint16_t>(stride), kBuffersOn, true);
  sule.tfState = 2;
  result |= noiClr->TFConfig(channel, sule.temporalFilterParams[0], sule.temporalFilterParams[1],
                             sule.temporalFilterFlag != 0, true);
  return result;
}

int CDSControllerSule::TemporalFilterStop(uint32_t channel, uint32_t w, uint32_t h) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[channel];
  int result = 0;
  if (sule.bTemporalFilter != 0) {
    CAlgoControlNoiClrProc* noiClr =
        imageFlow != nullptr ? imageFlow->AlgoNoiClrProcGet() : nullptr;
    if (noiClr == nullptr) {
      result = ProcessingAbsent("TFEnable");
    } else {
      noiClr->TFEnable(channel, false, true);
      result = noiClr->BufConfig(channel, nullptr, sule.tfReferenceStride, sule.motionHistoryBuffer,
                                 sule.motionHistoryStride, static_cast<uint16_t>(w),
                                 static_cast<uint16_t>(h),
                                 static_cast<uint16_t>(sule.tfReferenceStride), kBuffersOff, true);
    }
  }
  if (TemporalFilterHeld(sule)) {
    if (imageFlow != nullptr) {
      imageFlow->CTFBufferFree(channel);
    }
    sule.tfReferenceBuffer = nullptr;
    sule.tfReferenceStride = 0;
    sule.tfState = 0;
  }
  return result;
}

}  // namespace irisk
