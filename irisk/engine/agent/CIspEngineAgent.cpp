// The agent's base: its command pool, its shared block, and the wrappers that post its commands.

#include "irisk/engine/agent/CIspEngineAgent.h"

#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// One input and one output port per channel; two input pins, three output pins, one pool.
constexpr uint64_t kPorts = 1;
constexpr uint64_t kInputPins = 2;
constexpr uint64_t kOutputPins = 3;
constexpr uint64_t kPools = 1;
constexpr uint64_t kRecordAlignment = 8;

// The argument records spell out their padding as members, so the wrappers' initialisers zero
// those bytes too and the posted command carries no indeterminate ones.
struct sOutputSize {
  uint16_t width, height, stride, reserved;
  uint32_t output, padding;
};
struct sWord {
  uint32_t value, padding;
};
struct sCrop {
  sBTRect rect;
  uint32_t output, padding;
};
struct sChromaOffset {
  uint8_t x, y, reserved[2];
  uint32_t output;
};
struct sZoomCrop {
  sBTRect rect;
  uint8_t flag, reserved[7];
};
struct sProperty {
  uint32_t code, value;
};
struct sVisionParameters {
  int32_t a, b, c;
  float d;
};
struct sKnob {
  uint8_t knob, reserved[7];
};
// The 16 is sizeof(sChannelHead): the 8-byte channel, the set byte and 7 reserved bytes. An
// output-size command is thus 16 + 16 = 32 bytes and a crop command 16 + 24 = 40. A change to the
// size of one of these four records stops the build here.
static_assert(sizeof(sOutputSize) + 16 == 0x24 - 4 && sizeof(sCrop) + 16 == 0x2C - 4);
static_assert(sizeof(sChromaOffset) + 16 == 0x1C - 4 && sizeof(sVisionParameters) + 16 == 0x24 - 4);

}  // namespace

// The pool holds `commandPool` records of 240 bytes, already a multiple of the alignment of 8: 96
// records take 96 * 240 = 23040 bytes.
CIspEngineAgent::CIspEngineAgent(const char* name, vrm::CObject* parent, int priority,
                                 uint64_t commandPool, uint64_t channels)
    : vrm::CMultiFilter(name, parent, priority, channels, channels, kPorts, kPorts, kInputPins,
                        kOutputPins, kPools),
      commandPoolSize_(commandPool),
      commandPool_(static_cast<int>(commandPool), kPendingRecordBytes, kRecordAlignment) {
  // Without shared memory the block stays null, and the destructor then has nothing to free.
  if (vrm::CSharedMemory::instance != nullptr) {
    sharedBlock_ = vrm::CSharedMemory::instance->Malloc(kSharedBlockBytes, kSharedBlockTag, this);
  }
}

CIspEngineAgent::~CIspEngineAgent() {
  // The block goes back through the global instance, so the shared memory has to outlive an agent
  // that got a block.
  if (sharedBlock_ != nullptr) {
    vrm::CSharedMemory::instance->Free(sharedBlock_, 0);
  }
}

int CIspEngineAgent::OutputSizeSet(uint64_t channel, uint16_t width, uint16_t height,
                                   uint16_t stride, eBackEndOutput output) {
  return PostChannel(kCmdOutputSizeSet, channel, sOutputSize{width, height, stride, 0, output, 0});
}

int CIspEngineAgent::RegisterBankOpModeSet(uint64_t channel, eBankOpMode mode) {
  return PostChannel(kCmdRegisterBankOpModeSet, channel, sWord{mode, 0});
}

int CIspEngineAgent::ScalerCropSet(uint64_t channel, const sBTRect* crop, eBackEndOutput output) {
  // The rectangle is copied into the record before posting, so `crop` must not be null but is not
  // needed after the call.
  return PostChannel(kCmdScalerCropSet, channel, sCrop{*crop, output, 0});
}

int CIspEngineAgent::ChromaSampleOffsetSet(uint64_t channel, uint8_t x, uint8_t y,
                                           eBackEndOutput output) {
  return PostChannel(kCmdChromaSampleOffsetSet, channel, sChromaOffset{x, y, {}, output});
}

int CIspEngineAgent::Zoom1xCropSet(uint64_t channel, const sBTRect* crop, uint8_t flag) {
  return PostChannel(kCmdZoom1xCropSet, channel, sZoomCrop{*crop, flag, {}});
}

int CIspEngineAgent::VisAlgParamSet(uint64_t channel, int32_t a, int32_t b, int32_t c, float d) {
  return PostChannel(kCmdVisAlgParamSet, channel, sVisionParameters{a, b, c, d});
}

int CIspEngineAgent::ScalerSharpnessKnobSet(uint64_t channel, uint8_t knob) {
  return PostChannel(kCmdScalerSharpnessKnobSet, channel, sKnob{knob, {}});
}

int CIspEngineAgent::ScalerSharpnessKnobGet(uint64_t channel, uint8_t* knob) {
  sKnob reply{};
  // CallChannel wraps the zeroed reply in a command and copies the arguments back after CmdCall,
  // which is how the answer reaches `reply`.
  const int result = CallChannel(kCmdScalerSharpnessKnobGet, channel, &reply);
  *knob = reply.knob;
  return result;
}

int CIspEngineAgent::StripProcessingFrameCntGet(uint32_t* count) {
  // This command names no channel, so the record has no sChannelHead: the set byte comes first and
  // the count at offset 4 is filled in place.
  struct {
    uint8_t set, reserved[3];
    uint32_t count;
  } command{1, {}, 0};
  const int result = CmdCall(kCmdStripProcessingFrameCntGet, &command);
  *count = command.count;
  return result;
}

int CIspEngineAgent::StripProcessingCompressConfigSet(
    const sCIspCmdChGeneralProcessCompressConfig* config) {
  // The record is the 8-byte address itself, not the configuration behind it, so `config` has to
  // stay valid until the agent's task has handled the command.
  const uint64_t record = reinterpret_cast<uint64_t>(config);
  return CmdSend(kCmdStripProcessingCompressConfigSet, record, vrm::kForever);
}

int CIspEngineAgent::PropertyWrite(uint64_t channel, uint32_t code, uint32_t value) {
  return PostChannel(kCmdPropertyWrite, channel, sProperty{code, value});
}

}  // namespace irisk
