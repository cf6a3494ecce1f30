// How a capture filter takes its frames, and the kinds of device that a camera's capture filter
// holds. The controller sets the first; discovery and the capture wrappers attach the second.
#pragma once

#include <cstdint>

namespace irisk {

/// The capture filter's streaming (capture) mode.
enum eStreamingMode : uint8_t {
  kStreamingNone = 0,       // metadata only
  kStreamingDma = 1,        // the raw frame goes to memory and is sent after frame done
  kStreamingOtf = 2,        // the frame flows on the fly into the front end
  kStreamingDmaOtf = 4,     // both
  kStreamingRawInput5 = 5,  // the raw-input modes of replay: no sensor capture
  kStreamingRawInput6 = 6,
  kStreamingSifDma = 7,  // through the sensor interface's DMA, without front-end statistics
};

/// The device slots of a capture filter.
enum eDeviceType : uint32_t {
  kDeviceI2CController = 0,
  kDeviceMipiReceiver = 1,
  kDeviceSensorInterface = 2,
  kDeviceSifDmaInput = 3,  // used by replay
  kDeviceRawDmaDestination = 4,
  kDeviceImageSensor = 5,
  kDeviceFocusActuator = 6,
  kDeviceStrobe = 7,
  kDeviceLpdpReceiver = 8,
  kDeviceThumbnailDma = 9,
};

inline constexpr unsigned kDeviceTypes = 10;

}  // namespace irisk
