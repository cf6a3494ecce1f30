// A generation-12 channel on a rig: its initialisation, its engine requests from the engine's
// shared pool, the sections they carry and the commands that its video flow receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/engine/board_queries.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/tests/lsc_fixture.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CalibrationMessage;
using testing::CFakeFlow;

class CProbe : public CAlgoControlWexa {
 public:
  CProbe() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 1) {}
  using CAlgoControlWexa::ChannelInit;
  using CAlgoControlWexa::CreateHWDriver;
  using CAlgoControlWexa::EnableComponent;
  using CAlgoControlWexa::GetComponentRegion;
  using CAlgoControlWexa::GetResource;
  using CAlgoControlWexa::ProcessingPipeInit;
  using CAlgoControlWexa::ReturnIspClientReq;
  using CAlgoControlWexa::SendReqToFlow;
  using CAlgoControlWexa::SendReqToStillFlow;
  using CAlgoControlWexa::SetComponentRegion;
};

/// A work item whose frame buffer holds a zeroed metadata record.
class CFrameEntry {
 public:
  CFrameEntry() : metas_("Metas", nullptr, 1, 1, kSizes, kAlignments) {
    meta_ = metas_.Get(vrm::kNoWait);
    std::memset(meta_->Data(), 0, meta_->Size());
    entry_ = reinterpret_cast<sEntry*>(storage_);
    entry_->bufferCount = 2;
    entry_->buffers[1] = meta_;
  }
  ~CFrameEntry() { meta_->Release(); }
  sMetaData& Meta() { return *meta_->Data<sMetaData>(); }
  sEntry* Entry() { return entry_; }

 private:
  static constexpr uint64_t kSizes[1] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlignments[1] = {64};
  vrm::CBufferPoolStatic metas_;
  vrm::CBuffer* meta_ = nullptr;
  alignas(16) uint8_t storage_[sizeof(sEntry) + sizeof(sFrameExtraInfo)] = {};
  sEntry* entry_ = nullptr;
};

class AlgoWexaRequest : public ::testing::Test {
 protected:
  static constexpr uint32_t kRequests = 2;

  AlgoWexaRequest() {
    CIspHWRegConfigWexa::Init(kRequests + 2, kRequests + 2);
    CIspEngineClientWexa::InitShared(kRequests);
    client_ = new CIspEngineClientWexa("Client", nullptr, 2, CIspEngineClientWexa::kOwnRegConfig);
    algo_ = std::make_unique<CProbe>();
    flow_ = std::make_unique<CFakeFlow>("VFlow", 0, algo_->FlowAckSemaphoreGet(), false);
    sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
    d.engineClient = client_;
    d.videoFlow = flow_.get();
  }
  /// Channel 0 with its drivers, on a still whose flow is `still`.
  sAlgoControlChDescr& StillChannel(CFakeFlow& still) {
    EXPECT_EQ(algo_->CreateHWDriver(0), 0);
    sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
    d.stillFlow = &still;
    d.stillFrame = 1;
    return d;
  }
  ~AlgoWexaRequest() override {
    flow_.reset();
    algo_.reset();
    delete client_;
    CIspEngineClientWexa::DestroyShared();
    CIspHWRegConfigWexa::Destroy();
  }

  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  CIspEngineClientWexa* client_ = nullptr;
  std::unique_ptr<CProbe> algo_;
  std::unique_ptr<CFakeFlow> flow_;
};

// A channel torn down loses its engine client, and its next initialisation brings a new one: the
// drivers are made again on the new client's register configuration, and none of them is left
// on the freed one (the address sanitiser sees the start values written into it).
TEST_F(AlgoWexaRequest, AChannelInitialisedAgainProgramsItsNewEngineClientsRegisters) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  ASSERT_EQ(algo_->ProcessingPipeInit(0), 0);
  delete client_;
  client_ = new CIspEngineClientWexa("Client", nullptr, 2, CIspEngineClientWexa::kOwnRegConfig);
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  const sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  d.engineClient = client_;
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  EXPECT_EQ(w.regConfig, client_->RegConfigGet());
  EXPECT_EQ(algo_->ProcessingPipeInit(0), 0);
  algo_->ChannelInit(0);
  ASSERT_NE(d.rawProcDrv, nullptr);
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_EQ(w.rscl[i], d.rawProcDrv->RawScaleGet(i)) << i;
    EXPECT_EQ(w.feStatsSub[i].blc, w.feStatsDrv[i]->BLCDrvGet()) << i;
  }
  EXPECT_EQ(w.procPipe0Res, w.visStatsDrv->Pipe0ResGet());
  EXPECT_EQ(w.hueMap, w.visStatsDrv->HueMapGet());
}

TEST_F(AlgoWexaRequest, InitialisationMakesTheDriversThatExistAndWritesTheDefaultTables) {
  EXPECT_EQ(algo_->CreateHWDriver(0), 0);
  const sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  const sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  EXPECT_EQ(w.regConfig, client_->RegConfigGet());
  ASSERT_NE(d.besDrv, nullptr);
  EXPECT_STREQ(d.besDrv->Name(), "AlgoCtrlBESProcDrv00");
  algo_->ChannelInit(0);
  uint32_t forward[257] = {};
  uint32_t inverse[257] = {};
  w.regConfig->AccessTable(75, forward, 257, 0, 0, 0);
  w.regConfig->AccessTable(83, inverse, 257, 0, 0, 0);
  const uint32_t forwardHead[8] = {0, 1152, 2304, 3456, 4608, 5767, 6814, 7770};
  const uint32_t inverseHead[8] = {0, 57, 114, 171, 228, 284, 341, 398};
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_EQ(forward[i], forwardHead[i]) << i;
    EXPECT_EQ(inverse[i], inverseHead[i]) << i;
  }
  EXPECT_EQ(forward[254], 65281u);
  EXPECT_EQ(forward[256], 65535u);
  EXPECT_EQ(inverse[255], 65018u);
  EXPECT_EQ(inverse[256], 65536u);
  EXPECT_EQ(w.sbmStart.curve[256], 65536u);
  EXPECT_EQ(w.sbmStart.header[0], 8u);
  EXPECT_EQ(w.tfDataFormat, 1);
  EXPECT_FLOAT_EQ(w.hdrScore.bias, -0.026717F);
  EXPECT_EQ(w.hdrScore.featureCount, 6);
  EXPECT_FLOAT_EQ(w.tileGdcStrength[0], 1.0F);
  ASSERT_NE(d.rawProcDrv, nullptr);
  ASSERT_NE(w.noiProcDrv, nullptr);
  ASSERT_NE(w.feStatsDrv[0], nullptr);
  ASSERT_NE(w.feStatsDrv[1], nullptr);
  EXPECT_NE(w.feStatsDrv[0], w.feStatsDrv[1]);
  EXPECT_STREQ(w.feStatsDrv[1]->Name(), "AlgoCtrlFEStatsProcDrv00");  // both carry one name
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_NE(w.rscl[i], nullptr) << i;
    EXPECT_NE(w.blc[i], nullptr) << i;
    EXPECT_NE(w.feStatsSub[i].blc, nullptr) << i;
    EXPECT_NE(w.feStatsSub[i].pdp, nullptr) << i;
  }
  EXPECT_NE(w.lsc, nullptr);
  EXPECT_NE(w.wbg, nullptr);
  ASSERT_NE(d.clrProcDrv, nullptr);
  EXPECT_STREQ(d.clrProcDrv->Name(), "AlgoCtrlClrProcDrv00");
  ASSERT_NE(w.visStatsDrv, nullptr);
  EXPECT_NE(w.msProcDrv, nullptr);
  EXPECT_NE(w.fuseProcDrv, nullptr);
  EXPECT_NE(w.procPipe0Res, nullptr);
  EXPECT_NE(w.procKeyRes, nullptr);
  EXPECT_NE(w.detKey, nullptr);
  EXPECT_NE(w.hueMap, nullptr);
  ASSERT_NE(d.fdDrv, nullptr);  // the base driver: no configurator says the chip has 1.4
  EXPECT_STREQ(d.fdDrv->Name(), "AlgoCtrlFDDrv00");
  EXPECT_EQ(algo_->ProcessingPipeInit(0), 0);
  int16_t ccm[9] = {};
  w.feStatsDrv[1]->CCMCoefficientsGet(ccm);
  EXPECT_EQ(0, std::memcmp(ccm, w.feStatsColour[1].ccm, sizeof(ccm)));
  EXPECT_EQ(w.feStatsColour[1].lumaChroma[0], 4899);
  EXPECT_EQ(w.feStatsColour[1].lumaChroma[18], 6757);
}

// A statistics command reaches the block driver that the channel's initialisation made: the AE
// window lands in the window's start and end words of statistics block 0 in the register image,
// and block 1 stays as it was. Before the drivers exist the command is refused.
TEST_F(AlgoWexaRequest, StatisticsCommandsProgramTheBlockDriversThatInitialisationMade) {
  algo_->Setup();
  algo_->Start();
  const sBTRect window = {400, 200, 640, 360};
  EXPECT_EQ(algo_->AEWindowSet(0, 0, 2, &window, true), -1);  // no driver yet
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  const sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  const sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  EXPECT_EQ(d.feStatDrv[0], w.feStatsDrv[0]);
  EXPECT_EQ(d.feStatDrv[1], w.feStatsDrv[1]);
  ASSERT_EQ(algo_->StatInputSizeConfig(0, 0, 1920, 1080), 0);
  ASSERT_EQ(algo_->AEWindowSet(0, 0, 2, &window, true), 0);
  const auto word = [&](uint32_t offset) {
    uint32_t value = 0;
    w.regConfig->ReadRegValue(offset, value);
    return value;
  };
  constexpr uint32_t kStart = 0x4434 + 4 * 2;
  constexpr uint32_t kEnd = 0x4454 + 4 * 2;
  EXPECT_EQ(word(CISPFEStatsDrvWexa::kInstance0 + kStart), 400u | 200u << 16);
  EXPECT_EQ(word(CISPFEStatsDrvWexa::kInstance0 + kEnd), 1040u | 560u << 16);
  EXPECT_EQ(word(CISPFEStatsDrvWexa::kInstance1 + kStart), 0u);
  algo_->Stop();
}

// The channel's initialisation makes its lens-shading calculator and adaptive shading, once, and
// the shading commands reach them: the host's calibration becomes the calculator's full-image
// table, and the adaptive switch lands in the adaptive object.
TEST_F(AlgoWexaRequest, ShadingCommandsReachTheObjectsThatInitialisationMade) {
  algo_->Setup();
  algo_->Start();
  EXPECT_EQ(algo_->ALSEnableSet(0, true, kALSMethodPolynomial), -1);  // no objects yet
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  const sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  ASSERT_NE(d.lensShading, nullptr);
  ASSERT_NE(d.adaptiveLS, nullptr);
  CLensShadingQuil* lens = d.lensShading;
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  EXPECT_EQ(d.lensShading, lens);  // made once

  ASSERT_EQ(algo_->ALSEnableSet(0, true, kALSMethodPolynomial), 0);
  EXPECT_TRUE(d.adaptiveLS->IsEnabled());
  const std::vector<uint8_t> message = CalibrationMessage(
      9, 7, 128, 2176, 1664,
      [](unsigned k, uint32_t c, uint32_t r) { return static_cast<uint16_t>(8192 + k + c + r); });
  ASSERT_EQ(algo_->LsParamsFullImageSet(0, message.data(), message.size()), 0);
  EXPECT_EQ(lens->FullImageColumns(), 9);
  EXPECT_EQ(lens->FullImageRows(), 7);
  algo_->Stop();
}

TEST_F(AlgoWexaRequest, RequestsComeFromTheSharedPoolAndAnExhaustedPoolProgramsNothing) {
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  algo_->GetResource(0);
  ASSERT_NE(d.ispReq, nullptr);
  const uint32_t first = d.ispReqId;
  EXPECT_EQ(d.ispReqIdCopy, first);
  EXPECT_EQ(d.ispReq, CIspEngineClientWexa::RequestConfig(first));
  algo_->GetResource(0);
  ASSERT_NE(d.ispReq, nullptr);
  const uint32_t second = d.ispReqId;
  EXPECT_NE(second, first);
  algo_->GetResource(0);
  EXPECT_EQ(d.ispReq, nullptr);
  EXPECT_EQ(d.ispReqId, kNoRequestIndex);
  EXPECT_EQ(d.ispReqCopy, nullptr);
  algo_->ReturnIspClientReq(0, kNoRequestIndex);  // ignored
  algo_->ReturnIspClientReq(0, 77);               // ignored
  algo_->ReturnIspClientReq(0, first);
  algo_->GetResource(0);
  EXPECT_EQ(d.ispReqId, first);
}

TEST_F(AlgoWexaRequest, TheFirstFrameSetsTheFlowUpAndTheSecondSendsOnlyItsUpdates) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  w.statsEnable[0] = 1;
  w.dma[13] = 1;
  algo_->GetResource(0);
  ASSERT_NE(d.ispReq, nullptr);
  EXPECT_EQ(algo_->SendReqToFlow(0, nullptr), 0);
  // The temporal filter, stopped since the channel's reset and not bypassed, starts too.
  const std::vector<std::string> first = {
      "SetupFlow", "SetVisProcDmaDstConfig", "StartFlow", "SetPyramidConfig", "EnableDma",
      "StartCTF",  "EnableTileGDC"};
  EXPECT_EQ(flow_->Names(), first);
  EXPECT_EQ(flow_->commands[4].words, (std::vector<uint32_t>{9, 9, 1}));
  EXPECT_EQ(flow_->start.frameIdentifier, d.ispReqId);
  EXPECT_EQ(d.videoFlowStarted, 1);
  EXPECT_EQ(w.sourceWords[0], 4u);
  EXPECT_EQ(w.destWords[0], 41u);
  EXPECT_NE(flow_->setup.destinationEnables & (1U << 10), 0u);
  // The kind word names the engine's source: the memory input, not a sensor interface.
  EXPECT_EQ(flow_->setup.input.dataSourceOverride, 5u);

  d.videoFramesSent = 1;
  const size_t mark = flow_->commands.size();
  EXPECT_EQ(algo_->SendReqToFlow(0, nullptr), 0);
  const std::vector<std::string> second = {"UpdateAlgData", "SetPyramidConfig", "EnableTileGDC"};
  EXPECT_EQ(flow_->Names(mark), second);

  // A switch that changes sends its DMA, and the output word from 0 to non-zero sets up again.
  w.dma[13] = 0;
  w.backEnd.destWord[kWexaVideoFlow] = 1;
  const size_t mark2 = flow_->commands.size();
  algo_->SendReqToFlow(0, nullptr);
  const std::vector<std::string> third = {"SetupFlow", "SetVisProcDmaDstConfig",
                                          "StartFlow", "SetPyramidConfig",
                                          "EnableDma", "EnableTileGDC"};
  EXPECT_EQ(flow_->Names(mark2), third);
  EXPECT_EQ(flow_->calls, (std::vector<std::string>{"StopFlow", "ExitFlow"}));
}

// A video request carries the sections that the frame's switches call for, each equal to the
// channel's own configuration, and no other: a marker in the first register that each section
// carries, written into the channel's configuration, reaches the request exactly for the sections
// of the case.
TEST_F(AlgoWexaRequest, AVideoRequestCarriesTheSectionsItsFrameCallsFor) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  // Every frame copies these, and the back-end scaler's records where the chip has them.
  std::vector<uint32_t> always = {24, 26, 27, 29, 30, 33, 34, 35, 36, 37, 39};
  if (BesRecordsSupported()) {
    always.push_back(43);
  }
  struct sCase {
    const char* name;
    void (*set)(sAlgoControlChDescr&, sAlgoControlWexaCh&);
    std::vector<uint32_t> more;
  };
  const sCase cases[] = {
      {"plain", [](sAlgoControlChDescr&, sAlgoControlWexaCh&) {}, {}},
      {"statistics 0",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) { c.statsEnable[0] = 1; },
       {18, 20}},
      {"statistics 1",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) { c.statsEnable[1] = 1; },
       {19, 21}},
      {"first vision request",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) { c.visionRequest[0] = 1; },
       {44}},
      {"second vision request",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) { c.visionRequest[1] = 1; },
       {44, 46}},
      {"property 5139",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) { c.property5139 = 1; },
       {44, 46}},
      {"second raw scaler",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) { c.secondRawScaler = 1; },
       {25}},
      {"output bit 11",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) {
         c.backEnd.destWord[kWexaVideoFlow] = 1U << 11;
       },
       {31}},
      {"output bit 12",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) {
         c.backEnd.destWord[kWexaVideoFlow] = 1U << 12;
       },
       {32}},
      {"output bit 16",
       [](sAlgoControlChDescr&, sAlgoControlWexaCh& c) {
         c.backEnd.destWord[kWexaVideoFlow] = 1U << 16;
       },
       {53}},
      {"hue-map step",
       [](sAlgoControlChDescr& e, sAlgoControlWexaCh&) {
         e.multiStepActive = 1;
         e.msMode = 3;
         e.stepId = 0;
       },
       {52}},
      {"second step of the hue-map mode",
       [](sAlgoControlChDescr& e, sAlgoControlWexaCh&) {
         e.multiStepActive = 1;
         e.msMode = 3;
         e.stepId = 1;
       },
       {}},
  };
  // The first register of each section that its copies carry.
  std::vector<int64_t> probe(regmap::kSectionCount, -1);
  for (uint32_t section = 0; section < regmap::kSectionCount; ++section) {
    const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
    if (layout.partCount > 0 && regmap::kParts[layout.parts[0]].rangeCount > 0) {
      probe[section] = regmap::kParts[layout.parts[0]].ranges[0].start;
    }
  }
  uint32_t round = 0;
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    d.multiStepActive = 0;
    d.msMode = 0;
    d.stepId = 0;
    w.statsEnable[0] = w.statsEnable[1] = 0;
    w.visionRequest[0] = w.visionRequest[1] = 0;
    w.property5139 = 0;
    w.secondRawScaler = 0;
    w.backEnd.destWord[kWexaVideoFlow] = 0;
    c.set(d, w);
    for (uint32_t s = 0; s < regmap::kSectionCount; ++s) {
      if (probe[s] >= 0) {
        w.regConfig->WriteRegValue(static_cast<uint32_t>(probe[s]), round << 8 | s);
      }
    }
    algo_->GetResource(0);
    ASSERT_NE(d.ispReq, nullptr);
    CIspHWRegConfigWexa* request = d.ispReq;
    const uint32_t index = d.ispReqId;
    algo_->SendReqToFlow(0, nullptr);
    std::vector<uint32_t> expected = always;
    expected.insert(expected.end(), c.more.begin(), c.more.end());
    for (uint32_t s = 0; s < regmap::kSectionCount; ++s) {
      if (probe[s] < 0) {
        continue;
      }
      uint32_t value = 0;
      request->ReadRegValue(static_cast<uint32_t>(probe[s]), value);
      const bool copied = std::ranges::find(expected, s) != expected.end();
      EXPECT_EQ(value == (round << 8 | s), copied) << "section " << s;
    }
    algo_->ReturnIspClientReq(0, index);
  }
}

TEST_F(AlgoWexaRequest, AFramesMultiPassModeIsSentOnceAndOneBeyondTheTableIsTakenAsNone) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  const uint64_t sizes[1] = {sizeof(sMetaData)};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic metas("Metas", nullptr, 1, 1, sizes, alignments);
  vrm::CBuffer* meta = metas.Get(vrm::kNoWait);
  ASSERT_NE(meta, nullptr);
  std::memset(meta->Data(), 0, meta->Size());
  alignas(16) uint8_t storage[sizeof(sEntry) + sizeof(sFrameExtraInfo)] = {};
  auto* entry = reinterpret_cast<sEntry*>(storage);
  entry->bufferCount = 2;
  entry->buffers[1] = meta;
  auto modes = [&] {
    std::vector<std::vector<uint32_t>> sent;
    for (const auto& command : flow_->commands) {
      if (command.name == "ConfigureMultiPassMultiStep") {
        sent.push_back(command.words);
      }
    }
    return sent;
  };
  meta->Data<sMetaData>()->gen12.multiPass = 2U << 12;
  algo_->GetResource(0);
  algo_->SendReqToFlow(0, entry);
  algo_->SendReqToFlow(0, entry);  // unchanged: not sent again
  EXPECT_EQ(modes(), (std::vector<std::vector<uint32_t>>{{2, 5, 0, 1}}));
  vrm::CNativeRig::LogTake();
  meta->Data<sMetaData>()->gen12.multiPass = 9U << 12;
  algo_->SendReqToFlow(0, entry);
  EXPECT_EQ(modes(), (std::vector<std::vector<uint32_t>>{{2, 5, 0, 1}, {0, 1, 0, 1}}));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("beyond the tables"), std::string::npos);
  meta->Release();
}

TEST_F(AlgoWexaRequest, TheHueMapStepSetsTheFlowUpOnItsBinnedWindow) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  const uint64_t sizes[1] = {sizeof(sMetaData)};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic metas("Metas", nullptr, 1, 1, sizes, alignments);
  vrm::CBuffer* meta = metas.Get(vrm::kNoWait);
  ASSERT_NE(meta, nullptr);
  std::memset(meta->Data(), 0, meta->Size());
  meta->Data<sMetaData>()->gen12.binningH = 2;
  meta->Data<sMetaData>()->gen12.binningV = 4;
  alignas(16) uint8_t storage[sizeof(sEntry) + sizeof(sFrameExtraInfo)] = {};
  auto* entry = reinterpret_cast<sEntry*>(storage);
  entry->bufferCount = 2;
  entry->buffers[1] = meta;
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  d.size.inputFrameSize = {1000, 800};
  d.size.frameCrop = {10, 20, 1000, 800};
  d.multiStepActive = 1;
  d.msMode = 5;
  d.stepId = 0;
  algo_->GetResource(0);
  algo_->SendReqToFlow(0, entry);
  EXPECT_EQ(flow_->setup.input.dataSourceOverride, 35u);  // the hue map's source
  EXPECT_EQ(flow_->setup.input.x, 4);                     // 10 / 2, rounded down to even
  EXPECT_EQ(flow_->setup.input.y, 4);                     // 20 / 4, rounded down to even
  EXPECT_EQ(flow_->setup.input.width, 500);
  EXPECT_EQ(flow_->setup.input.height, 200);
  const std::vector<std::string> names = flow_->Names();
  EXPECT_NE(std::find(names.begin(), names.end(), "SetHueMapDmaDstConfig"), names.end());
  // A binning factor of 0 gives an empty window rather than a division by zero.
  meta->Data<sMetaData>()->gen12.binningH = 0;
  algo_->WexaChannelGet(0)->flowRestart = 1;
  algo_->SendReqToFlow(0, entry);
  EXPECT_EQ(flow_->setup.input.width, 0);
  meta->Release();
}

TEST_F(AlgoWexaRequest, TheStillFlowTakesItsOwnSectionsSwitchesAndCopies) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  CFakeFlow still("SFlow", 0, algo_->FlowAckSemaphoreGet(), true);
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  d.stillFlow = &still;
  d.stillFrame = 1;
  w.statsEnable[0] = 1;
  w.backEnd.destWord[kWexaStillFlow] = 0;  // bits 13 and 14 clear: no statistics sections or bits
  w.dma[17] = 1;                           // never sent to the still flow
  w.dma[22] = 1;                           // EnableDma(4, 0)
  algo_->GetResource(0);
  EXPECT_EQ(algo_->SendReqToStillFlow(0, nullptr), 0);
  EXPECT_EQ(still.setup.destinationEnables & (3U << 10), 0u);
  EXPECT_EQ(w.destWords[0], 0u);  // the statistics sections were not copied
  std::vector<std::vector<uint32_t>> dmas;
  for (const auto& command : still.commands) {
    if (command.name == "EnableDma") {
      dmas.push_back(command.words);
    }
  }
  EXPECT_EQ(dmas, (std::vector<std::vector<uint32_t>>{{4, 0, 1}}));
  EXPECT_EQ(d.stillFlowStarted, 1);
  EXPECT_EQ(d.videoFlowStarted, 0);
  EXPECT_TRUE(flow_->commands.empty());  // the video flow heard nothing
  // The next still frame is an update, and the still flow is never restarted.
  d.stillFramesSent = 1;
  w.backEnd.destWord[kWexaVideoFlow] = 5;
  const size_t mark = still.commands.size();
  algo_->SendReqToStillFlow(0, nullptr);
  EXPECT_EQ(still.Names(mark).front(), "UpdateAlgData");
  EXPECT_TRUE(still.calls.empty());
  // With mask bit 13 the statistics sections and their words come back.
  w.backEnd.destWord[kWexaStillFlow] = 1U << 13;
  algo_->SendReqToStillFlow(0, nullptr);
  EXPECT_EQ(w.destWords[0], 41u);
}

TEST_F(AlgoWexaRequest, AFirstStillOfMultiPassModeTwoSelectsItsStreamsForPassFour) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  CFakeFlow still("SFlow", 0, algo_->FlowAckSemaphoreGet(), true);
  const uint64_t sizes[1] = {sizeof(sMetaData)};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic metas("Metas", nullptr, 1, 1, sizes, alignments);
  vrm::CBuffer* meta = metas.Get(vrm::kNoWait);
  ASSERT_NE(meta, nullptr);
  std::memset(meta->Data(), 0, meta->Size());
  meta->Data<sMetaData>()->gen12.multiPass = 2U << 12;
  alignas(16) uint8_t storage[sizeof(sEntry) + sizeof(sFrameExtraInfo)] = {};
  auto* entry = reinterpret_cast<sEntry*>(storage);
  entry->bufferCount = 2;
  entry->buffers[1] = meta;
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  d.stillFlow = &still;
  d.stillFrame = 1;
  d.multiPassActive = 1;
  d.mpMode = 2;
  d.bes[2].outEn = 1;
  algo_->GetResource(0);
  algo_->SendReqToStillFlow(0, entry);
  std::vector<std::vector<uint32_t>> selects;
  for (const auto& command : still.commands) {
    if (command.name == "ConfigOutStreamSelect") {
      selects.push_back(command.words);
    }
  }
  // Stream 1, then stream 0 and stream 4 with output pass 4.
  EXPECT_EQ(selects,
            (std::vector<std::vector<uint32_t>>{{1, 0, 1, 1}, {0, 4, 1, 1}, {4, 4, 0, 1}}));
  // The still flow takes its modes, and then the whole input window again.
  const std::vector<std::string> names = still.Names();
  const auto modes = std::find(names.begin(), names.end(), "ConfigureMultiPassMultiStep");
  EXPECT_TRUE(modes != names.end() &&
              std::find(modes, names.end(), "UpdateInputConfig") != names.end());
  meta->Release();
}

// The still flow finds each pass's engine request by the pass that the frame carries, so every
// pass of a multi-pass still goes in under its own pass; the video flow runs its frames as pass 0.
TEST_F(AlgoWexaRequest, EachPassOfAStillGoesToTheStillFlowUnderItsOwnPass) {
  CFakeFlow still("SFlow", 0, algo_->FlowAckSemaphoreGet(), true);
  CFrameEntry frame;
  sAlgoControlChDescr& d = StillChannel(still);
  d.bes[2].outEn = 1;
  d.multiPassActive = 1;
  d.mpMode = 2;
  frame.Meta().gen12.multiPass = 2U << 12;
  for (uint16_t pass = 0; pass < kMultiPassCounts[2]; ++pass) {
    SCOPED_TRACE(pass);
    d.passId = pass;
    algo_->GetResource(0);
    algo_->SendReqToStillFlow(0, frame.Entry());
    ++d.stillFramesSent;
    EXPECT_EQ(still.start.passIndex, pass);
    EXPECT_EQ(still.start.frameIdentifier, d.ispReqId);
    algo_->ReturnIspClientReq(0, d.ispReqId);
  }
  d.stillFrame = 0;
  d.passId = 2;
  algo_->GetResource(0);
  algo_->SendReqToFlow(0, frame.Entry());
  EXPECT_EQ(flow_->start.passIndex, 0u) << "the video flow";
}

// The still flow writes the third back-end output into the still's own buffer: its set-up
// describes that one stream, where the image-size set-up placed the still, in the third output's
// format and stride, and not the preview outputs, whose buffers it does not take. A later still
// placed elsewhere sends the new place.
TEST_F(AlgoWexaRequest, TheStillFlowIsSetUpWithTheStillsPlaceInTheThirdOutput) {
  CFakeFlow still("SFlow", 0, algo_->FlowAckSemaphoreGet(), true);
  CFrameEntry frame;
  sAlgoControlChDescr& d = StillChannel(still);
  d.bes[0].outEn = d.bes[1].outEn = d.bes[2].outEn = 1;
  d.bes[0].outW = 640;
  d.bes[0].outH = 480;
  d.bes[2].outFormat = 1;
  d.params.outPackType[2] = 512;
  d.size.stillOutputOrigin = {64, 16};
  d.size.stillOutputSize = {512, 288};
  algo_->GetResource(0);
  algo_->SendReqToStillFlow(0, frame.Entry());
  ASSERT_EQ(still.setup.streamCount, 1u);
  const sFlowBaseOutStrmConfig& stream = still.setup.streams[0];
  EXPECT_EQ(std::vector<uint32_t>({stream.x, stream.y, stream.width, stream.height,
                                   stream.dmaFormat, stream.packType}),
            (std::vector<uint32_t>{64, 16, 512, 288, 18, 512}));
  EXPECT_EQ(still.setup.outputSelect, 0u);

  ++d.stillFramesSent;
  still.commands.clear();
  algo_->SendReqToStillFlow(0, frame.Entry());
  EXPECT_TRUE(std::none_of(still.commands.begin(), still.commands.end(), [](const auto& c) {
    return c.name == "ConfigOutStream" && c.words[0] == 0;
  })) << "the same place is not sent again";
  d.size.stillOutputSize = {256, 144};
  still.commands.clear();
  algo_->SendReqToStillFlow(0, frame.Entry());
  std::vector<std::vector<uint32_t>> streams;
  for (const auto& command : still.commands) {
    if (command.name == "ConfigOutStream" && command.words[0] == 0) {
      streams.emplace_back(command.words.begin(), command.words.begin() + 6);
    }
  }
  EXPECT_EQ(streams, (std::vector<std::vector<uint32_t>>{{0, 1, 64, 16, 256, 144}}));
}

// A still of another multi-pass mode selects its own output pass and nothing more: the flow drops
// the earlier mode's selections itself as it takes the new mode. Without a multi-pass mode no
// pass-1 stream is selected.
TEST_F(AlgoWexaRequest, AStillOfAnotherMultiPassModeSelectsOnlyItsOwnOutputPass) {
  CFakeFlow still("SFlow", 0, algo_->FlowAckSemaphoreGet(), true);
  CFrameEntry frame;
  sAlgoControlChDescr& d = StillChannel(still);
  d.bes[2].outEn = 1;
  using Selects = std::vector<std::vector<uint32_t>>;
  const struct {
    uint32_t mode;
    Selects selects;  // stream, pass, on, to the sink
  } kStills[] = {
      {2, {{1, 0, 1, 1}, {0, 4, 1, 1}, {4, 4, 0, 1}}},
      {3, {{1, 0, 1, 1}, {0, 1, 1, 1}, {4, 1, 0, 1}}},
      {0, {{0, 0, 1, 1}, {4, 0, 0, 1}}},
  };
  for (const auto& c : kStills) {
    SCOPED_TRACE(c.mode);
    frame.Meta().gen12.multiPass = c.mode << 12;
    d.mpMode = static_cast<uint8_t>(c.mode);
    d.multiPassActive = c.mode != 0 ? 1 : 0;
    still.commands.clear();
    algo_->GetResource(0);
    algo_->SendReqToStillFlow(0, frame.Entry());
    ++d.stillFramesSent;
    Selects selects;
    for (const auto& command : still.commands) {
      if (command.name == "ConfigOutStreamSelect") {
        selects.push_back(command.words);
      }
    }
    EXPECT_EQ(selects, c.selects);
  }
}

// The step that completes a multi-step frame selects its raw stream first, when the frame has a
// raw output, and then stream 0 once for each back-end output that is on (the third only for a
// still); on the still flow the third output takes the raw stream's place at the last step of
// modes 2 and 4. The other steps deselect all five streams before the modes are configured.
TEST_F(AlgoWexaRequest, TheStepThatCompletesAFrameSelectsItsRawStreamAndItsOutputs) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  CFakeFlow still("SFlow", 0, algo_->FlowAckSemaphoreGet(), true);
  CFrameEntry frame;
  sEntry* entry = frame.Entry();
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  d.stillFlow = &still;
  d.multiStepActive = 1;
  d.bes[0].outEn = 1;
  d.bes[1].outEn = 1;
  using Selects = std::vector<std::vector<uint32_t>>;
  const Selects kBoth = {{0, 0, 1, 1}, {0, 0, 1, 1}};
  const struct {
    uint8_t kind;  // 0 the video flow
    uint32_t mode;
    uint32_t step;
    uint32_t rawMode;
    uint8_t third;  // the third back-end output, on a still
    Selects selects;
  } cases[] = {
      {0, 3, 1, 3, 0, {{2, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
      {0, 5, 1, 2, 0, {{2, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
      {0, 2, 1, 0, 0, kBoth},
      {1, 4, 1, 2, 1, {{2, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
      {1, 2, 1, 3, 0, {{2, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
      {1, 3, 1, 2, 1, {{2, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
      {0, 5, 0, 2, 0, {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int{c.kind} << " mode " << c.mode << " step "
                                      << c.step << " raw " << c.rawMode);
    d.msMode = c.mode;
    d.stepId = c.step;
    d.stillFrame = c.kind;
    d.bes[2].outEn = c.third;
    frame.Meta().gen12.rawOutputMode = c.rawMode;
    CFakeFlow& flow = c.kind == 0 ? *flow_ : still;
    const size_t mark = flow.commands.size();
    algo_->UpdateMultiPassConfig(0, entry, c.kind);
    Selects selects;
    for (size_t i = mark; i < flow.commands.size(); ++i) {
      if (flow.commands[i].name == "ConfigOutStreamSelect") {
        selects.push_back(flow.commands[i].words);
      }
    }
    EXPECT_EQ(selects, c.selects);
  }
}

// A frame that sends its raw output sets the flow up with the raw stream's select, so that the
// flow files the set-up's descriptor as stream 2 rather than as a back-end output; on the still
// flow only while the third back-end output is off.
TEST_F(AlgoWexaRequest, ARawOutputFrameSetsTheFlowUpOnTheRawStream) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  CFakeFlow still("SFlow", 0, algo_->FlowAckSemaphoreGet(), true);
  CFrameEntry frame;
  sEntry* entry = frame.Entry();
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  d.stillFlow = &still;
  d.bes[0].outEn = 1;
  const struct {
    bool still;
    uint32_t rawMode;
    uint8_t third;
    uint32_t select;
  } cases[] = {{false, 2, 0, 2}, {false, 0, 0, 0}, {false, 3, 0, 0},
               {true, 2, 0, 2},  {true, 2, 1, 0},  {true, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.still ? "still" : "video") << " raw " << c.rawMode
                                      << " third " << int{c.third});
    frame.Meta().gen12.rawOutputMode = c.rawMode;
    d.bes[2].outEn = c.third;
    d.stillFrame = c.still ? 1 : 0;
    d.videoFlowStarted = d.stillFlowStarted = 0;
    algo_->GetResource(0);
    if (c.still) {
      algo_->SendReqToStillFlow(0, entry);
      EXPECT_EQ(still.setup.outputSelect, c.select);
    } else {
      algo_->SendReqToFlow(0, entry);
      EXPECT_EQ(flow_->setup.outputSelect, c.select);
    }
    algo_->ReturnIspClientReq(0, d.ispReqId);
  }
}

// The chroma temporal filter's stopped and started flags are the channel's: a filter that the
// request starts is seen as running by the base's stops, and one that the base stopped (the
// channel's stop, a synchronised partner's) is neither stopped again nor taken as running.
TEST_F(AlgoWexaRequest, TheTemporalFilterKeepsItsStateInTheChannel) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  d.size.noiSize = {640, 480};
  auto count = [&](const std::string& name, size_t from) {
    const std::vector<std::string> names = flow_->Names(from);
    return std::count(names.begin(), names.end(), name);
  };
  EXPECT_NE(d.ctfStopped, 0);  // as the channel's reset leaves it
  algo_->GetResource(0);
  algo_->SendReqToFlow(0, nullptr);
  EXPECT_EQ(count("StartCTF", 0), 1);  // a stopped filter starts without a stop
  EXPECT_TRUE(flow_->calls.empty());
  EXPECT_EQ(d.ctfStopped, 0);
  EXPECT_EQ(d.ctfStopPending, 1);
  // The base stops the filter, as at the channel's stop.
  d.ctfStopped = 1;
  d.ctfStopPending = 0;
  w.flowRestart = 1;
  d.videoFramesSent = 1;
  const size_t mark = flow_->commands.size();
  algo_->SendReqToFlow(0, nullptr);
  EXPECT_EQ(std::count(flow_->calls.begin(), flow_->calls.end(), "StopCTF"), 0);
  EXPECT_EQ(count("StartCTF", mark), 1);
}

// The host's raw-resize property (5136) has the vision read the resized raw: the request's vision
// source is the channel's own input, and the vision destination takes the raw-resize description.
TEST_F(AlgoWexaRequest, TheRawResizePropertyPointsTheVisionAtTheResizedRaw) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  algo_->Setup();
  algo_->Start();
  sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  w.visionRequest[0] = 1;
  w.visionRawResizeWord = 0x5136;
  w.visionDefaultWord = 0xDEF;
  auto destination = [&] {
    uint32_t word = 0;
    for (const auto& command : flow_->commands) {
      if (command.name == "SetVisProcDmaDstConfig") {
        word = command.words[0];
      }
    }
    return word;
  };
  algo_->GetResource(0);
  algo_->SendReqToFlow(0, nullptr);
  EXPECT_EQ(w.sourceWords[2], 18u);
  EXPECT_EQ(destination(), 0xDEFu);
  ASSERT_EQ(algo_->PropertyWrite(0, 5136, 1), 0);
  w.flowRestart = 1;  // a full set-up sends the vision destination again
  algo_->SendReqToFlow(0, nullptr);
  EXPECT_EQ(w.sourceWords[2], 4u);  // channel 0 + 4
  EXPECT_EQ(destination(), 0x5136u);
  algo_->Stop();
}

// The channel counts its tile GDC as active when the host switched it on for video or for stills;
// the second switch of a kind, its warp's, does not count.
TEST_F(AlgoWexaRequest, TheTileGdcIsActiveWithEitherKindsFirstSwitch) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  algo_->Setup();
  algo_->Start();
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  d.params.hasDistCal = 1;
  const struct {
    bool video, still, videoWarp, stillWarp;
    uint8_t active;
  } cases[] = {{true, false, false, false, 1},
               {false, true, false, false, 1},
               {false, false, true, true, 0},
               {false, false, false, false, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(algo_->TileGDCEnable(0, c.video, c.still, c.videoWarp, c.stillWarp), 0);
    algo_->ChannelInit(0);
    EXPECT_EQ(algo_->WexaChannelGet(0)->tileGdcActive, c.active)
        << c.video << c.still << c.videoWarp << c.stillWarp;
  }
  algo_->Stop();
}

TEST_F(AlgoWexaRequest, ComponentSwitchesReachTheirDriversAndKeepTheirCopies) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  struct sCase {
    int32_t id;
    bool enable;
    int result;  // -1: the component's driver is not in this image
  };
  const sCase cases[] = {{4, true, 0},   {5, false, 0},  {8, false, 0},  {13, false, 0},
                         {21, false, 0}, {23, false, 0}, {28, false, 0}, {29, false, 0},
                         {3, true, 0},   {42, true, 0},  {0, true, 0},   {99, true, 0}};
  for (const sCase& c : cases) {
    EXPECT_EQ(algo_->EnableComponent(0, c.id, c.enable), c.result) << c.id;
  }
  EXPECT_EQ(w.stats.raw.blcEnable, 1);  // where the black-level set-up reads it
  EXPECT_EQ(d.params.rnfEn, 0);         // and the raw noise filter's
  EXPECT_EQ(w.componentOn[3], 1);
  EXPECT_TRUE(d.rawProcDrv->IsRNFBypass());
  EXPECT_TRUE(d.rawProcDrv->IsHRBypass());
  EXPECT_TRUE(w.noiProcDrv->IsCTFBypass());
  EXPECT_EQ(w.noiGammaBypass[0], 1);  // component 21 switched off keeps its bypass
  EXPECT_EQ(w.goc1Bypass, 1);         // kept, though the colour driver is absent
  // The black level reaches raw scaler 1's sub-driver only with the second raw scaler.
  EXPECT_TRUE(w.rscl[0]->IsPDCBypass());
  EXPECT_FALSE(w.rscl[1]->IsPDCBypass());
  w.secondRawScaler = 1;
  EXPECT_EQ(algo_->EnableComponent(0, 5, false), 0);
  EXPECT_TRUE(w.rscl[1]->IsPDCBypass());

  const sBTRect rnf = {100, 50, 200, 100};
  EXPECT_EQ(algo_->SetComponentRegion(0, 8, &rnf), 0);
  EXPECT_EQ(w.componentRegion[8].x0, 100u);
  EXPECT_EQ(w.componentRegion[8].y0, 50u);
  EXPECT_EQ(w.componentRegion[8].x1, 300u);
  EXPECT_EQ(w.componentRegion[8].y1, 150u);
  const sBTRect lsc = {8, 4, 64, 32};
  EXPECT_EQ(algo_->SetComponentRegion(0, 11, &lsc), 0);
  sBTRect back = {};
  EXPECT_EQ(algo_->GetComponentRegion(0, 11, &back), 0);
  EXPECT_EQ(back.x, 8u);
  EXPECT_EQ(back.width, 64u);
  // Identifiers without a region change nothing.
  sBTRegion before[45];
  std::memcpy(before, w.componentRegion, sizeof(before));
  for (int32_t id : {3, 42, 0, 2, 45, -1}) {
    EXPECT_EQ(algo_->SetComponentRegion(0, id, &rnf), 0) << id;
  }
  EXPECT_EQ(0, std::memcmp(before, w.componentRegion, sizeof(before)));
  EXPECT_TRUE(d.clrProcDrv->IsLTMBypass());
  EXPECT_EQ(algo_->SetComponentRegion(0, 28, &rnf), 0);
  EXPECT_EQ(algo_->GetComponentRegion(0, 28, &back), 0);
  EXPECT_EQ(back.x, 100u);
  EXPECT_EQ(back.width, 200u);
}

// One preview frame's size set-up on the channel's own drivers: every block that takes a size or a
// region from it finds it in the register image. Input 4000 x 3000 with both raw scalers and SBS:
// raw blocks 2000 x 3000, multi-scale and noise 1000 x 1500, SBS output 2000 x 3000.
TEST_F(AlgoWexaRequest, TheSizeSetUpProgramsTheRegionsAndCentresOfEveryBlock) {
  ASSERT_EQ(algo_->CreateHWDriver(0), 0);
  sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
  const sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
  ASSERT_EQ(d.msProcDrv, w.msProcDrv);
  ASSERT_EQ(d.noiProcDrv, w.noiProcDrv);
  const uint64_t sizes[1] = {sizeof(sMetaData)};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic metas("Metas", nullptr, 1, 1, sizes, alignments);
  vrm::CBuffer* buffer = metas.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  sMetaData& m = *buffer->Data<sMetaData>();
  std::memset(&m, 0, sizeof m);
  m.frameCount = 3;
  m.algo.inputRect = {0, 0, 4000, 3000};
  m.algo.frameCrop = {0, 0, 4000, 3000};
  m.algo.sensorIndex = 7;  // no tuning object: no high-quality region
  algo_->WexaChannelGet(0)->secondRawScaler = 1;
  d.dualRsclActive = 1;
  d.params.dualRsclEnable = 1;
  d.sbsActive = 1;
  d.size.previewLtmCandidate.startX = -3 * 65536;
  d.size.previewLtmCandidate.startY = 2 * 65536;
  d.size.previewLtmCandidate.blockWidth = 100;
  d.size.previewLtmCandidate.blockHeight = 150;
  sFrameExtraInfo extra = {};
  algo_->ImageSizeSetup(0, buffer, nullptr, &extra);
  buffer->Release();

  CIspHWRegConfig& reg = *w.regConfig;
  auto word = [&reg](uint32_t offset) {
    uint32_t value = 0;
    reg.ReadRegValue(offset, value);
    return value;
  };
  auto pair = [](uint32_t x, uint32_t y) { return x | y << 16; };
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t mask;
    uint32_t value;
  };
  const Case cases[] = {
      {"RNF optical centre", 0x44050, 0x3FFF3FFF, pair(1000, 1500)},
      {"demosaic optical centre", 0x480C0, 0x3FFF3FFF, pair(1000, 1500)},
      {"raw MBNR optical centre", 0x4CC10, 0x3FFF3FFF, pair(500, 750)},
      {"multi-scale source", 0x54000, 0xFFFFFFFF, pair(1000, 1500)},
      {"multi-scale source copy", 0x58000, 0xFFFFFFFF, pair(1000, 1500)},
      {"multi-scale MBNR centre", 0x5445C, 0xFFFFFFFF, pair(500, 750)},
      {"CTF region start", 0x50170, 0xFFFFFFFF, 0},
      {"CTF region end", 0x50174, 0xFFFFFFFF, pair(1000, 1500)},
      {"SBM input", 0x68004, 0xFFFFFFFF, pair(1000, 1500)},
      {"SBM input copy", 0x6C000, 0xFFFFFFFF, pair(1000, 1500)},
      {"SBM output", 0x6C004, 0xFFFFFFFF, pair(2000, 3000)},
      {"histogram start", 0x68400, 0x1FFF1FFF, 0},
      // 9/10 of 1500 is 1350, which the block rounds down to a multiple of 4.
      {"histogram end, bottom at 9/10", 0x68404, 0x1FFF1FFF, pair(1000, 1348)},
      {"global histogram end", 0x68230, 0x1FFF1FFF, pair(1000, 1500)},
      {"LTM region start", 0x68040, 0x1FFF0FFF, 0},
      {"LTM region end", 0x68044, 0x1FFF0FFF, pair(1000, 1500)},
      {"LTM grid offset x", 0x68090, 0x3FFFFFF, static_cast<uint32_t>(-3 * 65536) & 0x3FFFFFF},
      {"LTM grid offset y", 0x68094, 0x3FFFFFF, 2 * 65536},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word(c.offset) & c.mask, c.value) << c.what;
  }
  // Both raw scalers' black-level regions cover the scaler's source, 2064 x 3000; the shading and
  // gain blocks the raw blocks' 2000 x 3000.
  for (unsigned i = 0; i < 2; ++i) {
    sBTRect blc = {};
    w.blc[i]->RegionGet(&blc);
    EXPECT_EQ(blc.width, 2064u) << i;
    EXPECT_EQ(blc.height, 3000u) << i;
  }
  sBTRect lsc = {}, wbg = {};
  w.lsc->RegionGet(&lsc);
  w.wbg->RegionGet(&wbg);
  EXPECT_EQ(lsc.width, 2000u);
  EXPECT_EQ(lsc.height, 3000u);
  EXPECT_EQ(wbg.width, 2000u);
  EXPECT_EQ(wbg.height, 3000u);
}

}  // namespace
}  // namespace irisk
