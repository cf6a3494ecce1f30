// A rig for the generation-neutral algorithm control: a small generation layer that records what
// it is asked to do and hands out engine requests from a pool of its own, fake video and still
// flows that take frame messages and acknowledge them, and helpers that build frame requests and
// statistics the way capture and the statistics path send them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk::testing {

/// Waits, in ticks of the native kernel, until `done` holds.
inline bool WaitFor(const std::function<bool()>& done, int ticks = 2000) {
  for (int i = 0; i < ticks; ++i) {
    if (done()) {
      return true;
    }
    vrm::os::TaskDelay(1);
  }
  // The last delay may have made the condition true, so it is checked once more. With ticks at 0
  // this is the only check.
  return done();
}

/// One frame message as a fake flow saw it.
struct sFlowFrame {
  uint64_t channel;
  int sequence;  // across every flow of the rig
  // Holds zeros past the end of a message shorter than the structure.
  sAlgoControlFlowFrame payload;
  // Only presence is kept, because the flow releases the buffers as soon as it has looked at them.
  // Slots past the message's count read false.
  bool present[kFlowFrameBuffers];
  // The low eight bits of the payload length, so a length of 300 is kept as 44.
  uint8_t sizeCode;
};

/// A flow: takes the frame messages of one channel, keeps what they said, acknowledges each.
class CFakeFlow : public vrm::CFilter, public CFlowControl {
 public:
  CFakeFlow(const char* name, uint64_t channel, vrm::Semaphore ack, bool still)
      : CFilter(name, nullptr, 10, 1, 0, 0), channel_(channel), ack_(ack), still_(still) {
    Spawn(8192);
  }
  // Ends the task while the vectors it appends to and the BufferProcessor override still exist; by
  // the time the base destructor runs, both are gone.
  ~CFakeFlow() override { CmdTaskDie(); }

  // These three log the name alone, drop the arguments, and use the comma operator to return 0.
  int StopCTF(uint64_t, bool) override { return calls.push_back("StopCTF"), 0; }
  int StopFlow(uint64_t) override { return calls.push_back("StopFlow"), 0; }
  int ExitFlow(uint64_t, bool) override { return calls.push_back("ExitFlow"), 0; }
  void QueueSignal() override { ++signals; }
  // The commands of an engine request: each is kept as its name and its words, in order.
  int SetupFlow(sFlowBaseSetupInfo* info, uint64_t) override {
    // Copied because the structure belongs to the caller. Only the latest set-up is kept, while
    // the command list gains an entry without words for each call.
    setup = *info;
    return Call("SetupFlow", {});
  }
  int StartFlow(sFlowBaseStartInfo* info, uint64_t) override {
    start = *info;
    return Call("StartFlow", {info->frameIdentifier, info->passIndex});
  }
  int UpdateAlgData(sFlowBaseAlgDataInfo* info, unsigned word, unsigned*, uint64_t) override {
    // Shares its storage with StartFlow, so after an update this holds the update's data and no
    // longer that of the start.
    start = *info;
    return Call("UpdateAlgData", {info->frameIdentifier, word});
  }
  int UpdateInputConfig(const sFlowBaseInputConfig* c, uint64_t) override {
    return Call("UpdateInputConfig", {c->x, c->y, c->width, c->height, c->dataSourceOverride});
  }
  int EnableDma(uint32_t group, uint32_t bit, bool on, uint64_t) override {
    // Flags are written as 1 or 0 so that a command's arguments can be compared as one list of
    // 32-bit words.
    return Call("EnableDma", {group, bit, on ? 1U : 0U});
  }
  int StatsBufferConfig(const sFlowBaseStatsBufferInfo*, uint64_t which, uint64_t) override {
    return Call("StatsBufferConfig", {static_cast<uint32_t>(which)});
  }
  int ConfigOutStreamSelect(uint32_t select, uint32_t pass, uint64_t, bool on,
                            bool toSink) override {
    return Call("ConfigOutStreamSelect", {select, pass, on ? 1U : 0U, toSink ? 1U : 0U});
  }
  int ConfigOutStream(uint32_t select, const sFlowBaseOutStrmConfig* c, uint32_t n,
                      uint64_t) override {
    // Two leading words are followed by seven for each stream. With n = 2 the command has 16
    // words, and the second stream's width is at index 2 + 7 + 2 = 11.
    std::vector<uint32_t> words = {select, n};
    for (uint32_t i = 0; i < n; ++i) {
      words.insert(words.end(), {c[i].x, c[i].y, c[i].width, c[i].height, c[i].dmaFormat,
                                 c[i].packType, c[i].flags});
    }
    return Call("ConfigOutStream", words);
  }
  int EnableSyncOutput(bool on, uint64_t) override {
    return Call("EnableSyncOutput", {on ? 1U : 0U});
  }
  int StartCTF(uint32_t format, uint32_t pack, bool first, bool second, uint16_t width,
               uint16_t height, uint64_t) override {
    return Call("StartCTF", {format, pack, first ? 1U : 0U, second ? 1U : 0U, width, height});
  }
  int EnableOptionalPipeDst(uint32_t flags, uint64_t) override {
    return Call("EnableOptionalPipeDst", {flags});
  }
  int ConfigureMultiPassMultiStep(uint32_t passMode, uint32_t maxPass, uint32_t stepMode,
                                  uint32_t maxStep, uint64_t) override {
    return Call("ConfigureMultiPassMultiStep", {passMode, maxPass, stepMode, maxStep});
  }
  int SetPyramidConfig(const sFlowBasePyramidConfig* c, uint64_t) override {
    return Call("SetPyramidConfig", {c->enable, c->levelCount});
  }
  int EnableTileGDC(bool first, bool second, uint64_t) override {
    return Call("EnableTileGDC", {first ? 1U : 0U, second ? 1U : 0U});
  }
  int SetVisProcDmaDstConfig(const sFlowBaseVisProcDmaDstConfigInfo* c, uint64_t) override {
    return Call("SetVisProcDmaDstConfig", {c->word0});
  }
  int SetHueMapDmaDstConfig(const sFlowBaseHueMapDmaDstConfigInfo* c, uint64_t) override {
    return Call("SetHueMapDmaDstConfig", {c->size});
  }
  int SetFrameCompanionM$Config(uint32_t word, uint32_t group, uint64_t) override {
    return Call("SetFrameCompanionM$Config", {word, group});
  }
  int SetStripConfig(const uint8_t (&config)[44], uint64_t) override {
    // The 44 bytes are exactly eleven words. Copying them avoids reading a byte array through a
    // wider pointer type; the words kept sit at byte offsets 0, 4, 8, 24 and 28.
    uint32_t words[11];
    std::memcpy(words, config, sizeof(words));
    return Call("SetStripConfig", {words[0], words[1], words[2], words[6], words[7]});
  }

  struct sCommand {
    std::string name;
    std::vector<uint32_t> words;
  };
  std::vector<sCommand> commands;
  sFlowBaseSetupInfo setup = {};
  sFlowBaseStartInfo start = {};
  /// The names of the commands from `first` on.
  std::vector<std::string> Names(size_t first = 0) const {
    // A test can note the size of the command list, act, and pass that size here to see only what
    // was added. A start at or past the end gives an empty list.
    std::vector<std::string> names;
    for (size_t i = first; i < commands.size(); ++i) {
      names.push_back(commands[i].name);
    }
    return names;
  }

  // Shared by the flows of the whole process and not reset when a new rig is built, so tests
  // should compare the order of two frames and not expect particular values.
  static inline int sequence = 0;
  std::vector<sFlowFrame> frames;
  std::vector<std::string> calls;
  int signals = 0;
  // Clearing this makes the flow take frames without signalling, which leaves the control waiting
  // for acknowledgements for as long as a test needs.
  bool acknowledge = true;

 protected:
  // Called by the filter base for an incoming message. It copies what tests need, gives the
  // buffers back, stores the record and signals last.
  void BufferProcessor(uint64_t, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override {
    sFlowFrame frame = {.channel = channel_, .sequence = sequence++};
    // The copy is bounded by the smaller of the two sizes, so a longer payload is cut off and a
    // shorter one leaves the zeroed rest alone.
    std::memcpy(&frame.payload, payload, std::min<uint64_t>(length, sizeof(frame.payload)));
    frame.sizeCode = static_cast<uint8_t>(length);
    for (uint64_t i = 0; i < kFlowFrameBuffers; ++i) {
      // The count is tested first, so a message with fewer buffers than kFlowFrameBuffers is not
      // read past its end.
      frame.present[i] = i < count && buffers[i] != nullptr;
    }
    // Runs over the message's own count, not kFlowFrameBuffers, so buffers beyond the recorded
    // slots go back too. Null slots are legal and skipped.
    for (uint64_t i = 0; i < count; ++i) {
      if (buffers[i] != nullptr) {
        buffers[i]->Release();
      }
    }
    // Stored before the semaphore is signalled, so whoever the acknowledgement wakes finds the
    // frame already recorded.
    frames.push_back(frame);
    if (acknowledge) {
      vrm::os::SemaphoreSignal(ack_);
    }
  }

 private:
  // Common end of the engine commands: it appends the entry and reports 0, so a fake command does
  // not fail.
  int Call(const char* name, std::vector<uint32_t> words) {
    commands.push_back({name, std::move(words)});
    return 0;
  }

  uint64_t channel_;
  vrm::Semaphore ack_;
  bool still_;
};

/// The generation layer of the tests.
class CTestAlgoControl : public CAlgoControl {
 public:
  static constexpr uint32_t kNoRequest = UINT32_MAX;

  // The request count sizes the table of taken ids and may be at most 64, since each id also needs
  // its own byte in regs_.
  CTestAlgoControl(uint64_t channels, uint32_t requests)
      : CAlgoControl("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, channels),
        taken_(requests, false) {}
  // Ends the task here, while the overrides and logs below are still alive for it to use.
  ~CTestAlgoControl() override { CmdTaskDie(); }

  // What the tests read, filled on the filter's task.
  std::vector<std::string> calls;
  // Parallel to sentChannels: the same index in both describes one send. Video and still sends
  // share the lists, and the call log tells them apart.
  std::vector<uint32_t> sentRequests;  // ids, in the order they went to a flow
  std::vector<uint64_t> sentChannels;
  std::vector<uint32_t> returned;  // ids given back, with repeats
  std::vector<uint64_t> returnedChannels;
  // Counts ids handed out and not yet given back; it reaches 0 once the requests are home.
  uint32_t requestsTaken() const {
    return static_cast<uint32_t>(std::count(taken_.begin(), taken_.end(), true));
  }
  bool statsOn = false;  // the statistics set-up enables block 0
  // Runs inside ChannelProcess and ChannelMultiStepProcess, on the task that calls them, before
  // the call is logged. A test can use it to change the descriptor or entry at that moment.
  std::function<void(uint64_t, sEntry*)> onProcess;

  void Descriptor(uint64_t channel, const std::function<void(sAlgoControlChDescr&)>& change) {
    // The descriptor is dereferenced unchecked, so the channel must be one the control was built
    // with. The change runs at once on the caller's task.
    change(*DescriptorGet(channel));
  }
  using CAlgoControl::BindBufferPool;
  using CAlgoControl::BindInput;
  using CAlgoControl::BindOutput;
  using CAlgoControl::TuningParamsUpdate;
  uint32_t StillInQ() const { return stillInQ_; }
  // Comparing this with its value before a test shows whether the queue entries came back.
  uint64_t EntriesFree() const { return entryPool_->Count(); }
  uint64_t StatHeadersFree() const;
  uint32_t TraceMask() const { return traceMask_; }
  float LtmModeLimit() const { return ltmModeLimit_; }
  uint32_t SyncGroupMask() const { return syncGroupMask_; }
  uint8_t FdSuspended() const { return fdSuspended_; }
  /// Answers for the channel's distortion configuration: one exists when this is set.
  bool gdcConfig = false;

 protected:
  void StatsBuffFree(uint64_t count, vrm::CBuffer**) override {
    // The count becomes part of the text, so freeing two buffers is logged as StatsBuffFree2.
    calls.push_back("StatsBuffFree" + std::to_string(count));
  }
  int ChannelInit(uint64_t channel) override { return Record("ChannelInit", channel); }
  int ChannelStatProcess(uint64_t channel, vrm::CBuffer**, sEntry*,
                         const sAlgoControlStatPayload*) override {
    return Record("ChannelStatProcess", channel);
  }
  int ChannelStatStillProcess(uint64_t channel, vrm::CBuffer**, sEntry*,
                              const sAlgoControlStatPayload*) override {
    return Record("ChannelStatStillProcess", channel);
  }
  int SendReqToFlow(uint64_t channel, sEntry*) override {
    // The id is read from the descriptor at the time of sending, so it is the one GetResource last
    // stored for this channel.
    sentRequests.push_back(DescriptorGet(channel)->ispReqId);
    sentChannels.push_back(channel);
    return Record("SendReqToFlow", channel);
  }
  int SendReqToStillFlow(uint64_t channel, sEntry*) override {
    sentRequests.push_back(DescriptorGet(channel)->ispReqId);
    sentChannels.push_back(channel);
    return Record("SendReqToStillFlow", channel);
  }
  void ReturnIspClientReq(uint64_t channel, uint32_t id) override {
    // Logged before the range check and without looking for repeats, so a test can see a request
    // returned twice or an id that was never handed out. Freeing an id that is already free
    // changes nothing.
    returned.push_back(id);
    returnedChannels.push_back(channel);
    if (id < taken_.size()) {
      taken_[id] = false;
    }
  }
  void GetResource(uint64_t channel) override {
    sAlgoControlChDescr& d = *DescriptorGet(channel);
    calls.push_back("GetResource" + std::to_string(channel));
    // The lowest free id wins. With two requests, the first calls get 0 and 1 and a third gets
    // none; once 0 is returned, the next call gets 0 again.
    for (uint32_t i = 0; i < taken_.size(); ++i) {
      if (!taken_[i]) {
        taken_[i] = true;
        // Only a distinct, non-null address to stand for the request. There is a single byte
        // behind it, so it must not be read as a register block.
        d.ispReq = reinterpret_cast<CIspHWRegConfigWexa*>(&regs_[i]);
        d.ispReqId = i;
        return;
      }
    }
    // With no id free the pointer is null while ispReqId keeps its earlier value, so the pointer
    // is what tells success.
    d.ispReq = nullptr;
  }
  int ChannelProcess(uint64_t channel, sEntry* entry) override {
    if (statsOn) {
      // Set ahead of the callback, which can therefore still change it.
      DescriptorGet(channel)->stats0En = 1;
    }
    if (onProcess) {
      onProcess(channel, entry);
    }
    return Record("ChannelProcess", channel);
  }
  int ChannelMultiStepProcess(uint64_t channel, sEntry* entry) override {
    if (onProcess) {
      onProcess(channel, entry);
    }
    return Record("ChannelMultiStepProcess", channel);
  }
  void ChannelProcessInit(uint64_t channel, sEntry* entry) override {
    Record("ChannelProcessInit", channel);
    // The base version still runs, after the call is logged, so its preparation of the channel
    // takes place as usual.
    CAlgoControl::ChannelProcessInit(channel, entry);
  }
  void FillHITHInfo(uint64_t, sAlgoControlProcessedFrame* frame) override {
    // A constant nonzero fill lets a test tell that these bytes were written and not merely
    // cleared.
    std::memset(frame->hithInfo, 0x5A, sizeof(frame->hithInfo));
  }
  int CreateHWDriver(uint64_t channel) override { return Record("CreateHWDriver", channel); }
  // Answers only whether a configuration exists; the structure passed in is left as the caller had
  // it.
  int GetGDCConfig(uint64_t, sGdcCfg*, bool) override { return gdcConfig ? 1 : 0; }
  int ProcessingPipeInit(uint64_t channel) override {
    return Record("ProcessingPipeInit", channel);
  }
  int EnableComponent(uint64_t channel, int32_t component, bool enable) override {
    // Channel, component and flag are joined with colons: enabling component 5 on channel 0 gives
    // EnableComponent0:5:1.
    calls.push_back("EnableComponent" + std::to_string(channel) + ":" + std::to_string(component) +
                    ":" + std::to_string(enable));
    return 0;
  }
  int SetComponentRegion(uint64_t channel, int32_t component, const sBTRect* region) override {
    // Of the region only the width is logged, so component 3 on channel 1 with width 640 gives
    // SetComponentRegion1:3:640.
    calls.push_back("SetComponentRegion" + std::to_string(channel) + ":" +
                    std::to_string(component) + ":" + std::to_string(region->width));
    return 0;
  }
  int GetComponentRegion(uint64_t, int32_t, sBTRect*) override { return 0; }
// Gives each block set-up an override that succeeds without logging. The override keyword makes
// the build fail if a name or signature no longer matches the base class, and the macro is
// undefined again so that it does not leak into files that include this one.
#define ALGO_TEST_SETUP(name) \
  int name(uint64_t, sEntry*) override { return 0; }
  ALGO_TEST_SETUP(FEStatSetup)
  ALGO_TEST_SETUP(FPNRSetup)
  ALGO_TEST_SETUP(RsclCropMergeSetup)
  ALGO_TEST_SETUP(BLCSetup)
  ALGO_TEST_SETUP(PDPSetup)
  ALGO_TEST_SETUP(PDCSetup)
  ALGO_TEST_SETUP(FHSSetup)
  ALGO_TEST_SETUP(RNFSetup)
  ALGO_TEST_SETUP(RVFSetup)
  ALGO_TEST_SETUP(HRDSetup)
  ALGO_TEST_SETUP(LSCSetup)
  ALGO_TEST_SETUP(WBGSetup)
  ALGO_TEST_SETUP(HRSetup)
  ALGO_TEST_SETUP(DemosaicSetup)
  ALGO_TEST_SETUP(CCFSetup)
  ALGO_TEST_SETUP(FSCLSetup)
  ALGO_TEST_SETUP(CTFSetup)
  ALGO_TEST_SETUP(NFSetup)
  ALGO_TEST_SETUP(YSHSetup)
  ALGO_TEST_SETUP(CCMSetup)
  ALGO_TEST_SETUP(LTMSetup)
  ALGO_TEST_SETUP(GOCSetup)
  ALGO_TEST_SETUP(ToneCurveSetup)
  ALGO_TEST_SETUP(ColorRangeSetup)
  ALGO_TEST_SETUP(SBMSetup)
  ALGO_TEST_SETUP(BESSetup)
  ALGO_TEST_SETUP(FDSetup)
  ALGO_TEST_SETUP(VisionSetup)
  ALGO_TEST_SETUP(PDESetup)
  ALGO_TEST_SETUP(MainProcessingDestSetup)
  ALGO_TEST_SETUP(ComputeRNFRadialGain)
#undef ALGO_TEST_SETUP

 private:
  int Record(const char* what, uint64_t channel) {
    // The channel number is appended directly, so ChannelProcess on channel 1 is logged as
    // ChannelProcess1.
    calls.push_back(what + std::to_string(channel));
    return 0;
  }
  // Indexed by request id: set by GetResource and cleared by ReturnIspClientReq.
  std::vector<bool> taken_;
  uint8_t regs_[64] = {};
};

/// The filter with a fake flow on each channel, pipes on its inputs and pools for the frames.
class CAlgoRig {
 public:
  // Depth given to each pipe the rig creates, on the control's inputs and outputs alike.
  static constexpr int kPipeDepth = 32;

  CAlgoRig(uint64_t channels, uint32_t requests, vrm::sRigOptions options = {});
  ~CAlgoRig();

  /// Posts a frame request: image, metadata and parameter buffers; returns the metadata.
  sMetaData* Frame(uint64_t channel, uint32_t frame,
                   const std::function<void(sMetaData&, sFrameExtraInfo&)>& shape = nullptr);
  /// Posts the statistics of engine request `id`.
  void Stat(uint64_t channel, uint32_t id, bool still = false, uint8_t pass = 0, uint8_t step = 0,
            uint32_t passMode = 0, uint32_t stepMode = 0);
  /// Posts one buffer with a payload on a side input of port 1.
  void Side(uint64_t channel, uint64_t type, const void* record, size_t bytes,
            const void* payload = nullptr, size_t payloadBytes = 0);
  eCAlgoControlChState State(uint64_t channel) const { return algo->ChannelStateGet(channel); }
  // The rig keeps ownership, and the pointer is valid until the rig is destroyed.
  vrm::CPipe* InputPipe(uint64_t channel, uint64_t type) const;
  /// Buffers of the rig's pools that are not back.
  uint64_t BuffersOut() const;

  /// Frames carry request slots 3 to 7 as well (the HR companions among them).
  bool companions = false;
  /// When set, frames carry a large parameter buffer that this fills.
  std::function<void(uint8_t*, size_t)> parameters;
  // Declared first, so it is constructed before the filters that spawn tasks and destroyed after
  // them.
  vrm::CNativeRig rig;
  std::unique_ptr<CTestAlgoControl> algo;
  // This and the two lists below are indexed by channel, one flow each. The control's descriptors
  // hold plain pointers to the video and still flows, so entries must stay in place while the
  // control lives.
  std::vector<std::unique_ptr<CFakeFlow>> video;
  std::vector<std::unique_ptr<CFakeFlow>> still;
  std::vector<std::unique_ptr<CFakeFlow>> faces;  // what reaches each channel's face sink

 private:
  // One flat list for the inputs and outputs of the channels; its order is what InputPipe relies
  // on.
  std::vector<std::unique_ptr<vrm::CPipe>> pipes_;
  std::unique_ptr<vrm::CBufferPoolStatic> images_;
  std::unique_ptr<vrm::CBufferPoolStatic> metas_;
  std::unique_ptr<vrm::CBufferPoolStatic> records_;
  // Bound to the control as its CALGOCONTROL_POOL_FD pool, one pool shared by the channels.
  std::unique_ptr<vrm::CBufferPoolStatic> slaveFaces_;
  uint64_t channels_;
};

using vrm::CSender;

}  // namespace irisk::testing
