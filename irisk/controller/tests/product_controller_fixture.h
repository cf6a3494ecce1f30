// A product controller on the real framework: the generation-neutral layer with the generation's
// operations answered by the test, an image flow that records what it is asked, a capture filter
// that answers from records the test sets, and the host's end of the buffer channels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/tests/plain_product.h"
#include "irisk/flow/CImageFlow.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CHostEnd.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {

inline constexpr int kPriority = 40;

/// Sets the board number that the host would have given at boot.
struct CBoard : vrm::CEnvironment {
  static void Set(uint32_t board) { vrm::CEnvironment::instance->*(&CBoard::platformId_) = board; }
};

/// The ISP's identity register over the rig's bus: a generation-12 chip (generation field 11).
class CChipIdentityBus : public base::port::Bus {
 public:
  static constexpr uint64_t kIdentity = 0x2'2B80'0000;

  CChipIdentityBus() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CChipIdentityBus() { base::port::AttachBus(&next_); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    return address == kIdentity ? uint64_t{11} << 16 : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    next_.Store(address, bytes, value);
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  base::port::Bus& next_;
};

/// An image flow that records its calls, one line each.
class CProbeFlow : public CImageFlow {
 public:
  CProbeFlow() : CImageFlow("Flow", nullptr, kPriority, nullptr, kMaxChannels) {}

  using CImageFlow::chDescr;

  std::vector<std::string> calls;
  std::map<uint32_t, vrm::CBufferPool*> pools;  // by channel x 32 + kind, as bound
  std::map<std::pair<uint32_t, uint32_t>, vrm::CPipe*> inputs;
  uint32_t fdBytes = 1000;
  int fdResult = 0;
  int mbnrResult = 0;  // what the noise reduction's buffer request answers
  vrm::CBufferPool* motionPool = nullptr;
  vrm::CPipe* motionPipe = nullptr;
  CICBase* capture = nullptr;   // every channel's capture filter
  CAEBase* exposure = nullptr;  // every channel's filters of these kinds
  CAFBase* focus = nullptr;
  CAWBBase* whiteBalance = nullptr;
  CToneCurve* toneCurve = nullptr;
  CLTM* ltm = nullptr;
  CFEStat* statistics = nullptr;
  // What the flow hands out in place of `statistics`; none by default.
  CAlgoControlFEStat* statisticsAdapter = nullptr;
  CAlgoControlBayerProc* bayerProc = nullptr;  // the algorithm control's processing blocks
  CAlgoControlNoiClrProc* noiClrProc = nullptr;
  CAlgoControlBESProc* besProc = nullptr;
  CVioProcWexa* vio = nullptr;               // the back end's visual-inertial filter
  CPDEProc* pde = nullptr;                   // the back end's depth filter
  CBlurM* blur = nullptr;                    // channel 0's blur-metric filter
  FOD* fod = nullptr;                        // and its finger-occlusion detector
  CKeypointWexa* keypoint = nullptr;         // and its keypoint loop
  CAICamProcRerove2* zaZud = nullptr;        // and its scene detector
  CIspEngineAgentWexa* userAgent = nullptr;  // the back end's engine agent
  vrm::CFilter* depthHist = nullptr;         // every channel's depth histogram
  uint32_t sensorWord = 0;

  int Start() override { return Note("Start"); }
  int Stop() override { return Note("Stop"); }
  int Setup() override { return Note("Setup"); }
  int SetupAE() override { return Note("SetupAE"); }
  int SetupAWB() override { return Note("SetupAWB"); }
  int TearDown() override { return Note("TearDown"); }
  bool GetSensorInfo(uint32_t c) override { return Note("GetSensorInfo", c) == 0; }
  int SetupHardware(uint32_t c) override { return Note("SetupHardware", c); }
  int ChannelStart(uint32_t c, eStreamingMode m) override { return Note("ChannelStart", c, m); }
  int ChannelStop(uint32_t c) override { return Note("ChannelStop", c); }
  int StatAlgoControlReset(uint32_t c) override { return Note("StatAlgoControlReset", c); }
  int ImageCaptureLocalRawOutDisable(uint32_t c) override { return Note("LocalRawOff", c); }
  int Init(uint32_t c) override { return Note("Init", c); }
  int DeInit(uint32_t c) override { return Note("DeInit", c); }
  int WaitHardware(uint32_t c) override { return Note("WaitHardware", c); }
  int TeardownHardware(uint32_t c) override { return Note("TeardownHardware", c); }
  int ChannelSetup(uint32_t c, int32_t n) override { return Note("ChannelSetup", c, n); }
  int ChannelTearDown(uint32_t c) override { return Note("ChannelTearDown", c); }
  int BindICMotionCapture(uint32_t c) override { return Note("BindICMotionCapture", c); }
  int CreateProcessBackEnd() override { return Note("CreateProcessBackEnd"); }
  int DeleteProcessBackEnd() override { return Note("DeleteProcessBackEnd"); }
  int StreamingModeSet(uint32_t c, eImageFlowStreamingMode m, bool partner, bool f) override {
    return Note("StreamingModeSet", c, m, partner, f);
  }
  int MakeFlowConnection(uint32_t c, eImageFlowConnectionType t, bool f, bool s) override {
    return Note("MakeFlowConnection", c, t, f, s);
  }
  int RestoreDefautFlowConnection(uint32_t c, eImageFlowConnectionType t) override {
    return Note("RestoreFlowConnection", c, t);
  }
  int StatAlgoControlEnable(uint32_t c, bool f) override {
    return Note("StatAlgoControlEnable", c, f);
  }
  int RequestAuxsclPYRBuffers(uint32_t c, uint32_t w, uint32_t h, bool second, uint32_t levels,
                              uint32_t format, bool still) override {
    return Note("PYR", c, w, h, second, levels, format, still);
  }
  int RequestClrBeTileBuffers(uint32_t c, uint32_t w, uint32_t h, uint32_t offset,
                              uint32_t format) override {
    return Note("Tiles", c, w, h, offset, format);
  }
  uint32_t SensorWordGet(uint32_t) const override { return sensorWord; }
  CICBase* ICGet(uint32_t) const override { return capture; }
  CMotionCaptureBase* MotionCaptureGet() const override { return nullptr; }
  CLensController* LensControllerGet() const override { return nullptr; }
  CAEBase* AEGet(uint32_t) const override { return exposure; }
  CAFBase* AFGet(uint32_t) const override { return focus; }
  CAWBBase* AWBGet(uint32_t) const override { return whiteBalance; }
  CLSC* LSCGet(uint32_t) const override { return nullptr; }
  vrm::CFilter* DepthHistProcGet(uint32_t) const override { return depthHist; }
  CLTM* LTMGet(uint32_t) const override { return ltm; }
  CToneCurve* ToneCurveGet(uint32_t) const override { return toneCurve; }
  CDPCOrvak* DpcGet(uint32_t) const override { return nullptr; }
  CFEStat* FEStatGet(uint32_t) const override { return statistics; }
  CAlgoControlFEStat* AlgoFEStatGet(uint32_t) const override { return statisticsAdapter; }
  CVisionResize* VisionResizeGet(uint32_t) const override { return nullptr; }
  CSyncSink* SinkGet() const override { return nullptr; }
  CPDAF* PDAFGet() const override { return nullptr; }
  CTimeMachine* TimeMachineGet() const override { return nullptr; }
  CAlgoControl* AlgoCtrlGet() const override { return nullptr; }
  CFlowBase* VideoFlowGet() const override { return nullptr; }
  CFlowBase* StillFlowGet() const override { return nullptr; }
  CAlgoControlBayerProc* AlgoBayerProcGet() const override { return bayerProc; }
  CAlgoControlNoiClrProc* AlgoNoiClrProcGet() const override { return noiClrProc; }
  CAlgoControlBESProc* AlgoBESProcGet() const override { return besProc; }
  CIspEngineAgentWexa* UserAgentGet() const override { return userAgent; }
  vrm::CFilter* AuxFilterGet() const override { return nullptr; }
  int BindFEStatPrimary(uint32_t c) override { return Note("BindFEStatPrimary", c); }
  int DualStatBindingReset(uint32_t c) override { return Note("DualStatBindingReset", c); }
  int BindFEStatSecondary(uint32_t c, bool on, bool af) override {
    return Note("BindFEStatSecondary", c, on, af);
  }
  int ImageCaptureNonImageEnable(uint32_t c) override { return Note("NonImageOn", c); }
  int ImageCaptureNonImageDisable(uint32_t c) override { return Note("NonImageOff", c); }
  int StatsBufferMalloc(uint32_t c) override { return Note("StatsBufferMalloc", c); }
  int GeneralProcessStart(uint32_t c) override { return Note("GeneralProcessStart", c); }
  int GeneralProcessStop(uint32_t c) override { return Note("GeneralProcessStop", c); }
  CFDDcnProcWexa* FDDcnGet() const override { return nullptr; }
  CDcnAttnWexa* ADDcnGet() const override { return nullptr; }
  CAICamProcRerove2* ZAZudGet() const override { return zaZud; }
  CVioProcWexa* VioGet() const override { return vio; }
  CPDEProc* PDEGet() const override { return pde; }
  FOD* FODGet() const override { return fod; }
  CBlurM* BlurMGet(uint32_t c) const override { return c == 0 ? blur : nullptr; }
  CKeypointWexa* KeypointGet() const override { return keypoint; }
  CNccProcWexa* NccGet() const override { return nullptr; }
  int Bind(uint32_t c) override { return Note("Bind", c); }
  int Unbind(uint32_t c) override { return Note("Unbind", c); }
  int BindSink(uint32_t c) override { return Note("BindSink", c); }
  int UnbindSink(uint32_t c) override { return Note("UnbindSink", c); }
  int ConfigJolvek(int on, uint32_t word) override {
    return Note("Jolvek", static_cast<uint32_t>(on), word);
  }
  int BindVFlowOutputVio(uint32_t c) override { return Note("BindVio", c); }
  int UnbindVFlowOutputVio(uint32_t c) override { return Note("UnbindVio", c); }
  int BindDynamicBufferPool(uint32_t c, CImageFlowDynamicPooID id,
                            vrm::CBufferPool* pool) override {
    pools[c * kPoolIdStride + id] = pool;
    return 0;
  }
  int BindInput(uint32_t c, eCImageFlowInput input, vrm::CPipe* pipe) override {
    inputs[{c, input}] = pipe;
    return 0;
  }
  void BindNotificationChannel(uint32_t c, vrm::CPipe*) override { Note("Notification", c); }
  uint32_t FDBufferOutputSize() const override { return fdBytes; }
  int FDEnable(uint32_t c, uint32_t k) override { return Note("FDEnable", c, k), fdResult; }
  int FDDisable(uint32_t c, uint32_t k) override { return Note("FDDisable", c, k), fdResult; }
  int FDStart(uint32_t c, uint32_t k) override { return Note("FDStart", c, k), fdResult; }
  int FDStop(uint32_t c, uint32_t k) override { return Note("FDStop", c, k), fdResult; }
  int ImageCaptureLocalRawOutEnable(uint32_t c, uint32_t line, uint32_t w, uint32_t lines,
                                    uint32_t count, bool packed, bool master,
                                    bool second) override {
    return Note("LocalRaw", c, line, w, lines, count, packed, master, second);
  }
  int LocalRawPoolSelect(uint32_t c, eLocalRawPool pool) override {
    return Note("RawPool", c, pool);
  }
  int ThumbnailBufCountSet(uint32_t c, uint64_t n) override {
    return Note("Thumbnails", c, static_cast<uint32_t>(n));
  }
  int EnableCommonHRBuffer(uint32_t c, bool on) override { return Note("CommonHR", c, on); }
  int AllocateBufForSplitPD(uint32_t c, uint32_t, uint32_t, uint32_t) override {
    return Note("SplitPD", c);
  }
  int AllocateBufForSifr(uint32_t c, uint32_t, uint32_t) override { return Note("Sifr", c); }
  int AllocateBufForIR() override { return Note("IR"); }
  int RequestMBNRBuffers(uint32_t c, uint32_t w, uint32_t h) override {
    return Note("MBNR", c, w, h), mbnrResult;
  }
  int RequestVHDRRegistrationBuffers(uint32_t c, uint32_t w, uint32_t h) override {
    return Note("VHDR", c, w, h);
  }
  int AllocatePDEBuffers() override { return Note("PDE"); }
  uint32_t GetDepthMetaDataBufferSize(uint32_t) const override { return 1484; }
  void MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe) override {
    *pool = motionPool;
    *pipe = motionPipe;
  }

 private:
  template <typename... Numbers>
  int Note(const char* what, Numbers... numbers) {
    std::string line = what;
    ((line += " " + std::to_string(static_cast<uint64_t>(numbers))), ...);
    calls.push_back(line);
    return 0;
  }
};

/// One command that the probe capture filter ran.
struct sCaptureCall {
  uint64_t type;
  uint64_t channel;
  std::vector<uint8_t> record;  // the command's record, whole
};

/// A capture filter whose task answers from the records below and records every command.
class CProbeCapture : public CICBase {
 public:
  explicit CProbeCapture(uint64_t channels)
      : CICBase("ProbeIC", nullptr, kPriority + 2, 0, channels, 0) {
    Spawn(8192);
  }
  void Run() override {}

  sCICHwInfo hw{};
  sCICConfigurationGet configuration{};
  uint64_t metaDataSize = 10816;
  sBTRect windowRect{};  // what the last processing-window size pointed to
  sRectSize windowSize{};
  std::vector<sCaptureCall> calls;

  /// The records of the commands of one code.
  template <typename Command>
  std::vector<typename Command::Arguments> Of() const {
    std::vector<typename Command::Arguments> found;
    for (const sCaptureCall& call : calls) {
      if (call.type == static_cast<uint64_t>(Command::code)) {
        found.push_back(ArgumentsOf<Command>(const_cast<uint8_t*>(call.record.data())));
      }
    }
    return found;
  }
  std::vector<uint64_t> Types() const {
    std::vector<uint64_t> types;
    for (const sCaptureCall& call : calls) {
      types.push_back(call.type);
    }
    return types;
  }

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    const auto* bytes = static_cast<const uint8_t*>(arguments);
    uint64_t channel = 0;
    std::memcpy(&channel, bytes, sizeof channel);
    calls.push_back({type, channel, {bytes, bytes + length}});
    switch (type) {
      case ic_cmd::HwInfoGet::code:
        *ArgumentsOf<ic_cmd::HwInfoGet>(arguments).info = hw;
        break;
      case ic_cmd::ConfigurationGet::code:
        *ArgumentsOf<ic_cmd::ConfigurationGet>(arguments).configuration = configuration;
        break;
      case ic_cmd::MetaDataSizeGet::code:
        *ArgumentsOf<ic_cmd::MetaDataSizeGet>(arguments).value = metaDataSize;
        break;
      case ic_cmd::ProcWindowSizeSet::code: {
        const auto& args = ArgumentsOf<ic_cmd::ProcWindowSizeSet>(arguments);
        windowRect = args.rect != nullptr ? *args.rect : sBTRect{};
        windowSize = args.size != nullptr ? *args.size : sRectSize{};
        break;
      }
      default:
        break;
    }
    (void)room;
    return 0;
  }
};

/// The plain product controller, which records what ChannelCommand is given and answers by id.
class CProbeController : public CPlainProduct {
 public:
  using CPlainProduct::CPlainProduct;

  using CDSControllerBase::activeChMask;
  using CDSControllerBase::algoControl;
  using CDSControllerBase::bMultiCamSyncActive;
  using CDSControllerBase::fdDriver;
  using CDSControllerBase::pdaf;
  using CDSControllerBase::syncGroupMask;
  using CDSControllerBase::syncGroupOfChannel;
  using CDSControllerBase::timeMachine;

  /// What ChannelCommand was given, and its answers by command id.
  std::vector<std::pair<uint32_t, uint32_t>> commands;  // id, channel word
  std::map<uint32_t, int> commandResults;
  bool sensorsPresent = true;  // what every stream's sensor query answers
  int startResult = 0;         // what the controller's start answers

  int ChannelCommand(sCIspCmdHeader* message, uint32_t, uint32_t*, uint32_t*, bool) override {
    const auto* channel = reinterpret_cast<const sCIspCmdChHeader*>(message);
    commands.emplace_back(message->id, channel->channel);
    const auto result = commandResults.find(message->id);
    return result != commandResults.end() ? result->second : 0;
  }
  bool GetSensorInfo(uint32_t) override { return sensorsPresent; }
  int Start() override { return startResult; }
};

inline vrm::CChannelManager* Manager(const char* name) {
  return vrm::CEnvironment::instance->ChannelManagerGet(name);
}
inline uint64_t Index(const char* name) {
  return vrm::CEnvironment::instance->ChannelIndexGet(name);
}

/// The controller over the rig, with its pool manager and the host's two buffer channels.
class ProductController : public ::testing::Test {
 protected:
  static constexpr uint64_t kChannels = 6;

  ProductController() {
    controller.CommonInitialization();
    controller.imageFlow = &flow;
    vrm::CNativeRig::LogTake();
  }
  ~ProductController() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      sDSCChannelInfo* info = controller.ChannelInfoGet(c);
      if (info->pipeReprocess != nullptr) {
        controller.ChannelTearDownBase(info);
      }
      info->icFilter = nullptr;
    }
    controller.imageFlow = nullptr;
  }

  sDSCChannelInfo* Info(uint32_t channel) { return controller.ChannelInfoGet(channel); }

  vrm::CNativeRig rig{{.channels = true}};
  CChipIdentityBus chip;
  vrm::CHostEnd h2t{"BUF_H2T"};
  vrm::CHostEnd t2h{"BUF_T2H"};
  vrm::CBufferPoolDynamicManagerSynch manager{"PoolMan",
                                              nullptr,
                                              kPriority - 16,
                                              Manager("BUF_H2T"),
                                              Index("BUF_H2T"),
                                              Manager("BUF_T2H"),
                                              Index("BUF_T2H"),
                                              kPoolKinds* kChannels,
                                              false};
  CProbeFlow flow;
  CProbeController controller{&manager, kChannels};
};

}  // namespace irisk::testing
