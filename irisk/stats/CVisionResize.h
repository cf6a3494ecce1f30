// The vision resize filter's settings and command front, alike for every chip: the crop of the raw
// frame that is scaled, the size and pixel format of the small image that comes out, the luma
// weights, the phase-detection processor's switch, the IR output and the radial gain table of the
// vHDR road. The chip's own class programs the hardware and runs the frames.
//
// Each command method posts to the filter's task and waits without limit; every command answers 0.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/frontend_types.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/io/CFilter.h"

namespace irisk {

class CVisionResize : public vrm::CFilter {
 public:
  static constexpr uint32_t kPropertyIROutput = 6656;
  static constexpr unsigned kRadialGains = 257;
  static constexpr uint32_t kMaxOutputFormat = 6;

  enum eCommand : int32_t {
    kCmdInputCropSet = 0,
    kCmdOutputSizeSet = 1,
    kCmdOutputFormatSet = 2,
    kCmdAltSubsampleSet = 3,  // no method sends it
    kCmdPDPEnable = 4,
    kCmdPropertyWrite = 5,
    kCmdPropertyRead = 6,  // no method sends it
    kCmdRadialGainInit = 7,
  };

  /// `identifier` is the creator's; nothing reads it.
  CVisionResize(const char* name, vrm::CObject* parent, int priority, uint32_t identifier,
                uint64_t channel, uint64_t inputs, uint64_t outputs, uint64_t pools);
  ~CVisionResize() override;

  int InputCropSet(const sBTRect* crop);
  /// A zero side is ignored: the ratios divide by it.
  int OutputSizeSet(uint16_t width, uint16_t height);
  /// A format above kMaxOutputFormat is ignored.
  int OutputFormatSet(eDMAPixelFormat format);
  int PDPEnable(bool enable);
  /// Property kPropertyIROutput switches the IR output; others are ignored.
  int PropertyWrite(uint64_t unused, uint32_t property, uint32_t value);
  /// Copies the scale and the 257 gains.
  int RadialGainInit(uint8_t scale, const uint16_t* gains);

  /// The filter's DMA information: none.
  virtual void* DMAInfo() { return nullptr; }

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

  uint32_t identifier_;
  uint64_t channel_;
  sBTRect crop_ = {0, 0, 216, 256};
  uint16_t outputWidth_ = 216;
  uint16_t outputHeight_ = 256;
  eDMAPixelFormat outputFormat_ = kDMAPixelFormatRaw14;  // format 3
  uint8_t lumaCoefficients_[3] = {4, 8, 4};
  uint8_t altSubsample_ = 1;
  uint8_t pdpEnable_ = 1;
  uint8_t irOutput_ = 0;
  uint8_t radialScale_ = 3;
  uint16_t radialGains_[kRadialGains];
  vrm::CPool queuePool_;
  vrm::CMsgQueue queue_;  // the frames that wait, each one buffer reference
};

}  // namespace irisk
