// The engine agent: the back-end filter of an image flow through which warp jobs (input pin 0 of a
// channel) and general-process jobs (pin 1) reach the engine's worker filters, and which answers a
// small command set and the controller's 0x52xx properties. It does no hardware work itself: its
// task only forwards, counts and answers, so that it never waits for hardware.
//
// The command wrappers run on the caller's task and block until the agent's task has taken the
// command. The workers are made with the agent, each fed by a pipe per channel and delivering into
// the agent's first output of the channel: the warp agent runs picture-tile warps, the vision agent
// general-process jobs.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/io/CMultiFilter.h"

namespace vrm {
class CPipe;
}

namespace irisk {

class CIspEngineAgentBesWexa;
class CIspEngineAgentVisionWexa;
struct sCIspCmdChGeneralProcessCompressConfig;

enum eBackEndOutput : uint32_t;
enum eBankOpMode : uint32_t;

class CIspEngineAgent : public vrm::CMultiFilter {
 public:
  /// The command codes that the wrappers post.
  enum eCommand : int32_t {
    kCmdReset = 0,
    kCmdModeSet = 1,
    kCmdOTFOutputEnable = 2,
    kCmdRegSettingsLoad = 3,
    kCmdOutputSizeSet = 4,
    kCmdOutputFormatSet = 5,
    kCmdSubBlockEnable = 6,
    kCmdRegisterBankOpModeSet = 7,
    kCmdScalerCropSet = 8,
    kCmdReserved9 = 9,
    kCmdChromaSampleOffsetSet = 10,
    kCmdZoom1xCropSet = 11,
    kCmdPropertyWrite = 12,
    kCmdReserved13 = 13,
    kCmdVisAlgParamSet = 14,
    kCmdPicTileWarpProcess = 15,
    kCmdScalerSharpnessKnobSet = 16,
    kCmdScalerSharpnessKnobGet = 17,
    kCmdStripProcessingFrameCntGet = 18,
    kCmdStripProcessingCompressConfigSet = 19,
  };
  static constexpr uint32_t kNotHandled = 0xFFFFFFFF;
  static constexpr uint32_t kPendingRecordBytes = 240;
  static constexpr uint32_t kSharedBlockBytes = 128;
  static constexpr uint32_t kSharedBlockTag = 0x4D495343;

  CIspEngineAgent(const char* name, vrm::CObject* parent, int priority, uint64_t commandPool,
                  uint64_t channels);
  ~CIspEngineAgent() override;

  void Info() const override { vrm::CMultiFilter::Info(); }

  virtual int OutputSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint16_t stride,
                            eBackEndOutput output);
  virtual int RegisterBankOpModeSet(uint64_t channel, eBankOpMode mode);
  virtual int ScalerCropSet(uint64_t channel, const sBTRect* crop, eBackEndOutput output);
  virtual int ChromaSampleOffsetSet(uint64_t channel, uint8_t x, uint8_t y, eBackEndOutput output);
  virtual int Zoom1xCropSet(uint64_t channel, const sBTRect* crop, uint8_t flag);
  virtual int VisAlgParamSet(uint64_t channel, int32_t a, int32_t b, int32_t c, float d);
  virtual int ScalerSharpnessKnobSet(uint64_t channel, uint8_t knob);
  virtual int ScalerSharpnessKnobGet(uint64_t channel, uint8_t* knob);
  virtual int StripProcessingFrameCntGet(uint32_t* count);
  virtual int StripProcessingCompressConfigSet(
      const sCIspCmdChGeneralProcessCompressConfig* config);
  virtual void Reserved() {}
  /// Posts a property write (the controller's 0x52xx codes) and waits.
  int PropertyWrite(uint64_t channel, uint32_t code, uint32_t value);

 protected:
  /// Per-channel commands start with the channel and a byte set to 1.
  struct sChannelHead {
    uint64_t channel;
    uint8_t set;
    uint8_t reserved[7];
  };
  template <typename Arguments>
  struct sChannelCmd {
    sChannelHead head;
    Arguments arguments;
  };
  template <typename Arguments>
  int PostChannel(int32_t code, uint64_t channel, const Arguments& arguments) {
    const sChannelCmd<Arguments> command{{channel, 1, {}}, arguments};
    return CmdSend(code, command, vrm::kForever);
  }
  template <typename Arguments>
  int CallChannel(int32_t code, uint64_t channel, Arguments* arguments) {
    sChannelCmd<Arguments> command{{channel, 1, {}}, *arguments};
    const int result = CmdCall(code, &command);
    *arguments = command.arguments;
    return result;
  }

  uint64_t commandPoolSize_;
  vrm::CPool commandPool_;
  void* sharedBlock_ = nullptr;
};

class CIspEngineAgentWexa : public CIspEngineAgent {
 public:
  static constexpr uint64_t kStackSize = 16384;
  static constexpr uint32_t kPinWarp = 0;
  static constexpr uint32_t kPinGeneralProcess = 1;
  /// The controller's properties.
  static constexpr uint32_t kPropertyVisionDualBank = 0x5201;
  static constexpr uint32_t kPropertyStatistics = 0x5202;
  static constexpr uint32_t kPropertyReplay = 0x5203;

  /// The image flow passes its base priority + 2, 96 and 6.
  CIspEngineAgentWexa(const char* name, vrm::CObject* parent, int priority, uint64_t commandPool,
                      uint64_t channels);
  ~CIspEngineAgentWexa() override;

  void StatReset();
  void StatInfo() const;
  void SetVisionDualBank(bool on);
  uint32_t stripProcessingFrameCnt() const;
  CIspEngineAgentVisionWexa* VisionAgent() const { return visionAgent_; }
  CIspEngineAgentBesWexa* BesAgent() const { return besAgent_; }
  /// False when there is no warp agent to take it.
  bool CompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config);
  /// Runs one resolution-key pass from the host's files "operationbuf.bin", "actionbuf.bin" and
  /// "iobuf0.bin" to "iobuf2.bin", and writes every buffer back under "ref/".
  void DebugReplay();

  uint32_t RequestCount() const { return requestCount_; }
  /// What the command processor answered to the last command.
  uint32_t LastAnswer() const { return lastAnswer_; }
  uint64_t PendingType() const;

  static void CmdPropertyWrite(CIspEngineAgentWexa* agent, uint64_t type, uint64_t length,
                               const void* payload);

 protected:
  void Started() override;
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int CmdProcessorCommon(uint64_t type, uint64_t length, uint64_t room, void* arguments);
  int Consumers(uint64_t index, vrm::CPipe* pipe) override;

 private:
  using Handler = void (*)(CIspEngineAgentWexa* agent);
  struct sPendingCmd;

  static void CmdReset(CIspEngineAgentWexa* agent);
  static void CmdModeSet(CIspEngineAgentWexa* agent);
  static void CmdOTFOutputEnable(CIspEngineAgentWexa* agent);
  static void CmdRegSettingsLoad(CIspEngineAgentWexa* agent);
  static void CmdOutputSizeSet(CIspEngineAgentWexa* agent);
  static void CmdOutputFormatSet(CIspEngineAgentWexa* agent);
  static void CmdSubBlockEnable(CIspEngineAgentWexa* agent);
  static void CmdScalerCropSet(CIspEngineAgentWexa* agent);
  static void CmdChromaSampleOffsetSet(CIspEngineAgentWexa* agent);
  static void CmdZoom1xCropSet(CIspEngineAgentWexa* agent);
  static void CmdVisAlgParamSet(CIspEngineAgentWexa* agent);
  static void CmdPicTileWarpProcess(CIspEngineAgentWexa* agent);
  static void CmdScalerSharpnessKnobSet(CIspEngineAgentWexa* agent);
  static Handler HandlerOf(uint64_t type);
  void Forward(vrm::CPipe* pipe, vrm::CBuffer** buffers, uint64_t count, uint64_t length,
               const void* payload, bool warp);

  sPendingCmd* pending_ = nullptr;
  uint64_t channelCount_;
  uint32_t requestCount_ = 0;
  uint64_t firstRequestTime_ = 0;
  uint64_t lastRequestTime_ = 0;
  vrm::CHeapArray<vrm::CPipe*> besPipes_;
  CIspEngineAgentBesWexa* besAgent_ = nullptr;
  vrm::CHeapArray<vrm::CPipe*> visionPipes_;
  CIspEngineAgentVisionWexa* visionAgent_ = nullptr;
  uint8_t constructed_ = 0;
  vrm::Semaphore taskSemaphore_ = 0;
  uint32_t lastAnswer_ = 0;
};

}  // namespace irisk
