// The temporal noise filter's reference buffer, in host memory, for a channel. The noise/colour
// processing that would take the buffer and switch the filter has no class in this image yet:
// the buffer is had and freed, and the start answers -1.

#include <algorithm>

#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/flow/CImageFlow.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The fewest bits that a reference pixel keeps.
constexpr uint32_t kMinReferenceBits = 14;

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
  return ProcessingAbsent("BufConfig");
}

int CDSControllerSule::TemporalFilterStop(uint32_t channel, uint32_t /*w*/, uint32_t /*h*/) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[channel];
  int result = 0;
  if (sule.bTemporalFilter != 0) {
    result = ProcessingAbsent("TFEnable");
  }
  if (sule.tfReferenceStride != 0 || sule.tfReferenceBuffer != nullptr) {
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
