// The generation-12 image flow's graph, made natively beside the whole generation-12 controller:
// which pin of which filter writes and which reads every pipe of a channel, where every pool goes,
// that every bind is taken, and that set-up and teardown give back what they took.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/blur/CBlurM.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "irisk/controller/tests/product_registers.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/board/tests/quiet_power_supply.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/geometry/vision/CVioProcWexa.h"
#include "irisk/keypoint/CKeypoint.h"
#include "irisk/occlusion/FOD.h"
#include "irisk/stats/CFEStatWexa.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using Target = CImageFlow::eBindTarget;
using testing::kPriority;

constexpr uint64_t kChannels = 6;
constexpr int32_t kDepth = 4;
enum class eKind { kInput, kOutput, kPool };

/// What a probe filter was bound to, pin by pin, in its own numbering.
struct sPins {
  std::map<uint64_t, const void*> inputs, outputs, pools;
  std::map<uint64_t, const void*>& Of(eKind kind) {
    return kind == eKind::kInput ? inputs : kind == eKind::kOutput ? outputs : pools;
  }
  static void Keep(std::map<uint64_t, const void*>& pins, uint64_t index, const void* object) {
    if (object != nullptr) {
      pins[index] = object;
    } else {
      pins.erase(index);
    }
  }
};

/// A multi-channel filter of channel 0 with `groups` input groups of `inputs`, and one output group
/// of 18 and 28 pools: room for every pin that the flow binds.
class CProbeMulti : public vrm::CMultiFilter {
 public:
  CProbeMulti(const char* name, uint64_t groups, uint64_t inputs)
      : CMultiFilter(name, nullptr, kPriority + 1, 1, 1, groups, 1, inputs, 18, 28) {
    Spawn(16384);
  }
  ~CProbeMulti() override { CmdTaskDie(); }

  uint64_t Flat(eKind kind, uint64_t channel, uint64_t group, uint64_t pin) const {
    return kind == eKind::kInput    ? PinIndexGet(channel, group, pin)
           : kind == eKind::kOutput ? OutputIndexGet(channel, group, pin)
                                    : PoolIndexGet(channel, group, pin);
  }
  sPins pins;

 protected:
  int Sources(uint64_t i, vrm::CPipe* p) override {
    sPins::Keep(pins.inputs, i, p);
    return CMultiFilter::Sources(i, p);
  }
  int Consumers(uint64_t i, vrm::CPipe* p) override {
    sPins::Keep(pins.outputs, i, p);
    return CMultiFilter::Consumers(i, p);
  }
  int BufferPool(uint64_t i, vrm::CBufferPool* p) override {
    sPins::Keep(pins.pools, i, p);
    return CMultiFilter::BufferPool(i, p);
  }
};

/// A single-channel filter: 8 inputs, outputs and pools.
class CProbeSingle : public vrm::CFilter {
 public:
  explicit CProbeSingle(const char* name) : CFilter(name, nullptr, kPriority + 1, 8, 8, 8) {
    Spawn(16384);
  }
  ~CProbeSingle() override { CmdTaskDie(); }
  sPins pins;

 protected:
  int Sources(uint64_t i, vrm::CPipe* p) override {
    sPins::Keep(pins.inputs, i, p);
    return CFilter::Sources(i, p);
  }
  int Consumers(uint64_t i, vrm::CPipe* p) override {
    sPins::Keep(pins.outputs, i, p);
    return CFilter::Consumers(i, p);
  }
  int BufferPool(uint64_t i, vrm::CBufferPool* p) override {
    sPins::Keep(pins.pools, i, p);
    return CFilter::BufferPool(i, p);
  }
};

/// A capture filter of channel 0 with its 12 inputs, 14 outputs and 13 pools; its hardware
/// information is `hw`.
class CProbeCapture : public CICBase {
 public:
  CProbeCapture() : CICBase("ProbeIC", nullptr, kPriority + 2, 0, 1, 12) { Spawn(16384); }
  ~CProbeCapture() override { CmdTaskDie(); }
  void Run() override {}
  uint64_t Flat(eKind kind, uint64_t channel, uint64_t group, uint64_t pin) const {
    return kind == eKind::kInput    ? PinIndexGet(channel, group, pin)
           : kind == eKind::kOutput ? OutputIndexGet(channel, group, pin)
                                    : PoolIndexGet(channel, group, pin);
  }
  sCICHwInfo hw{};
  sPins pins;

 protected:
  int CmdProcessor(uint64_t type, uint64_t, uint64_t, void* arguments) override {
    if (type == ic_cmd::HwInfoGet::code) {
      *ArgumentsOf<ic_cmd::HwInfoGet>(arguments).info = hw;
    }
    return 0;
  }
  int Sources(uint64_t i, vrm::CPipe* p) override {
    sPins::Keep(pins.inputs, i, p);
    return CICBase::Sources(i, p);
  }
  int Consumers(uint64_t i, vrm::CPipe* p) override {
    sPins::Keep(pins.outputs, i, p);
    return CICBase::Consumers(i, p);
  }
  int BufferPool(uint64_t i, vrm::CBufferPool* p) override {
    sPins::Keep(pins.pools, i, p);
    return CICBase::BufferPool(i, p);
  }
};

/// The flow with a probe standing for each of its filters, so that each bind is seen where it
/// lands. The filters whose presence the flow itself tests are set to their probes too.
class CAuditFlow : public CImageFlowWexa {
 public:
  using CImageFlowWexa::chDescr;
  using CImageFlowWexa::chDescrWexa;
  using CImageFlowWexa::CImageFlowWexa;
  using CImageFlowWexa::commonPools;
  using CImageFlowWexa::hLensController;
  using CImageFlowWexa::hStillFlow;

  sBindee BindeeOf(eBindTarget target, uint32_t channel) const override {
    const auto found = probes.find(target);
    return found != probes.end() ? found->second : CImageFlowWexa::BindeeOf(target, channel);
  }
  std::map<eBindTarget, sBindee> probes;
};

/// The probes' names, and the targets that a pin names.
const std::map<Target, const char*> kProbeNames = {
    {CImageFlow::kTargetAE, "AE"},
    {CImageFlow::kTargetAF, "AF"},
    {CImageFlow::kTargetAWB, "AWB"},
    {CImageFlow::kTargetLSC, "LSC"},
    {CImageFlow::kTargetPDAF, "PDAF"},
    {CImageFlow::kTargetTimeMachine, "TM"},
    {CImageFlow::kTargetPDE, "PDE"},
    {CImageFlow::kTargetPCEAlgo, "PCE"},
    {CImageFlow::kTargetAlgoCtrl, "ALGO"},
    {CImageFlow::kTargetVideoFlow, "VF"},
    {CImageFlow::kTargetStillFlow, "SF"},
    {CImageFlow::kTargetUserAgent, "AGENT"},
    {CImageFlow::kTargetVisionResize, "VISRES"},
    {CImageFlow::kTargetNcc, "NCC"},
    {CImageFlow::kTargetFEStat, "FES"},
    {CImageFlow::kTargetAFEProc, "AFE"},
    {CImageFlow::kTargetToneCurve, "TONE"},
    {CImageFlow::kTargetLTM, "LTM"},
    {CImageFlow::kTargetDpc, "DPC"},
    {CImageFlow::kTargetKey, "KEY"},
    {CImageFlow::kTargetVio, "VIO"},
    {CImageFlow::kTargetZAZud, "ZAZUD"},
    {CImageFlow::kTargetSink, "SINK"},
    {CImageFlow::kTargetLensController, "LC"},
    {CImageFlow::kTargetFDDcn, "FDDCN"},
    {CImageFlow::kTargetADDcn, "ADDCN"},
};
const std::set<Target> kSingle = {CImageFlow::kTargetLSC,       CImageFlow::kTargetVisionResize,
                                  CImageFlow::kTargetFEStat,    CImageFlow::kTargetAFEProc,
                                  CImageFlow::kTargetToneCurve, CImageFlow::kTargetLTM,
                                  CImageFlow::kTargetDpc};

/// One end of a pipe: the filter's probe name, or "IC", and its pin.
struct sEnd {
  std::string filter;
  uint32_t group;
  uint32_t pin;
  bool operator<(const sEnd& o) const {
    return std::tie(filter, group, pin) < std::tie(o.filter, o.group, o.pin);
  }
  bool operator==(const sEnd& o) const = default;
};

/// The controller, whose own flow the tests take away: each makes the flow it studies.
class CFlowlessController : public CDSControllerWexa {
 public:
  using CDSControllerWexa::CDSControllerWexa;
  void FlowDelete() {
    delete std::exchange(imageFlow, nullptr);
    for (uint64_t c = 0; c < channelCount; ++c) {
      channels[c].icFilter = nullptr;
    }
  }
};

class ImageFlowGraph : public ::testing::Test {
 protected:
  ImageFlowGraph() {
    board_testing::CBootInfo::Set(16, {{13, board_testing::kNoOptics}});
    registers_.At(0x2'2B80'0000) = 11u << 16;  // a generation-12 chip
    controller_.reset(
        new CFlowlessController("MSC", nullptr, 45, false, &manager_, kChannels, false, false));
    controller_->FlowDelete();
    vrm::CNativeRig::LogTake();
  }

  /// The flow with every filter a probe; the capture filter of every channel is `capture_`.
  void MakeAuditFlow() {
    flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
    for (const auto& [target, name] : kProbeNames) {
      if (kSingle.contains(target)) {
        singles_[name] = std::make_unique<CProbeSingle>(name);
        flow_->probes[target] = CImageFlow::Single(singles_[name].get());
      } else {
        // Algorithm control has two input groups of 14, the sink 8 inputs; the others fewer.
        const bool algo = target == CImageFlow::kTargetAlgoCtrl;
        multis_[name] = std::make_unique<CProbeMulti>(name, algo ? 2 : 1, algo ? 14 : 8);
        flow_->probes[target] = CImageFlow::Multi(multis_[name].get());
      }
    }
    flow_->probes[CImageFlow::kTargetIC] = CImageFlow::Capture(&capture_);
    flow_->hStillFlow = multis_["SF"].get();
    flow_->hLensController = multis_["LC"].get();
  }
  /// The audit flow with its process back end, exposure and white-balance filters set up.
  CAuditFlow& AuditFlowSetUp() {
    MakeAuditFlow();
    EXPECT_EQ(flow_->CreateProcessBackEnd(), 0);
    flow_->SetupAE();
    flow_->SetupAWB();
    EXPECT_EQ(flow_->Setup(), 0);
    return *flow_;
  }
  void ReleaseProbes() {
    flow_->hStillFlow = nullptr;
    flow_->hLensController = nullptr;
    flow_->chDescrWexa[0].hAFEProc = nullptr;
  }

  /// Every end at which the pipe or pool is bound.
  std::set<sEnd> Ends(const void* object, eKind kind, uint32_t channel) {
    std::set<sEnd> ends;
    auto scan = [&](const std::string& name, auto& probe) {
      for (const auto& [index, bound] : probe.pins.Of(kind)) {
        if (bound != object) {
          continue;
        }
        for (uint32_t group = 0; group < 2; ++group) {
          for (uint32_t pin = 0; pin < 28; ++pin) {
            if (Flat(probe, kind, channel, group, pin) == index) {
              ends.insert({name, group, pin});
            }
          }
        }
      }
    };
    for (auto& [name, probe] : multis_) {
      scan(name, *probe);
    }
    for (auto& [name, probe] : singles_) {
      scan(name, *probe);
    }
    scan("IC", capture_);
    return ends;
  }
  template <typename Probe>
  static uint64_t Flat(const Probe& probe, eKind kind, uint32_t channel, uint32_t group,
                       uint32_t pin) {
    if constexpr (std::is_same_v<Probe, CProbeSingle>) {
      return group == 0 ? pin : ~uint64_t{0};
    } else {
      return probe.Flat(kind, channel, group, pin);
    }
  }
  static vrm::CObject* Named(const std::string& name) {
    return vrm::CObject::GetByName(name.c_str());
  }

  vrm::CNativeRig rig_{{.channels = true}};
  testing::CRegisterFile registers_;
  vrm::CHostEnd h2t_{"BUF_H2T"};
  vrm::CHostEnd t2h_{"BUF_T2H"};
  vrm::CBufferPoolDynamicManagerSynch manager_{"PoolMan",
                                               nullptr,
                                               kPriority - 16,
                                               testing::Manager("BUF_H2T"),
                                               testing::Index("BUF_H2T"),
                                               testing::Manager("BUF_T2H"),
                                               testing::Index("BUF_T2H"),
                                               kPoolKinds* kChannels,
                                               false};
  std::unique_ptr<CFlowlessController> controller_;
  // The flow outlives the probes, which hold its pipes.
  std::unique_ptr<CAuditFlow> flow_;
  CProbeCapture capture_;
  std::map<std::string, std::unique_ptr<CProbeMulti>> multis_;
  std::map<std::string, std::unique_ptr<CProbeSingle>> singles_;
};

/// A pipe of channel 0 and the pins that write and read it, from the flow's description.
struct sEdge {
  const char* pipe;
  sEnd producer;
  sEnd consumer;
};
const sEdge kEdges[] = {
    // The frame's own path.
    {"ICOut", {"IC", 0, 0}, {"TM", 0, 0}},
    {"TimeMachineOut", {"TM", 0, 0}, {"ALGO", 1, 6}},
    {"AlgoOutVFlow", {"ALGO", 0, 1}, {"VF", 0, 0}},
    {"VFlowFrameOut", {"VF", 0, 0}, {"SINK", 0, 0}},
    // Statistics and the control loops.
    {"ICStatOut0", {"IC", 0, 1}, {"FES", 0, 0}},
    {"Stat2AE", {"FES", 0, 0}, {"AE", 0, 0}},
    {"Stat2AF", {"FES", 0, 1}, {"AF", 0, 0}},
    {"Stat2AWB", {"FES", 0, 2}, {"AWB", 0, 0}},
    {"Stat2LSC", {"FES", 0, 5}, {"LSC", 0, 1}},
    {"AE2IC", {"AE", 0, 0}, {"IC", 0, 0}},
    {"AF2IC", {"AF", 0, 0}, {"IC", 0, 1}},
    {"AWB2IC", {"AWB", 0, 0}, {"IC", 0, 2}},
    {"AWB2Algo", {"AWB", 0, 1}, {"ALGO", 1, 1}},
    {"AF2LC", {"AF", 0, 1}, {"LC", 0, 3}},
    {"ICLSCOut", {"IC", 0, 4}, {"LSC", 0, 0}},
    {"LSCOut", {"LSC", 0, 0}, {"IC", 0, 4}},
    {"ICPDAFFPCAFE", {"IC", 0, 7}, {"PDAF", 0, 0}},
    {"ICPDAFToCAF", {"PDAF", 0, 0}, {"AF", 0, 2}},
    {"IC2LC", {"IC", 0, 9}, {"LC", 0, 0}},
    // Tone, local tone mapping and defective pixels.
    {"AlgoOutRGBHist", {"ALGO", 0, 4}, {"TONE", 0, 0}},
    {"gammaOut", {"TONE", 0, 0}, {"ALGO", 1, 3}},
    {"hdrOut", {"TONE", 0, 1}, {"AE", 0, 1}},
    {"AlgoOutLTM", {"ALGO", 0, 0}, {"LTM", 0, 1}},
    {"ltmOut", {"LTM", 0, 0}, {"TM", 0, 2}},
    {"TimeMachineLTM", {"TM", 0, 2}, {"ALGO", 1, 0}},
    {"AlgoOutDPCStat", {"ALGO", 0, 2}, {"DPC", 0, 0}},
    {"dpcSettingsOut", {"DPC", 0, 0}, {"ALGO", 1, 2}},
    // The depth processor and the PCE algorithm.
    {"VFlowTMRscl", {"VF", 0, 3}, {"PDE", 0, 0}},
    {"PDE2Sink", {"PDE", 0, 0}, {"SINK", 0, 2}},
    {"PDE2IC", {"PDE", 0, 1}, {"IC", 0, 9}},
    {"PDEDxPDAF", {"PDE", 0, 5}, {"PDAF", 0, 2}},
    {"PCEALGOP", {"PDE", 0, 6}, {"PCE", 0, 0}},
    {"PCEALGO2PDE", {"PCE", 0, 1}, {"PDE", 0, 5}},
    {"PCEALGO2IC", {"PCE", 0, 0}, {"IC", 0, 10}},
    {"TimeMachine2SPD", {"TM", 0, 7}, {"PDE", 0, 4}},
    {"VFlowSyncBufOut", {"VF", 0, 2}, {"PDE", 0, 1}},
    // The flows, the engine agent and the sink.
    {"VFlowAlgDataOut", {"VF", 0, 1}, {"ALGO", 0, 4}},
    {"SFlowAlgDataOut", {"SF", 0, 1}, {"ALGO", 0, 5}},
    {"AlgoOutSFlow", {"ALGO", 0, 5}, {"SF", 0, 0}},
    {"SFlowSyncBufOut", {"SF", 0, 2}, {"VF", 0, 2}},
    {"SFlowTMRscl", {"SF", 0, 3}, {"PDE", 0, 3}},
    {"SFlowFrameOut", {"SF", 0, 0}, {"SINK", 0, 4}},
    {"TimeMachineSink", {"TM", 0, 1}, {"SINK", 0, 3}},
    {"TimeMachineStripProcess", {"TM", 0, 4}, {"AGENT", 0, 0}},
    {"UserAgent2Sink", {"AGENT", 0, 0}, {"SINK", 0, 5}},
    {"Algo2FDSink", {"ALGO", 0, 14}, {"SINK", 0, 1}},
    // Vision.
    {"ICVisionRes", {"IC", 0, 8}, {"VISRES", 0, 0}},
    {"VISRES", {"VISRES", 0, 0}, {"TM", 0, 4}},
    {"VISRES1", {"VISRES", 0, 1}, {"TM", 0, 5}},
    {"VIS2NCC", {"VISRES", 0, 2}, {"NCC", 0, 0}},
    {"NCC2Algo", {"NCC", 0, 0}, {"ALGO", 1, 13}},
    {"Algo2KEY", {"ALGO", 0, 17}, {"KEY", 0, 0}},
    {"Key2Algo", {"KEY", 0, 0}, {"ALGO", 1, 12}},
    // The AFE processor.
    {"IC2AFEProc", {"IC", 0, 12}, {"AFE", 0, 0}},
    {"PDAF2AFEProc", {"PDAF", 0, 1}, {"AFE", 0, 1}},
    {"AFEProc2PDAF", {"AFE", 0, 0}, {"PDAF", 0, 1}},
};

std::string PipeName(const char* suffix) { return std::string("Flow") + suffix + "00"; }

TEST_F(ImageFlowGraph, EveryPipeOfAChannelRunsFromItsWriterToItsReader) {
  CAuditFlow& flow = AuditFlowSetUp();
  flow.chDescrWexa[0].hAFEProc = singles_["AFE"].get();
  flow.Init(0);
  EXPECT_EQ(flow.ChannelSetup(0, kDepth), 0);
  EXPECT_EQ(CImageFlow::ChannelSetupCount(), 1u);
  flow.Bind(0);

  for (const sEdge& edge : kEdges) {
    SCOPED_TRACE(edge.pipe);
    const vrm::CObject* pipe = Named(PipeName(edge.pipe));
    ASSERT_NE(pipe, nullptr);
    EXPECT_TRUE(Ends(pipe, eKind::kOutput, 0).contains(edge.producer));
    EXPECT_TRUE(Ends(pipe, eKind::kInput, 0).contains(edge.consumer));
  }

  // Every pipe of the tables has a writer and a reader, but for those that the description
  // leaves open: outputs nobody reads (the capture filter's front-end scaler and local tone
  // outputs, HDR statistics), the finger-occlusion result whose writer is never bound, depth
  // input 0 bound twice, the networks' and the engine's pipes, whose filters bind themselves.
  const std::set<std::string> open = {"ICFESOut",
                                      "ICLTMOut",
                                      "Stat2HDR",
                                      "FOD2Algo",
                                      "TimeMachinePDE",
                                      "ISPEngeVFlowACK",
                                      "ISPEngeSFlowACK",
                                      "Stat2FOD",
                                      "Algo2FOD",
                                      "Algo2FDDCN",
                                      "Algo2AE",
                                      "Algo2AF",
                                      "Algo2AWB",
                                      "Algo2LSC",
                                      "Algo2TME",
                                      "Algo2DPM",
                                      "AlgoOutFPCAFE",
                                      "TimeMachine2FDDcn",
                                      "TimeMachineToneCurve",
                                      "ICDHPOut",
                                      "DHPOut",
                                      "IC2PDE",
                                      "ICStatOut1",
                                      "PDEDepth",
                                      "PDENormalizedDepth",
                                      "PDE2AEIR",
                                      "VFlowPYROut",
                                      "VFlowVIOOut",
                                      "Vio2Sink",
                                      "FDProc2Algo",
                                      "FDDCN",
                                      "FDDCN_D",
                                      "ADDCN",
                                      "ADDCN-AE",
                                      "QELTDCN",
                                      "Algo2PDE"};
  const sImageFlowChDescr* d = flow.Descriptor(0);
  std::set<std::string> lacking;
  for (uint32_t f = 0; f < kFilterCount; ++f) {
    for (uint32_t i = 0; d->pipe[f] != nullptr && i < kFilterArrays[f].pipes; ++i) {
      if (const vrm::CPipe* pipe = d->pipe[f][i]) {
        const std::string name = std::string(pipe->Name()).substr(4, strlen(pipe->Name()) - 6);
        const bool written = !Ends(pipe, eKind::kOutput, 0).empty();
        const bool read = !Ends(pipe, eKind::kInput, 0).empty();
        if (!written || !read) {
          lacking.insert(name);
        }
      }
    }
  }
  for (const std::string& name : lacking) {
    EXPECT_TRUE(open.contains(name)) << name << " lacks a writer or a reader";
  }
  for (const std::string& name : open) {
    EXPECT_TRUE(lacking.contains(name)) << name << " has both ends";
  }

  // Every pool of the tables reaches its filter's place, the flow-wide ones included.
  const std::vector<std::tuple<std::string, uint32_t, uint32_t, sEnd>> pools = {
      {"ICMeta", FILTER_IC, CIC_POOL_META, {"IC", 0, CIC_POOL_META}},
      {"LocalRaw", FILTER_IC, CIC_POOL_LOCAL_RAW, {"IC", 0, CIC_POOL_LOCAL_RAW}},
      {"StillLocalRaw", FILTER_IC, CIC_POOL_STILL_LOCAL_RAW, {"IC", 0, CIC_POOL_STILL_LOCAL_RAW}},
      {"FEPThumb", FILTER_IC, CIC_POOL_FEP_THUMB, {"IC", 0, CIC_POOL_FEP_THUMB}},
      {"AEFLASHDATA", FILTER_AE, 0, {"AE", 0, 0}},
      {"AFMETADATA", FILTER_AF, 0, {"AF", 0, 0}},
      {"AWBMETADATA1", FILTER_AWB, 0, {"AWB", 0, 0}},
      {"LSCPool", FILTER_LSC, 0, {"LSC", 0, 0}},
      {"PDAFMetadata", FILTER_PDAF, 0, {"PDAF", 0, 0}},
      {"ToneCurvePool", FILTER_TONECURVE, 0, {"TONE", 0, 0}},
      {"ltmPool", FILTER_LTM, 0, {"LTM", 0, 0}},
      {"DpcPool", FILTER_DPC, 0, {"DPC", 0, 0}},
      {"TMMeta", FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_META, {"TM", 0, 1}},
      {"HueMap", FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_HUEMAP, {"TM", 0, 2}},
      {"MeshGrid", FILTER_ALGOCONTROL, CALGOCONTROL_POOL_MESH_GRID, {"ALGO", 0, 4}},
      {"rgbHist2Tone", FILTER_ALGOCONTROL, CALGOCONTROL_POOL_RGB_HIST, {"ALGO", 0, 0}},
      {"DownScaleRaw", FILTER_VISRESIZE, 0, {"VISRES", 0, 0}},
      {"DownScaleRaw", FILTER_VIDEOFLOW, FLOW_POOL_DOWNSCALE_RAW, {"VF", 0, 16}},
      {"VFlowhithStat", FILTER_VIDEOFLOW, VFLOWWEXA_BUFFER_POOL_HITH, {"VF", 0, 8}},
      {"AuxsclPyrY", FILTER_VIDEOFLOW, FLOW_POOL_AUXSCL_PYR_Y, {"VF", 0, 22}},
      {"AFECommonPool", FILTER_VIDEOFLOW, FLOW_POOL_AFE_COMMON, {"VF", 0, 9}},
      {"AFECommonPool", FILTER_AFEPROC, CAFEPROC_POOL_AFE, {"AFE", 0, 0}},
      {"FEStatsAll", FILTER_FESTAT, CFESTAT_POOL_STATS, {"FES", 0, 0}},
      {"FEStatsAll", FILTER_FESTAT, CFESTAT_POOL_STATS, {"SF", 0, 12}},
      {"QELT", FILTER_PDEPROC, CPDEPROC_POOL_QELT, {"PDE", 0, 5}},
      {"PCEGMS", FILTER_PDEPROC, CPDEPROC_POOL_GMS_INTERNAL, {"PDE", 0, 11}},
      {"keyPool", FILTER_KEY, 0, {"KEY", 0, 0}},
      {"vHDRRegRaw", FILTER_VISRESIZE, CVISIONRESIZE_POOL_VHDR_REG_RAW, {"VISRES", 0, 3}},
  };
  for (const auto& [name, filter, index, end] : pools) {
    SCOPED_TRACE(name);
    const vrm::CBufferPool* pool = d->pool[filter] != nullptr ? d->pool[filter][index] : nullptr;
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(std::string(pool->Name()).find(name), std::string::npos) << pool->Name();
    EXPECT_TRUE(Ends(pool, eKind::kPool, 0).contains(end));
  }
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("failed"), std::string::npos);

  // Unbinding leaves no pin holding anything of the channel's graph, the VIO filter's too, which
  // the host binds when it switches VIO on.
  flow.BindVio(0);
  EXPECT_EQ(Ends(Named(PipeName("VFlowVIOOut")), eKind::kInput, 0),
            (std::set<sEnd>{{"VIO", 0, 0}}));
  flow.Unbind(0);
  auto held = [](const std::string& name, sPins& pins) {
    for (eKind kind : {eKind::kInput, eKind::kOutput, eKind::kPool}) {
      for (const auto& [index, object] : pins.Of(kind)) {
        ADD_FAILURE() << name << " keeps pin " << index << " of kind " << static_cast<int>(kind);
      }
    }
  };
  for (auto& [name, probe] : multis_) {
    held(name, probe->pins);
  }
  for (auto& [name, probe] : singles_) {
    held(name, probe->pins);
  }
  held("IC", capture_.pins);
  flow.ChannelTearDown(0);
  flow.DeInit(0);
  EXPECT_EQ(CImageFlow::ChannelSetupCount(), 0u);
  EXPECT_EQ(Named(PipeName("ICOut")), nullptr);
  EXPECT_EQ(Named("AFECommonPool"), nullptr);
  ReleaseProbes();
  flow.TearDown();
  flow.DeleteProcessBackEnd();
  EXPECT_EQ(Named("FlowTMMeta"), nullptr);
}

/// The pins that a filter's information lists as bound: for each of "inputs", "outputs" and
/// "buffer pools", the name of what each pin holds, by the pin's index.
std::map<std::string, std::map<int, std::string>> BoundPins(const vrm::CObject& filter) {
  std::map<std::string, std::map<int, std::string>> bound;
  const std::string info = vrm::CNativeRig::InfoOf(filter);
  std::string section;
  size_t at = 0;
  while (at < info.size()) {
    const size_t end = std::min(info.find('\n', at), info.size());
    const std::string line = info.substr(at, end - at);
    at = end + 1;
    int index = 0;
    char name[64] = {};
    if (line.rfind("    pin [", 0) == 0) {
      if (!section.empty() &&
          std::sscanf(line.c_str(), "    pin [%d] - %*s = %*s (%63[^)])", &index, name) == 2) {
        bound[section][index] = name;
      }
      continue;
    }
    section.clear();
    for (const char* title : {"inputs", "outputs", "buffer pools"}) {
      if (line.rfind(std::string("  ") + title + " = ", 0) == 0) {
        section = title;
      }
    }
  }
  return bound;
}

// The back end's video flow is the real filter: every pin of channel 0 that the Parts bind lands
// within its three inputs, seven outputs and 28 pools, the host's preview pool among them, and
// unbinding leaves none of them held.
TEST_F(ImageFlowGraph, TheVideoFlowIsMadeWithTheBackEndAndTakesItsChannelsPins) {
  MakeAuditFlow();
  CAuditFlow& flow = *flow_;
  flow.probes.erase(CImageFlow::kTargetVideoFlow);
  ASSERT_EQ(flow.CreateProcessBackEnd(), 0);
  const CFlowBase* video = flow.VideoFlowGet();
  ASSERT_NE(video, nullptr);
  EXPECT_STREQ(video->Name(), "FlowVFlow");
  // The controller's three adapters come with the algorithm control, one handle pair per channel.
  ASSERT_NE(flow.AlgoBayerProcGet(), nullptr);
  ASSERT_NE(flow.AlgoNoiClrProcGet(), nullptr);
  ASSERT_NE(flow.AlgoBESProcGet(), nullptr);
  EXPECT_STREQ(flow.AlgoBayerProcGet()->Name(), "FlowAlgoCtrlBayerProc");
  EXPECT_STREQ(flow.AlgoNoiClrProcGet()->Name(), "FlowAlgoCtrlNoiClrProc");
  EXPECT_STREQ(flow.AlgoBESProcGet()->Name(), "FlowAlgoCtrlBESProc");
  EXPECT_EQ(flow.AlgoBESProcGet()->HandleCountGet(), uint64_t{kChannels});
  EXPECT_EQ(Named("FlowVFlow"), video);
  EXPECT_EQ(video->Priority(), 45 + 4);
  flow.SetupAE();
  // The infrared camera has its own exposure filter.
  ASSERT_NE(flow.AEGet(3), nullptr);
  EXPECT_STREQ(flow.AEGet(3)->Name(), "FlowAEIR03");
  EXPECT_NE(flow.AEGet(3), flow.AEGet(2));
  flow.SetupAWB();
  ASSERT_EQ(flow.Setup(), 0);
  flow.Init(0);
  // The channel's statistics control adapter starts bound to the algorithm control and the
  // channel's statistics filter, and a statistics reset binds it so again.
  CAlgoControlFEStat* adapter = flow.AlgoFEStatGet(0);
  ASSERT_NE(adapter, nullptr);
  EXPECT_STREQ(adapter->Name(), "FlowAlgoCtrlFEStat00");
  EXPECT_EQ(adapter->AlgoControl(), flow.AlgoCtrlGet());
  EXPECT_EQ(adapter->StatFilter(), flow.FEStatGet(0));
  adapter->InitHandle(nullptr, nullptr, nullptr, 0, 1);
  flow.StatAlgoControlReset(0);
  EXPECT_EQ(adapter->AlgoControl(), flow.AlgoCtrlGet());
  EXPECT_EQ(adapter->StatFilter(), flow.FEStatGet(0));
  EXPECT_EQ(flow.AlgoFEStatGet(1), nullptr);  // not initialised
  ASSERT_EQ(flow.ChannelSetup(0, kDepth), 0);
  const uint64_t sizes[] = {64};
  const uint64_t alignments[] = {64};
  vrm::CBufferPoolStatic preview("Preview", nullptr, 2, 1, sizes, alignments);
  flow.BindDynamicBufferPool(0, kPoolPreview, &preview);
  vrm::CNativeRig::LogTake();
  flow.Bind(0);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("failed"), std::string::npos);

  auto pins = BoundPins(*video);
  const std::map<int, std::string> inputs = {
      {0, "FlowAlgoOutVFlow00"}, {1, "FlowISPEngeVFlowACK00"}, {2, "FlowSFlowSyncBufOut00"}};
  EXPECT_EQ(pins["inputs"], inputs);
  // Output 6 goes to the blur metric, which this channel lacks.
  const std::map<int, std::string> outputs = {
      {0, "FlowVFlowFrameOut00"}, {1, "FlowVFlowAlgDataOut00"}, {2, "FlowVFlowSyncBufOut00"},
      {3, "FlowVFlowTMRscl00"},   {4, "FlowVFlowPYROut00"},     {5, "FlowVFlowVIOOut00"}};
  EXPECT_EQ(pins["outputs"], outputs);
  const sImageFlowChDescr* d = flow.Descriptor(0);
  std::map<int, std::string> pools;
  for (uint32_t k = 0; k < CVideoFlowWexa::kPools; ++k) {
    if (const vrm::CBufferPool* pool = d->pool[FILTER_VIDEOFLOW][k]) {
      pools[static_cast<int>(k)] = pool->Name();
    }
  }
  EXPECT_EQ(pins["buffer pools"], pools);
  EXPECT_EQ(pools[0], "Preview");
  EXPECT_EQ(pools[VFLOWWEXA_BUFFER_POOL_HITH], "FlowVFlow00VFlowhithStat");
  EXPECT_TRUE(pools.contains(FLOW_POOL_AFE_COMMON));

  flow.Unbind(0);
  pins = BoundPins(*video);
  for (const char* kind : {"inputs", "outputs", "buffer pools"}) {
    EXPECT_TRUE(pins[kind].empty()) << kind;
  }
  flow.BindDynamicBufferPool(0, kPoolPreview, nullptr);
  flow.ChannelTearDown(0);
  flow.DeInit(0);
  ReleaseProbes();
  flow.TearDown();
  flow.DeleteProcessBackEnd();
  EXPECT_EQ(flow.VideoFlowGet(), nullptr);
  EXPECT_EQ(Named("FlowVFlow"), nullptr);
}

/// What the kernel, the heap and the host hold for the firmware.
struct sHoldings {
  uint64_t semaphores, signals, queues, mailboxes, resources;
  size_t heap;
  std::string sharedMemory;
  bool operator==(const sHoldings&) const = default;
};
sHoldings Holdings() {
  const std::string info = vrm::CNativeRig::InfoOf(*vrm::CSharedMemory::instance);
  const size_t at = info.find("outstanding");
  return {vrm::CSemaphorePool::instance->Available(),
          vrm::CSignalPool::instance->Available(),
          vrm::CQueuePool::instance->Available(),
          vrm::CMailboxPool::instance->Available(),
          vrm::CResourcePool::instance->Available(),
          vrm::heap_space_allocated(),
          at == std::string::npos ? info : info.substr(at, info.find('\n', at) - at)};
}

TEST_F(ImageFlowGraph, TwentySetUpsAndTearDownsGiveBackEveryObjectBlockAndPool) {
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  CAuditFlow& flow = *flow_;
  auto cycle = [&] {
    ASSERT_EQ(flow.CreateProcessBackEnd(), 0);
    EXPECT_NE(flow.VideoFlowGet(), nullptr);
    flow.SetupAE();
    flow.SetupAWB();
    ASSERT_EQ(flow.Setup(), 0);
    for (uint32_t c : {0u}) {
      flow.Init(c);
      EXPECT_EQ(flow.ChannelSetup(c, kDepth), 0);
      flow.Bind(c);
    }
    EXPECT_EQ(CImageFlow::ChannelSetupCount(), 1u);
    EXPECT_NE(Named("AFECommonPool"), nullptr);
    for (uint32_t c : {0u}) {
      flow.Unbind(c);
      flow.ChannelTearDown(c);
      flow.DeInit(c);
    }
    flow.TearDown();
    flow.DeleteProcessBackEnd();
  };
  // The first cycle makes what stays for good: the engine's shared state and the like.
  cycle();
  const sHoldings before = Holdings();
  for (int k = 0; k < 20; ++k) {
    cycle();
  }
  EXPECT_EQ(Holdings(), before);
  EXPECT_EQ(CImageFlow::ChannelSetupCount(), 0u);
  for (const char* name : {"FlowICOut00", "AFECommonPool", "FlowTMMeta", "FlowUserAgent",
                           "FlowVFlow", "FlowFEStat00", "FlowIspEngClient00"}) {
    EXPECT_EQ(Named(name), nullptr) << name;
  }
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("failed"), std::string::npos);
}

// The trace marks the motion link's and the lens controller's places in the construction, the
// capture wrappers between them, and then each object of the back end as it is made.
TEST_F(ImageFlowGraph, TheTraceMarksTheConstructionAndTheBackEndInTheirOrder) {
  static uint32_t clock = 0;
  vrm::CTimeProfiler profiler(
      "Profiler", nullptr, 64, [] { return uint64_t{++clock}; }, [] { return 1u; },
      [](uint32_t ticks) { return ticks; });
  profiler.ProfilingBegin();
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  profiler.Profiling("CONSTRUCTED");
  ASSERT_EQ(flow_->CreateProcessBackEnd(), 0);
  profiler.ProfilingEnd();
  const std::string profile = vrm::CNativeRig::InfoOf(profiler);
  size_t at = 0;
  for (const char* mark :
       {" MOTION_CREATED ", " LensController_CREATED ", " CONSTRUCTED ", " TM_CREATED ",
        " VIDEOFLOW_CREATED ", " STILLFLOW_CREATED ", " USERAGENT_CREATED ", " BACKEND_INITED "}) {
    const size_t found = profile.find(mark, at);
    ASSERT_NE(found, std::string::npos) << mark << " in order in\n" << profile;
    at = found;
  }
  flow_->DeleteProcessBackEnd();
}

// The back end makes a still flow of its own beside the video flow, and the algorithm control of
// an initialised channel sends its stills there.
TEST_F(ImageFlowGraph, TheBackEndMakesTheStillFlowThatTheAlgorithmControlSendsStillsTo) {
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  CAuditFlow& flow = *flow_;
  ASSERT_EQ(flow.CreateProcessBackEnd(), 0);
  const CFlowBase* still = flow.StillFlowGet();
  ASSERT_NE(still, nullptr);
  EXPECT_NE(still, flow.VideoFlowGet());
  EXPECT_STREQ(still->Name(), "FlowSFlow");
  EXPECT_EQ(Named("FlowSFlow"), still);
  EXPECT_EQ(still->Priority(), 45 + 4);
  flow.SetupAE();
  flow.SetupAWB();
  ASSERT_EQ(flow.Setup(), 0);
  flow.Init(0);
  const sAlgoControlChDescr* d = flow.AlgoCtrlGet()->DescriptorGet(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->stillFlow, static_cast<const CFlowControl*>(still));
  EXPECT_EQ(d->videoFlow, static_cast<const CFlowControl*>(flow.VideoFlowGet()));
  flow.DeInit(0);
  flow.TearDown();
  flow.DeleteProcessBackEnd();
  EXPECT_EQ(flow.StillFlowGet(), nullptr);
  EXPECT_EQ(Named("FlowSFlow"), nullptr);
}

TEST_F(ImageFlowGraph, TheBackEndMakesTheKeypointLoopAndTheDetectorAndTheDepthCameraItsHistogram) {
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  CAuditFlow& flow = *flow_;
  ASSERT_EQ(flow.CreateProcessBackEnd(), 0);
  ASSERT_NE(flow.KeypointGet(), nullptr);
  EXPECT_STREQ(flow.KeypointGet()->Name(), "FlowKey");
  EXPECT_EQ(flow.KeypointGet()->Priority(), 45 + 5);
  EXPECT_EQ(flow.KeypointGet()->ChannelCount(), 6u);
  ASSERT_NE(flow.FODGet(), nullptr);
  EXPECT_STREQ(flow.FODGet()->Name(), "FOD");
  EXPECT_EQ(flow.FODGet()->Priority(), 45 + 76);
  flow.SetupAE();
  flow.SetupAWB();
  ASSERT_EQ(flow.Setup(), 0);
  for (uint32_t c : {0u, 5u}) {
    flow.Init(c);
  }
  EXPECT_EQ(flow.DepthHistProcGet(0), nullptr);
  const vrm::CFilter* histogram = flow.DepthHistProcGet(5);
  ASSERT_NE(histogram, nullptr);
  EXPECT_STREQ(histogram->Name(), "FlowDepthHist05");
  EXPECT_EQ(histogram->Priority(), 45 + 66);
  for (uint32_t c : {0u, 5u}) {
    flow.DeInit(c);
  }
  EXPECT_EQ(flow.DepthHistProcGet(5), nullptr);
  flow.TearDown();
  flow.DeleteProcessBackEnd();
  EXPECT_EQ(flow.FODGet(), nullptr);
  EXPECT_EQ(flow.KeypointGet(), nullptr);
}

// A statistics buffer that a filter still holds keeps the host's block: the release waits a
// bounded time, says so and fails; once the buffer is back the release frees the block.
TEST_F(ImageFlowGraph, AStatisticsBufferStillOutKeepsItsBlockAndTheReleaseFails) {
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  CAuditFlow& flow = *flow_;
  auto outstanding = [] {
    const std::string info = vrm::CNativeRig::InfoOf(*vrm::CSharedMemory::instance);
    const std::string key = "outstanding allocations = ";
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
  };
  flow.Setup();
  flow.Init(0);
  flow.ChannelSetup(0, kDepth);
  ASSERT_EQ(flow.StatsBufferMalloc(0), 0);
  ASSERT_NE(flow.DescriptorWexa(0)->statsOutputBuffer, nullptr);
  vrm::CBufferPool* stats = flow.Descriptor(0)->pool[FILTER_FESTAT][CFESTAT_POOL_STATS];
  vrm::CBuffer* held = stats->Get(0);
  ASSERT_NE(held, nullptr);
  const int blocks = outstanding();
  vrm::CNativeRig::LogTake();

  EXPECT_EQ(flow.StatsBufferFree(0), -1);
  EXPECT_NE(flow.DescriptorWexa(0)->statsOutputBuffer, nullptr);
  EXPECT_EQ(outstanding(), blocks);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("FEStatsAll buffers still out"), std::string::npos);

  held->Release();
  EXPECT_EQ(flow.StatsBufferFree(0), 0);
  EXPECT_EQ(flow.DescriptorWexa(0)->statsOutputBuffer, nullptr);
  EXPECT_EQ(outstanding(), blocks - 1);
  EXPECT_EQ(stats->BufferInPoolGet(), 0u);
  flow.ChannelTearDown(0);
  flow.DeInit(0);
  flow.TearDown();
}

/// A statistics filter whose configuration asks for more than the host has.
class CHugeStats : public CFEStatWexa {
 public:
  CHugeStats() : CFEStatWexa("FEStatHuge", nullptr, 46, 16, 0) {}
  int ConfigGet(sCFEStatConfig* config) override {
    *config = {.bufferBytes = uint64_t{1} << 40, .alignment = 64};
    return 0;
  }
};

// The statistics' size follows the host's configuration of them: a block the host cannot give
// leaves the channel without statistics buffers, instead of stopping the firmware.
TEST_F(ImageFlowGraph, StatisticsTheHostCannotHoldLeaveTheChannelWithoutTheirBuffers) {
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  CAuditFlow& flow = *flow_;
  flow.Setup();
  flow.Init(0);
  flow.ChannelSetup(0, kDepth);
  ASSERT_EQ(flow.StatsBufferMalloc(0), 0);
  vrm::CBufferPool* stats = flow.Descriptor(0)->pool[FILTER_FESTAT][CFESTAT_POOL_STATS];
  EXPECT_GT(stats->BufferInPoolGet(), 0u);

  // The size comes through the channel's statistics adapter, from the filter it stands for.
  CHugeStats huge;
  CAlgoControlFEStat* adapter = flow.chDescrWexa[0].hAlgoFEStat;
  ASSERT_NE(adapter, nullptr);
  CAlgoControl* control = adapter->AlgoControl();
  CFEStat* own = adapter->StatFilter();
  adapter->InitHandle(nullptr, nullptr, &huge, 0, 0);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(flow.StatsBufferMalloc(0), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no statistics buffers"), std::string::npos);
  EXPECT_EQ(flow.DescriptorWexa(0)->statsOutputBuffer, nullptr);
  EXPECT_EQ(stats->BufferInPoolGet(), 0u) << "the pool let go of the block it gave back";
  adapter->InitHandle(control, nullptr, own, 0, 0);
  EXPECT_EQ(flow.StatsBufferMalloc(0), 0);
  EXPECT_GT(stats->BufferInPoolGet(), 0u);
  flow.ChannelTearDown(0);
  flow.DeInit(0);
  flow.TearDown();
}

// A teardown that finds a statistics buffer out goes on without waiting for it, and keeps the
// pool and the host's block that the buffer is in.
TEST_F(ImageFlowGraph, ATeardownWithAStatisticsBufferOutKeepsItsPoolAndBlock) {
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  CAuditFlow& flow = *flow_;
  flow.Setup();
  flow.Init(0);
  flow.ChannelSetup(0, kDepth);
  ASSERT_EQ(flow.StatsBufferMalloc(0), 0);
  vrm::CBufferPool* stats = flow.Descriptor(0)->pool[FILTER_FESTAT][CFESTAT_POOL_STATS];
  void* block = flow.DescriptorWexa(0)->statsOutputBuffer;
  vrm::CBuffer* held = stats->Get(0);
  ASSERT_NE(held, nullptr);

  EXPECT_EQ(flow.ChannelTearDown(0), 0);
  EXPECT_EQ(flow.Descriptor(0)->pool, nullptr);
  EXPECT_EQ(Named(PipeName("ICOut")), nullptr);
  EXPECT_EQ(flow.DescriptorWexa(0)->statsOutputBuffer, block);
  // What was kept is the test's to give back.
  held->Release();
  delete stats;
  vrm::CSharedMemory::instance->Free(block);
  flow.DeInit(0);
  flow.TearDown();
}

// CPU face detection is switched once per channel, and only while the network detector is not
// configured for it; configuring it with a value other than 0 or 1 changes no bind.
TEST_F(ImageFlowGraph, CpuFaceDetectionFollowsTheNetworkDetectorsConfiguration) {
  flow_.reset(new CAuditFlow("Flow", nullptr, 45, &manager_, kChannels));
  CAuditFlow& flow = *flow_;
  flow.Setup();
  flow.ChannelSetup(0, kDepth);
  const sImageFlowChDescr* d = flow.Descriptor(0);
  EXPECT_EQ(d->fdCpuAllowed, 1);
  EXPECT_EQ(flow.FDEnable(0, 1), 0);
  EXPECT_EQ(flow.FDEnable(0, 1), 0);
  EXPECT_EQ(d->fdActive, 1);
  EXPECT_EQ(flow.ConfigJolvek(2, 0), 0);
  EXPECT_EQ(d->fdCpuAllowed, 0);
  EXPECT_EQ(d->zaZudBound, 0);
  EXPECT_EQ(flow.FDDisable(0, 1), 0);
  EXPECT_EQ(d->fdActive, 0);
  EXPECT_EQ(flow.FDEnable(0, 1), 0);
  EXPECT_EQ(d->fdActive, 0);
  EXPECT_EQ(flow.ConfigJolvek(0, 0), 0);
  EXPECT_EQ(d->fdCpuAllowed, 1);
  EXPECT_EQ(flow.FDEnable(0, 1), 0);
  EXPECT_EQ(d->fdActive, 1);
  EXPECT_EQ(flow.FDDisable(0, 1), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Config FD 2 (ZaZud 0)"), std::string::npos);
  flow.ChannelTearDown(0);
  flow.TearDown();
}

// A camera whose sensor asks for the blur metric gets the filter, set to have the host compute it
// without waiting, between the video flow's pyramid output and the focus filter's input 3; the
// channel's teardown takes it away again.
TEST_F(ImageFlowGraph, ASensorThatAsksForTheBlurMetricGetsItsFilter) {
  CAuditFlow& flow = AuditFlowSetUp();
  flow.Init(0);
  flow.chDescr[0].sensorByte2 = 1;
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(flow.ChannelSetup(0, kDepth), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("CH0: ENABLING BLURM FILTER!"), std::string::npos);
  CBlurM* blur = flow.BlurMGet(0);
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(flow.BlurMGet(1), nullptr);
  unsigned mode = 0;
  ASSERT_EQ(blur->PropertyRead(ISP_PROPERTY_BLURM_RPC_MODE, &mode), 0);
  EXPECT_EQ(mode, CBlurM::kRpcModeHostNoWait);
  flow.Bind(0);
  const vrm::CObject* toFocus = Named(PipeName("BlurM2CAF"));
  ASSERT_NE(toFocus, nullptr);
  EXPECT_TRUE(Ends(toFocus, eKind::kInput, 0).contains(sEnd{"AF", 0, 3}));
  const vrm::CObject* fromVideo = Named(PipeName("VFlowBlurMOut"));
  ASSERT_NE(fromVideo, nullptr);
  EXPECT_TRUE(Ends(fromVideo, eKind::kOutput, 0).contains(sEnd{"VF", 0, 6}));
  flow.Unbind(0);
  flow.ChannelTearDown(0);
  EXPECT_EQ(flow.BlurMGet(0), nullptr);
  EXPECT_EQ(Named(PipeName("BlurM2CAF")), nullptr);
  flow.DeInit(0);
  ReleaseProbes();
  flow.TearDown();
  flow.DeleteProcessBackEnd();
}

// The controller's pipes reach their inputs; the two offline face-detection inputs go nowhere.
TEST_F(ImageFlowGraph, TheControllersPipesReachTheirInputs) {
  MakeAuditFlow();
  CAuditFlow& flow = *flow_;
  vrm::CPipe pipe("ControllerPipe", nullptr, 2);
  const std::vector<std::pair<eCImageFlowInput, std::set<sEnd>>> inputs = {
      {CIMAGEFLOW_INPUT_REPROCESS, {{"IC", 0, CIC_INPUT_REPROCESS}}},
      {CIMAGEFLOW_INPUT_OFFLINE_FD, {}},
      {CIMAGEFLOW_INPUT_ENGINE_AGENT, {{"AGENT", 0, 0}}},
      {CIMAGEFLOW_INPUT_GENERAL_PROCESS, {{"TM", 0, 1}}},
      {CIMAGEFLOW_INPUT_USER_AGENT, {{"AGENT", 0, 1}}},
      {CIMAGEFLOW_INPUT_OFFLINE_FD_DCN, {}},
  };
  for (const auto& [input, ends] : inputs) {
    SCOPED_TRACE(static_cast<int>(input));
    EXPECT_EQ(flow.BindInput(0, input, &pipe), 0);
    EXPECT_EQ(Ends(&pipe, eKind::kInput, 0), ends);
    flow.BindInput(0, input, nullptr);
    EXPECT_TRUE(Ends(&pipe, eKind::kInput, 0).empty());
  }
  // The lens controller serves channels 0 to 3 only.
  flow.Setup();
  flow.ChannelSetup(4, kDepth);
  EXPECT_EQ(flow.BindLensController(4), 0);
  EXPECT_TRUE(multis_["LC"]->pins.inputs.empty());
  flow.ChannelTearDown(4);
  ReleaseProbes();
  flow.TearDown();
}

// The lens controller outlives the flow's set-up: a teardown with a channel still bound to it takes
// the motion link's pipe out of its input before the pipe goes, so that no later bind of that
// input meets a pipe that is gone.
TEST_F(ImageFlowGraph, ATeardownTakesTheMotionPipeOutOfTheLensControllerBeforeItGoes) {
  CAuditFlow& flow = AuditFlowSetUp();
  flow.Init(0);
  ASSERT_EQ(flow.ChannelSetup(0, kDepth), 0);
  flow.Bind(0);
  const vrm::CObject* motion = Named("FlowMotion2LensController0");
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(Ends(motion, eKind::kInput, 0), (std::set<sEnd>{{"LC", 0, 1}}));
  flow.TearDown();
  EXPECT_EQ(Named("FlowMotion2LensController0"), nullptr);
  for (const auto& [pin, bound] : multis_["LC"]->pins.inputs) {
    EXPECT_NE(bound, motion) << "input " << pin;
  }
  flow.Unbind(0);
  flow.ChannelTearDown(0);
  flow.DeInit(0);
  ReleaseProbes();
}

// Where the controller's pools go, by kind, with and without a still flow.
TEST_F(ImageFlowGraph, TheControllersPoolsTakeTheirPlacesByKind) {
  MakeAuditFlow();
  CAuditFlow& flow = *flow_;
  flow.hStillFlow = nullptr;
  flow.Setup();
  flow.ChannelSetup(0, kDepth);
  const sImageFlowChDescr* d = flow.Descriptor(0);
  auto* pool = reinterpret_cast<vrm::CBufferPool*>(&capture_);  // only compared, never used
  struct sPlace {
    CImageFlowDynamicPooID id;
    uint32_t filter, index;
  };
  const sPlace places[] = {
      {kPoolPreview, FILTER_VIDEOFLOW, FLOW_POOL_PREVIEW},
      {kPoolBPFaceDet, FILTER_BEFDPROC, 0},
      {kPoolSensorRaw, FILTER_IC, CIC_POOL_SENSOR_RAW},
      {kPoolRawProc, FILTER_VIDEOFLOW, FLOW_POOL_RAW_PROC},
      {kPoolCaptureOutput, FILTER_VIDEOFLOW, FLOW_POOL_CAPTURE_OUTPUT},
      {kPoolFullResMeta, FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_FULL_RES_META},
      {kPoolFullResMeta, FILTER_IC, CIC_POOL_FULL_RES_META},
      {kPoolPDEShifts16, FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_16},
      {kPoolPDEShifts17, FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_17},
      {kPoolCaptureFPCData, FILTER_AFEPROC, CAFEPROC_POOL_FPC_DATA},
      {kPoolSplitPD, FILTER_IC, CIC_POOL_SPLIT_PD},
      {kPoolDepthMeta, FILTER_PDEPROC, CPDEPROC_POOL_DEPTH_META},
      {kPoolSensorRawSIFR, FILTER_IC, CIC_POOL_SENSOR_RAW_SIFR},
  };
  for (const sPlace& place : places) {
    SCOPED_TRACE(static_cast<int>(place.id));
    EXPECT_EQ(flow.BindDynamicBufferPool(0, place.id, pool), 0);
    EXPECT_EQ(d->pool[place.filter][place.index], pool);
    flow.BindDynamicBufferPool(0, place.id, nullptr);
    EXPECT_EQ(d->pool[place.filter][place.index], nullptr);
  }
  // Kinds 18, 22 (without a still flow), 25 and 30 go nowhere.
  vrm::CBufferPool** video = d->pool[FILTER_VIDEOFLOW];
  const std::vector<vrm::CBufferPool*> videoBefore(video, video + kFlowPools);
  for (uint32_t id : {18u, 22u, 25u, 30u}) {
    EXPECT_EQ(flow.BindDynamicBufferPool(0, static_cast<CImageFlowDynamicPooID>(id), pool), 0);
  }
  EXPECT_EQ(std::vector<vrm::CBufferPool*>(video, video + kFlowPools), videoBefore);
  flow.ChannelTearDown(0);
  ReleaseProbes();
  flow.TearDown();
}

// The HITH statistics of a channel start get the size that algorithm control's noise and colour
// processor reports, in the video flow's own pool, and go back with the channel's stop.
TEST_F(ImageFlowGraph, HITHBuffersTakeTheSizeTheNoiseAndColourProcessorReports) {
  CAuditFlow& flow = AuditFlowSetUp();
  flow.Init(0);
  ASSERT_EQ(flow.ChannelSetup(0, kDepth), 0);
  vrm::CBufferPool* hith = flow.Descriptor(0)->pool[FILTER_VIDEOFLOW][VFLOWWEXA_BUFFER_POOL_HITH];
  ASSERT_NE(hith, nullptr);
  EXPECT_EQ(flow.HITHBufferMalloc(0), 0);
  EXPECT_EQ(hith->BufferInPoolGet(), 10u);
  // A header of 128 bytes and three sections of 9216, 6144 and 4096, each on 64 bytes.
  EXPECT_EQ(hith->SizeGet(0), 19584u);
  EXPECT_NE(flow.DescriptorWexa(0)->hithOutputBuffer, nullptr);
  EXPECT_EQ(flow.HITHBufferFree(0), 0);
  EXPECT_EQ(hith->BufferInPoolGet(), 0u);
  EXPECT_EQ(flow.DescriptorWexa(0)->hithOutputBuffer, nullptr);
  flow.ChannelTearDown(0);
  flow.DeInit(0);
  ReleaseProbes();
  flow.TearDown();
  flow.DeleteProcessBackEnd();
}

// The video flow's VIO output is bound, and unbound, only for a channel that the VIO filter has
// switched on.
TEST_F(ImageFlowGraph, TheVideoFlowsVioOutputFollowsTheVioFiltersChannelSwitch) {
  CAuditFlow& flow = AuditFlowSetUp();
  flow.Init(0);
  ASSERT_EQ(flow.ChannelSetup(0, kDepth), 0);
  const vrm::CObject* pipe = Named(PipeName("VFlowVIOOut"));
  ASSERT_NE(pipe, nullptr);
  ASSERT_NE(flow.VioGet(), nullptr);
  EXPECT_EQ(flow.BindVFlowOutputVio(0), 0);
  EXPECT_TRUE(Ends(pipe, eKind::kOutput, 0).empty());
  ASSERT_EQ(flow.VioGet()->SetEnable(0, 1), 0);
  EXPECT_EQ(flow.BindVFlowOutputVio(0), 0);
  EXPECT_EQ(Ends(pipe, eKind::kOutput, 0), (std::set<sEnd>{{"VF", 0, VFLOWWEXA_OUTPUT_VIO}}));
  EXPECT_EQ(flow.UnbindVFlowOutputVio(0), 0);
  EXPECT_TRUE(Ends(pipe, eKind::kOutput, 0).empty());
  flow.VioGet()->SetEnable(0, 0);
  flow.ChannelTearDown(0);
  flow.DeInit(0);
  ReleaseProbes();
  flow.TearDown();
  flow.DeleteProcessBackEnd();
}

// A channel's reset ends with its capture line's: on the multi-sync line the front camera's
// wrapper takes its camera out of sync.
TEST_F(ImageFlowGraph, AFrontChannelsResetTakesItsCameraOutOfSync) {
  CAuditFlow& flow = AuditFlowSetUp();
  flow.Init(2);
  CICBase* front = flow.chDescr[2].hIC;
  ASSERT_NE(front, nullptr);
  constexpr uint32_t kSyncMode = 1331;
  ASSERT_EQ(front->PropertyWrite(2, kSyncMode, 3), 0);  // synchronised to the pair's clock
  uint32_t mode = 0;
  ASSERT_EQ(front->PropertyRead(2, kSyncMode, &mode), 0);
  ASSERT_NE(mode, 0u);
  EXPECT_EQ(flow.Reset(2), 0);
  ASSERT_EQ(front->PropertyRead(2, kSyncMode, &mode), 0);
  EXPECT_EQ(mode, 0u);
  flow.DeInit(2);
  ReleaseProbes();
  flow.TearDown();
  flow.DeleteProcessBackEnd();
}

// A scale the flow cannot fill fails the request, however the host's memory cache answers.
TEST_F(ImageFlowGraph, NoiseReductionScalesThatCannotBeFilledFailTheRequest) {
  CAuditFlow& flow = AuditFlowSetUp();
  flow.Init(0);
  ASSERT_NE(CSystemConfigurator::instance, nullptr);
  // A back channel that is off answers every memory-cache request with success.
  CRPCClient rpc("RPCDaemon", nullptr, kPriority, nullptr, 0, 0);
  vrm::CBufferPool* const low = std::exchange(flow.commonPools[kCommonSBSLow], nullptr);
  EXPECT_EQ(flow.RequestMBNRBuffers(0, 0, 0), -1);
  flow.ReleaseMBNRBuffers();
  flow.commonPools[kCommonSBSLow] = low;
  EXPECT_EQ(flow.RequestMBNRBuffers(0, 0, 0), 0);
  EXPECT_EQ(low->BufferInPoolGet(), 4u);
  flow.ReleaseMBNRBuffers();
  EXPECT_EQ(low->BufferInPoolGet(), 0u);
  flow.DeInit(0);
  ReleaseProbes();
  flow.TearDown();
  flow.DeleteProcessBackEnd();
}

/// A power supply that only notes which rails it is asked for, and whether by the thread that made
/// it (the controller's, here) or by another task.
class CRailNotes final : public testing::CQuietPowerSupply {
 public:
  CRailNotes() : CQuietPowerSupply("RailNotes") {}
  bool TurnOnPower(uint32_t channel, ePowerRail rail) override {
    Note("on " + std::to_string(channel) + " " + std::to_string(rail));
    return true;
  }
  int WaitHWReady() override {
    Note("ready");
    return 0;
  }
  void Note(const std::string& what) {
    const std::lock_guard<std::mutex> hold(lock);
    notes.push_back(what + (vrm::os::TaskCurrent() == owner ? " (caller)" : " (task)"));
  }
  const vrm::Task owner = vrm::os::TaskCurrent();
  std::mutex lock;
  std::vector<std::string> notes;
};

// On the multi-sync line the first front camera's rails come up, and are waited for, before its
// camera starts (whose own start may switch rails after).
TEST_F(ImageFlowGraph, TheFirstFrontCameraOfTheMultiSyncLineGetsItsRailsBeforeItStarts) {
  MakeAuditFlow();
  CAuditFlow& flow = *flow_;
  CRailNotes rails;
  CPowerSupply* const before = std::exchange(CPowerSupply::instance, &rails);
  EXPECT_EQ(flow.SetupHardware(2), 0);
  EXPECT_EQ(flow.WaitHardware(2), 0);
  CPowerSupply::instance = before;
  ASSERT_GE(rails.notes.size(), 2u);
  EXPECT_EQ(rails.notes[0], "on 2 6 (caller)");
  EXPECT_EQ(rails.notes[1], "ready (caller)");
  flow.TeardownHardware(2);
  ReleaseProbes();
}

// With the dual-prime pairs, the set-up of channel 4 hands algorithm control the super-wide
// camera's sensor for its distortion calibration; the multi-sync line hands it none.
TEST_F(ImageFlowGraph, TheSuperWideChannelOfTheDualPrimeLineGivesAlgorithmControlItsSensor) {
  for (const bool dualPrime : {false, true}) {
    SCOPED_TRACE(dualPrime);
    board_testing::CBootInfo::Set(16, {{13, board_testing::kNoOptics}, {16, dualPrime ? 2u : 0u}});
    CAuditFlow& flow = AuditFlowSetUp();
    flow.Init(4);
    vrm::CNativeRig::LogTake();
    flow.ChannelSetup(4, kDepth);
    // No sensor is found natively, so the calibration is asked for and not found.
    EXPECT_EQ(vrm::CNativeRig::LogTake().find("SWIDE sensor handle missing!") != std::string::npos,
              dualPrime);
    flow.ChannelTearDown(4);
    flow.DeInit(4);
    ReleaseProbes();
    flow.TearDown();
    flow.DeleteProcessBackEnd();
    flow_.reset();
    multis_.clear();
    singles_.clear();
  }
}

}  // namespace
}  // namespace irisk
