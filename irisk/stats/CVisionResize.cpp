// The vision resize filter's settings and its commands.

#include "irisk/stats/CVisionResize.h"

#include <algorithm>

#include "vrm/io/vrmMsg.h"

namespace irisk {
namespace {

// Packs each setting into a small record and hands it to CmdCall under a command number;
// CmdProcessor checks the record and stores it in the members. The setters check no values
// themselves, and a refused value still returns 0 from CmdProcessor, so it shows only as an
// unchanged setting.
constexpr int kQueueDepth = 4;
constexpr uint16_t kUnityGain = 4096;

// The records that the commands carry.
struct sOutputSize {
  uint16_t width;
  uint16_t height;
};
struct sFormat {
  uint32_t format;
};
struct sFlag {
  uint8_t value;
};
// The leading 64-bit field puts property at offset 8, while sPropertyRead has it at 0, so the two
// records are not interchangeable.
struct sPropertyWrite {
  uint64_t unused;
  uint32_t property;
  uint32_t value;
};
struct sPropertyRead {
  uint32_t property;
  uint32_t value;
};
// Carries only the address of the gains: the array must hold kRadialGains entries and stay valid
// until the command has been handled.
struct sRadialGains {
  uint8_t scale;
  const uint16_t* gains;
};

// Checks nothing itself, so each use follows a fits() test for the same record.
template <typename Record>
const Record& As(const void* arguments) {
  return *static_cast<const Record*>(arguments);
}

}  // namespace

// queue_ takes the address of queuePool_, so the pool has to stay declared before the queue in the
// class.
CVisionResize::CVisionResize(const char* name, vrm::CObject* parent, int priority,
                             uint32_t identifier, uint64_t channel, uint64_t inputs,
                             uint64_t outputs, uint64_t pools)
    : CFilter(name, parent, priority, inputs, outputs, pools),
      identifier_(identifier),
      channel_(channel),
      queuePool_(kQueueDepth, vrm::CMsgQueue::EntrySize(vrm::vrmMsg::kMaxPayload), 8),
      queue_(&queuePool_, this, kQueueDepth) {
  // The table has no default initialiser; this gives it defined values before the first
  // RadialGainInit.
  std::fill_n(radialGains_, kRadialGains, kUnityGain);
}

CVisionResize::~CVisionResize() = default;

int CVisionResize::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  // Every command answers 0, whatever it finds; one too short for its record does nothing.
  const auto fits = [&](size_t bytes) { return arguments != nullptr && length >= bytes; };
  // Only the low 32 bits of the type choose the command.
  switch (static_cast<int32_t>(type)) {
    case kCmdInputCropSet:
      if (fits(sizeof(sBTRect))) {
        crop_ = As<sBTRect>(arguments);
      }
      break;
    case kCmdOutputSizeSet:
      // Both sides are tested before either is stored, so 0 x 256 leaves the old width and height
      // in place together.
      if (fits(sizeof(sOutputSize)) && As<sOutputSize>(arguments).width != 0 &&
          As<sOutputSize>(arguments).height != 0) {
        outputWidth_ = As<sOutputSize>(arguments).width;
        outputHeight_ = As<sOutputSize>(arguments).height;
      }
      break;
    case kCmdOutputFormatSet:
      if (fits(sizeof(sFormat)) && As<sFormat>(arguments).format <= kMaxOutputFormat) {
        outputFormat_ = static_cast<eDMAPixelFormat>(As<sFormat>(arguments).format);
      }
      break;
    case kCmdAltSubsampleSet:
      if (fits(sizeof(sFlag))) {
        altSubsample_ = As<sFlag>(arguments).value;
      }
      break;
    case kCmdPDPEnable:
      if (fits(sizeof(sFlag))) {
        pdpEnable_ = As<sFlag>(arguments).value;
      }
      break;
    case kCmdPropertyWrite:
      if (fits(sizeof(sPropertyWrite)) &&
          As<sPropertyWrite>(arguments).property == kPropertyIROutput) {
        // Compared rather than narrowed: a value of 256 gives 1, where a cast to uint8_t would
        // give 0.
        irOutput_ = As<sPropertyWrite>(arguments).value != 0 ? 1 : 0;
      }
      break;
    case kCmdPropertyRead:
      // The reply overwrites the request's own record, so both length and room must cover it. For
      // another property the value field comes back untouched.
      if (fits(sizeof(sPropertyRead)) && room >= sizeof(sPropertyRead) &&
          As<sPropertyRead>(arguments).property == kPropertyIROutput) {
        static_cast<sPropertyRead*>(arguments)->value = irOutput_;
      }
      break;
    case kCmdRadialGainInit:
      // A null table drops the new scale as well, so scale and gains change together.
      if (fits(sizeof(sRadialGains)) && As<sRadialGains>(arguments).gains != nullptr) {
        radialScale_ = As<sRadialGains>(arguments).scale;
        std::copy_n(As<sRadialGains>(arguments).gains, kRadialGains, radialGains_);
      }
      break;
    default:
      break;
  }
  return 0;
}

int CVisionResize::InputCropSet(const sBTRect* crop) {
  // A null crop sends a copy of the stored one, so the command still carries a full record.
  sBTRect record = crop != nullptr ? *crop : crop_;
  return CmdCall(kCmdInputCropSet, &record);
}

int CVisionResize::OutputSizeSet(uint16_t width, uint16_t height) {
  sOutputSize record{width, height};
  return CmdCall(kCmdOutputSizeSet, &record);
}

int CVisionResize::OutputFormatSet(eDMAPixelFormat format) {
  sFormat record{format};
  return CmdCall(kCmdOutputFormatSet, &record);
}

int CVisionResize::PDPEnable(bool enable) {
  sFlag record{static_cast<uint8_t>(enable ? 1 : 0)};
  return CmdCall(kCmdPDPEnable, &record);
}

int CVisionResize::PropertyWrite(uint64_t unused, uint32_t property, uint32_t value) {
  sPropertyWrite record{unused, property, value};
  return CmdCall(kCmdPropertyWrite, &record);
}

int CVisionResize::RadialGainInit(uint8_t scale, const uint16_t* gains) {
  sRadialGains record{scale, gains};
  return CmdCall(kCmdRadialGainInit, &record);
}

}  // namespace irisk
