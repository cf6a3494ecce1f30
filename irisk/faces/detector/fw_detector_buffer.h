// The views that the detector post-processing library passes its data in: every network output,
// network input, map and weight table is a small record that points into memory the caller owns.
// The library never owns what a view shows, and allocates nothing after its start operations.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// Element formats of a view. Only the sizes are known for some of them.
enum FwDetectorBufferPixelFormatType : uint32_t {
  kFwDetectorSigned8 = 0,    // attention and landmark/occlusion outputs
  kFwDetectorUnsigned8 = 1,  // face-detection output
  kFwDetectorFormat2 = 2,
  kFwDetectorFormat3 = 3,
  kFwDetector14In16 = 4,
  kFwDetectorFormat5 = 5,
  kFwDetectorFloat = 6,  // every view the library makes itself
  kFwDetectorFormat7 = 7,
  kFwDetectorFormatInvalid = 8,
};

/// The bytes of one element of `format`; 0 for format 2 and for anything above 7.
uint32_t fwDetectorElementSize(uint32_t format);

/// A non-owning view of one two-dimensional array. A null `data` means the output is absent.
struct FwDetectorBuffer {
  void* data = nullptr;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t rowBytes = 0;
  uint32_t pixelFormat = 0;
  float scale = 1.0f;
  float offset = 0.0f;

  template <typename T>
  T* Row(uint32_t row) const {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(data) +
                                static_cast<uint64_t>(row) * rowBytes);
  }
};
ASSERT_OFFSET(FwDetectorBuffer, height, 8);
ASSERT_OFFSET(FwDetectorBuffer, offset, 28);
ASSERT_SIZE(FwDetectorBuffer, 32);

/// A view of `height` x `width` floats, packed rows, as the library makes its own.
FwDetectorBuffer fwDetectorFloatView(void* data, uint32_t height, uint32_t width);

/// The whole output memory of one network call.
struct FwDetectorMetaBuffer {
  void* base = nullptr;  // null: the network output is absent
  uint32_t size = 0;     // bytes available from `base`
  uint32_t offsets[2] = {};
  uint32_t count = 0;  // outputs present: 0, 1 or 2
};

/// The layout of one network output.
struct FwDetectorNetOutputDesc {
  uint32_t rows;  // per channel
  uint32_t width;
  uint32_t channels;
  uint32_t pixelFormat;
  float scale;
  float offset;
};
ASSERT_SIZE(FwDetectorNetOutputDesc, 24);

/// The view of output `index` of `meta` as `desc` lays it out: height rows x channels, rows of
/// width elements packed, format, scale and offset from the description (a format above 7
/// recorded as 8). Absent (null data) when the output is not present or does not lie wholly
/// inside the output memory.
FwDetectorBuffer fwDetectorMapNetOutput(const FwDetectorMetaBuffer& meta, uint32_t index,
                                        const FwDetectorNetOutputDesc& desc);

}  // namespace irisk
