// The generation-12 flow's life, its command fronts and its information dump.

#include "irisk/flow/CVideoFlowWexa.h"

#include <cstring>
#include <new>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/flow_commands.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace flow_cmd;

namespace {
constexpr uint32_t kFramesInFlight = 5;
constexpr uint32_t kQueueLimit = 6;
}  // namespace

CVideoFlowWexa::CVideoFlowWexa(const char* name, vrm::CObject* parent, int priority,
                               uint64_t inChannels, uint64_t outChannels)
    : CFlowBase(name, parent, priority, inChannels, outChannels, kInputs, kOutputs, kPools, 1) {
  pplPool_ = new vrm::CPool(static_cast<int>(10 * inChannels), sizeof(sIspPipelineInfoWexa),
                            alignof(sIspPipelineInfoWexa));
  for (uint64_t ch = 0; ch < inChannels; ++ch) {
    auto* c = new sChannelInfoWexa();
    InitChannelInfoBase(ch, c);
    for (uint16_t& identifier : c->passIdentifier) {
      identifier = kNoFrameIdentifier;
    }
    c->currentIdentifier = kNoFrameIdentifier;
    c->framesInFlightLimit = kFramesInFlight;
    c->queueLimit = kQueueLimit;
    c->propertySwitch = 1;
    c->outputSideSwitch = 0;
    c->dataSource = kNoDataSourceOverride;
  }
  const vrm::Semaphore signals[] = {wakeUp_};
  Spawn(kStack, signals);
}

CVideoFlowWexa::~CVideoFlowWexa() {
  CmdTaskDie();
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    auto* c = static_cast<sChannelInfoWexa*>(channels_[ch]);
    for (sFlowBaseStatsBufferInfo& stats : c->stats) {
      BufferSwap(stats.buffer, nullptr);
    }
    for (vrm::CBuffer*& buffer : c->ctfBuffers) {
      BufferSwap(buffer, nullptr);
    }
    for (sFlowBaseAlgBuffer& held : c->algData.buffers) {
      BufferSwap(held.buffer, nullptr);
    }
    BufferSwap(c->keptSelect1, nullptr);
    UnInitChannelInfoBase(c);
    delete c;
    channels_[ch] = nullptr;
  }
  delete pplPool_;
}

void CVideoFlowWexa::BufferSwap(vrm::CBuffer*& held, vrm::CBuffer* next) {
  if (next != nullptr) {
    next->Retain();
  }
  if (held != nullptr) {
    held->Release();
  }
  held = next;
}

int CVideoFlowWexa::SetupFlow(sFlowBaseSetupInfo* info, uint64_t channel) {
  auto command = sCommand<sFlowBaseSetupInfo>{{channel, 0}, *info};
  const int result = CmdCall(kFlowCmdSetupFlow, &command);
  *info = command.body;  // the handler writes the adjusted destination enables back
  return result;
}

int CVideoFlowWexa::StartFlow(sFlowBaseStartInfo* info, uint64_t channel) {
  return CmdSend(kFlowCmdStartFlow,
                 Make(channel, sStartBody{info->frameIdentifier, info->passIndex, info->word, 0,
                                          &info->block, 0}),
                 vrm::kForever);
}

int CVideoFlowWexa::UpdateAlgData(sFlowBaseAlgDataInfo* info, unsigned word, unsigned* out,
                                  uint64_t channel) {
  auto command = Make(channel, sStartBody{info->frameIdentifier, info->passIndex, info->word, 0,
                                          &info->block, word});
  const int result = CmdCall(kFlowCmdUpdateAlgData, &command);
  if (out != nullptr) {
    *out = command.body.inOut;
  }
  return result;
}

int CVideoFlowWexa::StatsBufferConfig(const sFlowBaseStatsBufferInfo* info, uint64_t which,
                                      uint64_t channel) {
  return CmdSend(kFlowCmdStatsBufferConfig, Make(channel, sStatsBody{which, *info}), vrm::kForever);
}

int CVideoFlowWexa::SetVisProcDmaDstConfig(const sFlowBaseVisProcDmaDstConfigInfo* config,
                                           uint64_t channel) {
  return CmdSend(kFlowCmdSetVisProcDmaDstConfig, Make(channel, *config), vrm::kForever);
}

int CVideoFlowWexa::SetHueMapDmaDstConfig(const sFlowBaseHueMapDmaDstConfigInfo* config,
                                          uint64_t channel) {
  struct sBody {
    uint32_t words[3];
  } body{};
  std::memcpy(body.words, &config->address, sizeof(config->address));
  body.words[2] = config->size;
  return CmdSend(kFlowCmdSetHueMapDmaDstConfig, Make(channel, body), vrm::kForever);
}

int CVideoFlowWexa::ExtraCmdProcessor(uint64_t type, uint64_t channel, void* payload) {
  sChannelInfoWexa& c = Ch(channel);
  if (type == kFlowCmdSetVisProcDmaDstConfig) {
    std::memcpy(&c.vision, payload, sizeof(c.vision));
    return 0;
  }
  if (type == kFlowCmdSetHueMapDmaDstConfig) {
    uint32_t words[3];
    std::memcpy(words, payload, sizeof(words));
    std::memcpy(&c.hueMap.address, words, sizeof(c.hueMap.address));
    c.hueMap.size = words[2];
    return 0;
  }
  if (SubLevel(1) >= vrm::kDebugLevelError) {
    VRM_REPORT("FLOW ERR: ", "unsupported command=%ld\n", static_cast<long>(type));
  }
  return -1;
}

void CVideoFlowWexa::Info() const {
  vrm::CLogger::Print("\n");
  CMultiFilter::Info();
  vrm::os::TaskDelay(1);
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const uint32_t clock = configurator != nullptr ? configurator->DefaultISPClkControlGet() : 2;
  vrm::CLogger::Print("%s,SyncOutEnabled=%d,SyncQSize=%d, InSyncQSize=%d\n",
                      clock == 0 ? "Vmin" : (clock == 1 ? "Vmid" : "Vnom"), syncOutput_,
                      static_cast<int>(syncFifo_->Count()), static_cast<int>(stillQ_->Count()));
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    const sChannelInfoWexa& c = Channel(ch);
    vrm::CLogger::Print(
        "flow=%d,ch=%d,inFrameQSize=%d,ispJobQSize=%d,pplInfoQSize=%d(2nd:%d), dmaMgrQSize=%d\n",
        flowIndex_, static_cast<int>(ch), static_cast<int>(c.inFrameQ->Count()),
        static_cast<int>(c.ispJobQ->Count()), static_cast<int>(c.pplInfoQ->Count()),
        static_cast<int>(c.pplInfoQ2->Count()), static_cast<int>(c.dmaMgrQ->Count()));
    vrm::CLogger::Print(
        "seqNum=%d, jobDoneCnt=%d, jobPendingCnt=%d, frameDropped=%d, oppMissed=%d\n", c.seqNum,
        c.jobDoneCnt, c.jobPendingCnt, c.frameDropped, c.oppMissed);
    for (uint64_t n = 0; n < c.pplInfoQ->Count(); ++n) {
      const auto* d = static_cast<const sPpl*>(c.pplInfoQ->PeekByIndex(n));
      vrm::CLogger::Print(
          "pendingJob[%d]:seqNum=%d,mp=%d,ms=%d,jobId=%#x,passId=%d,stepId=%d,jobDone=%d,%d\n",
          static_cast<int>(n), d->seqNum, d->multiPassMode, d->multiStepMode, d->tag, d->pass,
          d->step, d->subJobsDone, d->subJobCount);
    }
    vrm::CLogger::Print(
        "pplMode=%d,stats0=%d,stats1=%d,BEIF=%d,outSel=(%#x,%#x),dstEn=%#x,mpMode=%d,maxP=%d,"
        "dataSrc=%d\n",
        c.pipelineMode, (c.destinationEnables >> 10) & 1, (c.destinationEnables >> 11) & 1,
        (c.destinationEnables >> 12) & 1, c.outputSelect[0], c.outputSelect[1],
        c.destinationEnables, c.multiPassMode, c.maxPass[c.multiPassMode], c.dataSource);
    const uint32_t e = c.destinationEnables;
    vrm::CLogger::Print(
        "dst:rscl0=%d,bayer=%d,noi=%d,clrFE=%d,clrBE=%d,bes=%d,aux=%d, VISPIPE0=%d,VISSDET=%d\n",
        e & 1, (e >> 2) & 1, (e >> 5) & 1, (e >> 6) & 1, (e >> 7) & 1, (e >> 9) & 1, (e >> 8) & 1,
        (e >> 13) & 1, (e >> 15) & 1);
    if (c.seqNum != 0) {
      vrm::CLogger::Print("inStrm:width=%d, height=%d, inX=%d, inY=%d, dmaFmt=%d, packType=%d\n",
                          c.input.width, c.input.height, c.input.x, c.input.y, c.input.dmaFormat,
                          c.input.packType);
    }
    for (uint32_t s = 0; s < c.streamCount && s < 3; ++s) {
      const sFlowBaseOutStrmConfig& o = c.streams[0][s];
      vrm::CLogger::Print(
          "BesProc outStrm[%d]:strmId=%d, scl=%d, width=%d,height=%d,x=%d,y=%d,dmaFmt=%d,"
          "pType=%d,2Sink=%d,cmp=%d,sel=%d\n",
          s, o.StreamId(), o.Scaler(), o.width, o.height, o.x, o.y, o.dmaFormat, o.packType,
          o.ToSink(), o.Compressed(), c.outputSelect[0] & 1);
    }
    const sFlowBaseOutStrmConfig& clr = c.streams[2][0];
    vrm::CLogger::Print(
        "ClrProc outStrm[0]:interleaved=%d, width=%d,height=%d,x=%d,y=%d,dmaFmt=%d,pType=%d,"
        "2Sink=%d,cmp=%d,sel=%d\n",
        clr.flags & out_strm_flags::kInterleaved, clr.width, clr.height, clr.x, clr.y,
        clr.dmaFormat, clr.packType, clr.ToSink(), clr.Compressed(), (c.outputSelect[0] >> 2) & 1);
    vrm::CLogger::Print(
        "Pyramid:En=%d,bChromaEn=%d,Levels=%d,inWidth=%d,inHeight=%d,PyrA:W=%d,H=%d\n",
        c.pyramid.enable, c.pyramid.chromaEnable, c.pyramid.levelCount, c.pyramid.sourceWidth,
        c.pyramid.sourceHeight, (c.pyramid.sourceWidth + 1) / 2, (c.pyramid.sourceHeight + 1) / 2);
    vrm::CLogger::Print(
        "dmaEnInfo:RSCL=%#x,STAT=%#x,BAYER=%#x,NOI=%#x,CLR=%#x,RSM=%#x,bes=%#x,VIS=%#x\n",
        c.dmaEnable[1], c.dmaEnable[2], c.dmaEnable[3], c.dmaEnable[5], c.dmaEnable[6],
        c.dmaEnable[4], c.dmaEnable[7], c.dmaEnable[9]);
    vrm::CFSM::Log(c.fsm, nullptr);
    vrm::os::TaskDelay(2);
  }
}

}  // namespace irisk
