/*
 * Sizes elements and builds views over memory owned by others, copying nothing. A mapped network
 * output gets its shape first and its data pointer only after the bounds checks pass.
 */
#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

uint32_t fwDetectorElementSize(uint32_t format) {
  static constexpr uint32_t kSizes[] = {1, 1, 0, 2, 2, 2, 4, 2};
  return format < 8 ? kSizes[format] : 0;
}

FwDetectorBuffer fwDetectorFloatView(void* data, uint32_t height, uint32_t width) {
  FwDetectorBuffer view;
  view.data = data;
  view.height = height;
  view.width = width;
  view.rowBytes = 4 * width;
  view.pixelFormat = kFwDetectorFloat;
  return view;
}

FwDetectorBuffer fwDetectorMapNetOutput(const FwDetectorMetaBuffer& meta, uint32_t index,
                                        const FwDetectorNetOutputDesc& desc) {
  FwDetectorBuffer view;
  view.pixelFormat = desc.pixelFormat > 7 ? kFwDetectorFormatInvalid : desc.pixelFormat;
  view.height = desc.rows * desc.channels;
  view.width = desc.width;
  view.rowBytes = desc.width * fwDetectorElementSize(view.pixelFormat);
  view.scale = desc.scale;
  view.offset = desc.offset;
  // The index limit of 2 keeps the lookups below inside the two-entry `offsets` array, whatever
  // `count` says.
  if (meta.base == nullptr || index >= meta.count || index >= 2) {
    return view;
  }
  const uint64_t bytes = static_cast<uint64_t>(view.rowBytes) * view.height;
  // Testing the offset first keeps the subtraction from wrapping: with size 1000 and offset 600,
  // at most 400 bytes fit.
  if (meta.offsets[index] > meta.size || bytes > meta.size - meta.offsets[index]) {
    return view;
  }
  view.data = static_cast<uint8_t*>(meta.base) + meta.offsets[index];
  return view;
}

}  // namespace irisk
