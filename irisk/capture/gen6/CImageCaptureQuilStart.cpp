// How the capture filter brings a camera from configured to streaming and back: the sensor, the
// receiver and the raw DMA for a configuration, the stream's start alone or as a synchronised
// slave, the per-frame input modes, receiver-error recovery, the stop, and the binning and
// sideband-stream operations.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/drivers/board/isp_utilities.h"

namespace irisk {

namespace {

/// The raw DMA's format for each raw pixel format index; -1 where there is none.
constexpr int32_t kDmaFormatOfRaw[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};

}  // namespace

int32_t CImageCaptureQuil::DmaPixelFormatOf(uint32_t rawIndex) {
  return rawIndex < 16 ? kDmaFormatOfRaw[rawIndex] : -1;
}

int32_t CImageCaptureQuil::DmaPixelFormat() const {
  return DmaPixelFormatOf(static_cast<uint8_t>(formatWord_ >> format_word::kPixelFormatShift));
}

uint32_t CImageCaptureQuil::SensorPixelFormat() const {
  const sCImageSensorConfig* mode = SensorConfig();
  return mode != nullptr ? mode->pixelFormat : 0;
}

}  // namespace irisk
