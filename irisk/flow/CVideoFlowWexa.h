// The generation-12 flow ("VFlow", "SFlow"): one ISP engine job of one to three sub-jobs for every
// frame request. A job's description is made as the request arrives; it starts once the channel
// runs, fewer than three jobs are out, three DMA-manager slots are free and its output buffers
// are there. Each block that takes part programs its logical DMAs on the sub-job's slot and
// connects its destinations; the completion delivers the frame, the pyramids, the algorithm data
// and the sync output to the consumers bound to the channel's outputs.
//
// Output 1 carries one buffer per run whose bytes list the run's fifteen algorithm outputs; each
// listed buffer comes with a reference of its own, which the consumer releases.
#pragma once

#include <cstdint>

#include "irisk/flow/CFlowBase.h"

namespace vrm {
class CBufferPool;
}

namespace irisk {

struct sMetaData;
class CISPLogicalDMAManagerWexa;
class CISPLogicalDMAWexa;

class CVideoFlowWexa : public CFlowBase {
 public:
  static constexpr uint32_t kInputs = 3;
  static constexpr uint32_t kOutputs = 7;
  static constexpr uint32_t kPools = 28;
  static constexpr uint32_t kStack = 9216;
  static constexpr uint32_t kDmaSlots = 7;
  static constexpr uint32_t kMaxSubJobs = 3;
  /// The most source-to-destination connections that one run makes.
  static constexpr uint32_t kMaxConnections = 64;
  static constexpr uint32_t kSelects = 5;
  static constexpr uint32_t kAlgOutputs = kAlgDataSlots;
  /// Ticks that a stop waits for the jobs in flight: 300 delays of 10.
  static constexpr int kStopPollTicks = 10;
  static constexpr int kStopPolls = 300;
  /// How long a streaming run may wait for the engine, in milliseconds: far beyond the largest
  /// frame's job.
  static constexpr uint32_t kJobTimeoutMs = 1000;

  /// One register configuration of the engine client with its logical DMA manager, and the
  /// DMA-enable words that its blocks last applied.
  struct sDmaSlot {
    CISPLogicalDMAManagerWexa* manager;
    uint32_t index;
    uint32_t applied[kFlowDmaGroups];
    bool appliedValid[kFlowDmaGroups];
  };

  struct sChannelInfoWexa : sChannelInfoBase {
    sFlowBaseOutStrmConfig streams[kSelects][3];  // select 0 uses all three
    uint32_t dmaEnable[kFlowDmaGroups];
    sFlowBaseAlgDataBlock algData;
    sFlowBaseStatsBufferInfo stats[2];
    sFlowBaseVisProcDmaDstConfigInfo vision;
    sFlowBaseHueMapDmaDstConfigInfo hueMap;
    uint32_t companion[3];
    uint8_t strip[44];
    sDmaSlot slots[kDmaSlots];
    uint32_t slotsTaken;
    vrm::CBuffer* ctfBuffers[2];
    uint32_t ctfFormat;
    uint32_t ctfPack;
    uint16_t ctfSize[2];
    uint8_t ctfSwitch[2];
    uint8_t ctfRestart;
    vrm::CBuffer* keptSelect1;  // pass 0's select-1 output, for the frame's last pass
    void* stepOneDescription;   // multi-step modes 3 and 5
    uint32_t fdDrops;
    uint32_t lastOutputTime;
    bool interruptsRegistered;
  };

  /// One sub-job of a description.
  struct sSubJob {
    sDmaSlot* slot;
    uint32_t source;
    uint32_t tag;
    uint8_t deferred;
    uint8_t done;
  };

  /// What one run of the engine for one frame request needs.
  struct sIspPipelineInfoWexa {
    uint32_t pipelineMode;
    uint32_t dataSource;
    sFrameRequest* request;
    sFlowBaseInputConfig input;
    sFlowBaseOutStrmConfig streams[kSelects][3];
    uint32_t tag;
    uint32_t seqNum;
    uint16_t frameIdentifier;
    uint8_t pass;
    uint8_t step;
    uint8_t outputSelect;
    uint32_t multiPassMode;
    uint32_t multiStepMode;
    uint8_t lastPass;
    sSyncBuffer* sync;
    uint8_t ctfSwitch[2];
    uint8_t ctfRestart;
    uint16_t ctfSize[2];
    uint32_t ctfFormat;
    uint32_t ctfPack;
    vrm::CBuffer* ctfBuffers[2];
    uint32_t destinationEnables;
    uint8_t mbnr[68];
    sFlowBasePyramidConfig pyramid;
    uint16_t pyramidWidth;
    uint16_t pyramidHeight;
    uint8_t vioLevel;
    uint8_t tileGdc[2];
    uint16_t companion[2];
    uint8_t strip[44];
    sSubJob subJobs[kMaxSubJobs];
    uint8_t subJobCount;
    uint8_t subJobsDone;
    // Set when one of the run's DMAs could not be made for want of heap: the run is dropped.
    bool dmaShort;
    uint64_t submittedAt;  // ISP time code when its sub-jobs went to the engine
    // What the run connected, so that a sub-job that waits can connect it again when it starts:
    // an earlier run's completion on the same frame identifier takes the connections away.
    struct sConnection {
      uint16_t source;
      uint16_t destination;
    };
    sConnection connections[kMaxConnections];
    uint8_t connectionCount;
    uint32_t dmaEnable[kFlowDmaGroups];
    sFlowBaseAlgDataBlock algData;
    sFlowBaseStatsBufferInfo stats[2];
    sFlowBaseVisProcDmaDstConfigInfo vision;
    sFlowBaseHueMapDmaDstConfigInfo hueMap;
    // The run's buffers; each is one reference of the description.
    vrm::CBuffer* mainOutput;
    vrm::CBuffer* secondOutput;
    vrm::CBuffer* colourOutput;
    vrm::CBuffer* select1Output;
    vrm::CBuffer* select3Output;
    vrm::CBuffer* select4Output;
    vrm::CBuffer* algOutputs[kAlgOutputs];
    vrm::CBuffer* rawAuxOutput;
    vrm::CBuffer* multiScale[2];
    vrm::CBuffer* pyramidLuma;
    vrm::CBuffer* pyramidChroma;
    vrm::CBuffer* pyramidLevel0;
    uint8_t droppedPartner;
    bool ownOutputBuffer;
    uint32_t previewMode;
  };

  /// Slots of `sIspPipelineInfoWexa::algOutputs`, which are those of the algorithm-data table.
  using eAlgOutput = eFlowAlgDataSlot;

  /// `N` input and output channels, one per camera channel.
  CVideoFlowWexa(const char* name, vrm::CObject* parent, int priority, uint64_t inChannels,
                 uint64_t outChannels);
  ~CVideoFlowWexa() override;

  void Info() const override;

  int SetupFlow(sFlowBaseSetupInfo* info, uint64_t channel) override;
  int StartFlow(sFlowBaseStartInfo* info, uint64_t channel) override;
  int UpdateAlgData(sFlowBaseAlgDataInfo* info, unsigned word, unsigned* out,
                    uint64_t channel) override;
  int StatsBufferConfig(const sFlowBaseStatsBufferInfo* info, uint64_t which,
                        uint64_t channel) override;
  int SetVisProcDmaDstConfig(const sFlowBaseVisProcDmaDstConfigInfo* config,
                             uint64_t channel) override;
  int SetHueMapDmaDstConfig(const sFlowBaseHueMapDmaDstConfigInfo* config,
                            uint64_t channel) override;

  const sChannelInfoWexa& Channel(uint64_t channel) const {
    return *static_cast<const sChannelInfoWexa*>(channels_[channel]);
  }

 protected:
  int PrepareIspEngJob(uint64_t channel) override;
  int ProcessIspEngJobDone(uint32_t tag) override;
  void DropFrame(sFrameRequest* request) override;
  void DumpHWRegisters(uint64_t channel, uint32_t start, uint32_t count, uint32_t requestIndex,
                       bool direct) override;
  void DumpHWLutTables(uint64_t, uint32_t, uint32_t, uint32_t) override {}
  void* GetPplInfo(const sFrameExtraInfo* extra, uint64_t channel) override;
  bool IsLastPass(const void* description) const override;
  int ExtraCmdProcessor(uint64_t type, uint64_t channel, void* payload) override;
  void SyncBufferForget(const sSyncBuffer* sync) override;

  int CmdSetupFlow(uint64_t channel, sFlowBaseSetupInfo* info) override;
  int CmdExitFlow(uint64_t channel) override;
  int CmdStartFlow(uint64_t channel, uint16_t identifier, uint16_t pass,
                   const sFlowBaseAlgDataBlock* block) override;
  int CmdStopFlow(uint64_t channel) override;
  int CmdUpdateAlgData(uint64_t channel, uint16_t identifier, uint16_t pass,
                       const sFlowBaseAlgDataBlock* block, uint32_t* word) override;
  int CmdEnableDma(uint64_t channel, uint32_t group, uint32_t bit, bool on) override;
  int CmdStatsBufferConfig(uint64_t channel, uint64_t which,
                           const sFlowBaseStatsBufferInfo* info) override;
  int CmdConfigOutStrm(uint64_t channel, uint32_t select, const sFlowBaseOutStrmConfig* configs,
                       uint32_t n) override;
  int CmdConfigOutStreamSelect(uint64_t channel, uint32_t select, uint32_t pass, bool on,
                               bool toSink) override;
  int CmdStartCTF(uint64_t channel, uint32_t format, uint32_t packType, uint16_t width,
                  uint16_t height, bool first, bool second) override;
  int CmdStopCTF(uint64_t channel, bool release) override;
  int CmdEnableOptionalPipeDst(uint64_t channel, uint32_t flags) override;
  int CmdEnableBEIF(uint64_t channel, bool on) override;
  int CmdSetVIODownScaleFactor(uint64_t channel, uint16_t factor) override;
  int CmdSetFrameCompanionM$Config(uint64_t channel, uint32_t word, uint32_t group) override;
  int CmdSetStripConfig(uint64_t channel, const uint8_t* config) override;

 private:
  using sPpl = sIspPipelineInfoWexa;
  enum ePrepare : int { kPrepareNone = 0, kPrepareDropped = 2, kPrepareWait = 3 };

  /// The frame's metadata: the request's second buffer, when it holds a whole record.
  static const sMetaData* MetadataOf(const sFrameRequest& request);
  sChannelInfoWexa& Ch(uint64_t channel) {
    return *static_cast<sChannelInfoWexa*>(channels_[channel]);
  }

  // Preparation.
  int PrepareOne(sChannelInfoWexa& c);
  int TakeOutputs(sChannelInfoWexa& c, sFrameRequest* request, sPpl& d);
  vrm::CBuffer* PoolTake(uint64_t channel, uint32_t pool);
  void Submit(sChannelInfoWexa& c, sPpl& d);
  void StartJob(sChannelInfoWexa& c, const sIspJob& job, bool grouped);
  /// Connects again what the job's run connected for the job's source.
  void Reconnect(sChannelInfoWexa& c, const sIspJob& job);
  void QueueSubJobs(sChannelInfoWexa& c, const sPpl& d, bool deferredOnly);
  void NoHardwareWork(sChannelInfoWexa& c, sPpl& d);
  void StartWaitingJobs(sChannelInfoWexa& c);

  // The blocks.
  sDmaSlot& CurrentSlot(sPpl& d) { return *d.subJobs[d.subJobCount - 1].slot; }
  uint32_t CurrentSource(const sPpl& d) const { return d.subJobs[d.subJobCount - 1].source; }
  bool AddSubJob(sChannelInfoWexa& c, sPpl& d, uint32_t source);
  /// Disables the destinations' DMAs on the slot when the block's word changed since the slot
  /// last applied it.
  void BlockWordApply(sPpl& d, uint32_t group, std::initializer_list<uint32_t> destinations);
  void Connect(sChannelInfoWexa& c, sPpl& d, uint32_t destination);
  void Connect(sChannelInfoWexa& c, sPpl& d, uint32_t source, uint32_t destination);
  CISPLogicalDMAWexa* Dma(sPpl& d, uint32_t id, bool compressed = false);
  void DmaOff(sPpl& d, uint32_t id);
  /// Programs a write or read of one plane of `buffer`; false, with the DMA off, when the plane is
  /// smaller than the geometry needs.
  bool DmaPlane(sPpl& d, uint32_t id, vrm::CBuffer* buffer, uint32_t plane, uint32_t width,
                uint32_t height, uint32_t x, uint32_t y, uint32_t format, uint32_t pack);
  /// Gives a compressed stream's DMA the compression settings of its buffer's pool.
  void DmaCompression(sPpl& d, uint32_t id, vrm::CBuffer* buffer, uint32_t plane);
  void PrepareDmaRaw2Yuv(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaYuv2Yuv(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaDirectCopy(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaHueMap(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaVisProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaYuvReplay(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaSif2BesBitPerfect(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaStats(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaRsclProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaBayerProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaRsmProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaMsProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaNoiProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaClrProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaBesProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaAuxPyrProc(sChannelInfoWexa& c, sPpl& d);
  void PrepareDmaFuseProc(sChannelInfoWexa& c, sPpl& d);
  void BesStreams(sChannelInfoWexa& c, sPpl& d, uint32_t excludedScaler);

  // Completion.
  sPpl* FindDescription(sChannelInfoWexa& c, uint32_t tag);
  void Complete(sChannelInfoWexa& c, sPpl* d);
  /// Gives up the channel's oldest runs that the engine has not ended within kJobTimeoutMs, and
  /// then delivers the complete runs behind them. -1 when one was given up.
  int AbandonLateRuns(sChannelInfoWexa& c);
  /// Forgets a run that the engine has not ended: its buffers are kept, since the engine may
  /// still write them, and its slots and request go back.
  void Abandon(sChannelInfoWexa& c, sPpl* d);
  void OutputFrame(uint64_t channel, sPpl& d);
  void OutputFDPyr(uint64_t channel, sPpl& d);
  void OutputPyramids(uint64_t channel, sPpl& d, const sMetaData& m);
  /// The regions of interest and the overlay, drawn into the frame's first plain preview.
  void DrawPreview(uint64_t channel, sPpl& d);
  void OutputAlgData(uint64_t channel, sPpl& d);
  void AlgDataPost(uint64_t channel, const sPpl& d, uint32_t frame, bool dropped);
  void FreePplResource(sPpl* d, sChannelInfoWexa& c);
  void FreeSecondQueue(sChannelInfoWexa& c, uint32_t seqNum);
  /// The oldest description of the frame `seqNum` that the second queue keeps, other than `not`;
  /// only one of that step when `step` is not negative. Null when there is none.
  static sPpl* Kept(const sChannelInfoWexa& c, uint32_t seqNum, int step,
                    const sPpl* not_ = nullptr);
  static bool PreviewWrite(const vrm::CBuffer& buffer, const sFlowBaseOutStrmConfig& stream);
  static bool Running(const sChannelInfoWexa& c, const sPpl* d);
  static void ForgetKept(sChannelInfoWexa& c, const sPpl* d);
  /// Gives a multi-pass frame's last pass the main image that an earlier pass of it made.
  static void TakeKeptMainOutput(const sChannelInfoWexa& c, sPpl& d);
  void DisconnectAll(sChannelInfoWexa& c, const sPpl& d);

  // Set-up.
  bool SlotsTake(sChannelInfoWexa& c);
  void SlotsReturn(sChannelInfoWexa& c);
  void InterruptsUnregister(sChannelInfoWexa& c);
  static void BufferSwap(vrm::CBuffer*& held, vrm::CBuffer* next);

  vrm::CPool* pplPool_ = nullptr;
};

}  // namespace irisk
