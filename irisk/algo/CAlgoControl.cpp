/*
 * Builds, resets and tears down the state that the algorithm filter keeps for itself and for each
 * channel. The constructor allocates the shared pool and queues, creates the channels and starts
 * the filter's task last, once everything the task may touch exists. Creating a channel allocates
 * its tables first and then resets its parameters, because the reset writes into those tables. The
 * parameter reset goes on to the statistics blocks and the decimation settings, and can be
 * repeated without allocating anything. The destructor runs the other way: it ends the task,
 * returns queued entries and held buffers, and frees the entry pool after the queues that drew on
 * it.
 */
#include "irisk/algo/CAlgoControl.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/algo/gamma_table.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/vis/CVisCtrlDrv.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/services/roi_records.h"
#include "irisk/stats/CLuxAdaptiveController.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint64_t kBlock325Entries = 325;
constexpr uint64_t kBlock8832Bytes = 8832;
constexpr uint64_t kWorkAreaBytes = 1028;
constexpr uint64_t kLtmAuxBytes = 0x8A00;
constexpr uint64_t kWarperM3Buffers = 20;
constexpr uint64_t kWarperM3Bytes = 1728;
// The constructor copies as many bytes as the destination holds, so this table needs at least the
// eight entries of fdDecimation_, and the next one the eleven of passStepCounts_.
constexpr uint8_t kFaceDecimation[8] = {9, 7, 5, 3, 5, 4, 3, 2};
constexpr uint8_t kPassStepCounts[11] = {1, 9, 2, 3, 2, 3, 1, 2, 5, 3, 3};
// Boards whose front camera gives the vision pipe its own sizes.
constexpr uint32_t kVisionBoards[] = {162, 164, 172, 173, 175, 194, 195};

// Each item of such a pool has one sub-buffer; the literal 1 is the length of both arrays and has
// to change with them.
vrm::CBufferPoolStatic* PoolMake(const char* name, vrm::CObject* parent, uint64_t count,
                                 uint64_t bytes, uint64_t alignment) {
  const uint64_t sizes[1] = {bytes};
  const uint64_t alignments[1] = {alignment};
  return new vrm::CBufferPoolStatic(name, parent, count, 1, sizes, alignments);
}

template <typename T>
T* Zeroed(uint64_t count) {
  // The parentheses zero the elements; without them plain integers would start with arbitrary
  // contents. The result is an array, so its owner frees it with delete[].
  return new T[count]();
}

}  // namespace

CAlgoControl::CAlgoControl(const char* name, vrm::CObject* parent, int priority,
                           uint64_t queueDepth, uint64_t channelCount)
    : CMultiFilter(name, parent, priority, channelCount, channelCount, kAlgoControlInputPorts,
                   kAlgoControlOutputPorts, kAlgoControlInputTypes, kAlgoControlOutputTypes,
                   kAlgoControlPoolsPerChannel),
      queueDepth_(queueDepth),
      channelCount_(channelCount) {
  // The per-channel services and the tuning look-up stop at channel 5.
  VRM_ASSERT_TEXT(channelCount <= kAlgoControlMaxChannels, "algorithm control: too many channels");
  // One pool serves the queues of all channels. The factor 3 matches the input, still and sent
  // queues, each of queueDepth entries: a depth of 16 with 2 channels gives 96 entries. The
  // outgoing queues draw on the same pool and add nothing to its size.
  entryPool_ = new vrm::CPool(static_cast<int>(3 * queueDepth * channelCount), kEntryBytes, 8);
  descriptors_ = new sAlgoControlChDescr[channelCount]();
  for (vrm::CMsgQueue*& queue : outGoingQ_) {
    queue = new vrm::CMsgQueue(entryPool_, this, channelCount);
  }
  for (uint64_t channel = 0; channel < channelCount; ++channel) {
    ChannelCreate(channel);
  }
  workArea_ = Zeroed<uint8_t>(kWorkAreaBytes);
  // The copy length is that of the destination, so the base gamma table must have at least
  // kCurveEntries values. ParamReset relies on the same length.
  std::memcpy(defaultToneTable_, baseGammaTable1.data(), sizeof(defaultToneTable_));
  ltmModeLimit_ = std::numeric_limits<float>::infinity();
  std::memcpy(fdDecimation_, kFaceDecimation, sizeof(fdDecimation_));
  ltmAuxPool_ = PoolMake("LTMAux", this, 2 * channelCount, kLtmAuxBytes, 64);
  statHeaderPool_ = PoolMake("StatHeader", this, channelCount * queueDepth, kStatHeaderBytes, 8);
  warperM3Pool_ = PoolMake("WarperM3Buf", this, kWarperM3Buffers, kWarperM3Bytes, 64);
  // Counts the three buffer pools made just above; adding or removing one changes this number too.
  poolCount_ = 3;
  // Borrowed from the shared instance and read once here; the destructor leaves it alone.
  algoMisc_ = AlgoMisc::mpInstance;
  for (vrm::CFifo*& fifo : orderFifo_) {
    fifo = new vrm::CFifo(channelCount * queueDepth);
  }
  slaveFaceRoi_ = new _sROIInfoNode();
  slaveFaceRecords_ = new uint8_t[kFDMaxFaces * kFDFaceRecordBytes]();
  std::memcpy(passStepCounts_, kPassStepCounts, sizeof(passStepCounts_));
  // A virtual call inside a constructor runs this class's version. A generation layer with a table
  // of its own has to call its override once its own constructor runs.
  SetMultiPassDataDependency();
  taskSignal_ = vrm::SignalAcquire();
  // Has to stay last: the new task may run at once and use the queues, descriptors and pools. The
  // signal is acquired before it because the task is given that signal to wait on.
  Spawn(kAlgoControlStackBytes, {&taskSignal_, 1});
}

CAlgoControl::~CAlgoControl() {
  // The task ends first, so that nothing still works on the channels and queues while they are
  // freed.
  CmdTaskDie();
  for (vrm::CFifo*& fifo : orderFifo_) {
    delete fifo;
  }
  for (uint64_t channel = 0; channel < channelCount_; ++channel) {
    ChannelDestroy(channel);
  }
  HeldRelease(&syncBuffer_);
  for (vrm::CMsgQueue*& queue : outGoingQ_) {
    // Entries can still hold buffers, so each is emptied through BuffRefFree, which releases them
    // and puts the entry back into entryPool_. The pool must therefore outlive this loop and
    // ChannelDestroy.
    while (sEntry* entry = queue->GetBuffRef()) {
      BuffRefFree(entry);
    }
    delete queue;
  }
  delete entryPool_;
  delete[] descriptors_;
  delete[] workArea_;
  delete ltmAuxPool_;
  delete statHeaderPool_;
  delete statFaceNode_;
  delete warperM3Pool_;
  delete slaveFaceRoi_;
  // The member is a void pointer, so it is cast back to the type it was allocated with; delete[]
  // on void is undefined.
  delete[] static_cast<uint8_t*>(slaveFaceRecords_);
}

void CAlgoControl::ChannelCreate(uint64_t channel) {
  sAlgoControlChDescr& d = descriptors_[channel];
  d.owner = this;
  d.channel = channel;
  d.chStarted = 0;
  std::snprintf(d.fsmName, sizeof(d.fsmName), "FSMCh%zu", static_cast<size_t>(channel));
  // The machine gets the descriptor's address as its context and hands it to the actions, so the
  // descriptor array must not be reallocated while machines exist.
  d.fsm = vrm::CFSM::instance->Create(channelFSMDefinition, d.fsmName, &d,
                                      CALGOCONTROL_CHSTATE_STOPPED, 5, vrm::kDebugLevelError);
  VRM_ASSERT(d.fsm != nullptr);
  d.inQ = new vrm::CMsgQueue(entryPool_, this, queueDepth_);
  d.stillQ = new vrm::CMsgQueue(entryPool_, this, queueDepth_);
  d.sentQ = new vrm::CMsgQueue(entryPool_, this, queueDepth_);
  char luxName[vrm::CObject::kNameSize];
  std::snprintf(luxName, sizeof(luxName), "LUX_CTRL%zu", static_cast<size_t>(channel));
  d.luxCtrl = new CLuxAdaptiveController(luxName, this);
  d.curve = Zeroed<uint16_t>(kCurveEntries);
  d.block325 = Zeroed<uint16_t>(kBlock325Entries);
  d.block8832 = Zeroed<uint8_t>(kBlock8832Bytes);
  for (uint8_t*& header : d.statHeader) {
    header = Zeroed<uint8_t>(kStatHeaderBytes);
  }
  for (unsigned i = 0; i < 2; ++i) {
    d.dpcTable[i] = Zeroed<uint8_t>(kDpcTableBytes);
    d.dpcTableSize[i] = 0;
    // Tag 0xFFFF with size 0 stands for a slot into which no table has been loaded yet.
    d.dpcTableTag[i] = 0xFFFF;
  }
  d.defaultGamma = Zeroed<uint16_t>(kCurveEntries);
  d.linearRamp = Zeroed<uint16_t>(kCurveEntries);
  d.unityTable = Zeroed<uint16_t>(kCurveEntries);
  if (d.visCtrlDrv == nullptr) {
    // Room for the longest filter name and any channel number; the object keeps what fits.
    char visName[vrm::CObject::kNameSize + 16];
    std::snprintf(visName, sizeof(visName), "%s%u", Name(), static_cast<unsigned>(channel));
    d.visCtrlDrv = new CVisCtrlDrv(visName, this, static_cast<uint32_t>(channel));
  }
  d.outputChangeFrameNumber = UINT32_MAX;
  // Needs defaultGamma and linearRamp, allocated above, since it fills both. The explicit class
  // name keeps the call to this version.
  CAlgoControl::ParamReset(channel);
  // The unity table is filled once here; ParamReset does not touch it, so its contents outlast
  // every reset.
  d.unityCount = 4;
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    d.unityTable[i] = 4096;
  }
}

void CAlgoControl::ChannelDestroy(uint64_t channel) {
  sAlgoControlChDescr& d = descriptors_[channel];
  vrm::CFSM::instance->Delete(d.fsm);
  for (vrm::CMsgQueue* queue : {d.inQ, d.stillQ, d.sentQ}) {
    while (sEntry* entry = queue->GetBuffRef()) {
      BuffRefFree(entry);
    }
    delete queue;
  }
  BuffRefFree(d.heldStillEntry);
  // Both pointers may name the same entry. The comparison keeps it from going back to the pool
  // twice; a null entry is ignored by BuffRefFree.
  if (d.heldVideoEntry != d.heldStillEntry) {
    BuffRefFree(d.heldVideoEntry);
  }
  d.heldStillEntry = d.heldVideoEntry = nullptr;
  delete d.luxCtrl;
  delete d.visCtrlDrv;
  d.visCtrlDrv = nullptr;
  delete[] d.curve;
  delete[] d.block325;
  delete[] d.block8832;
  for (uint8_t* header : d.statHeader) {
    delete[] header;
  }
  for (uint8_t* table : d.dpcTable) {
    delete[] table;
  }
  // The channel owns this data although it sits inside the parameters, which is why ParamReset
  // carries the pointer across its clearing.
  delete[] d.params.paramManual.pLTMData;
  d.params.paramManual.pLTMData = nullptr;
  delete[] d.defaultGamma;
  delete[] d.linearRamp;
  delete[] d.unityTable;
  delete d.lsFullImageCopy;
  delete d.flashLsCopy;
  d.lsFullImageCopy = d.flashLsCopy = nullptr;
  // The configuration pointers are cleared along with the copies, so that none is left pointing
  // into freed memory.
  d.params.lsFullImageCfg = nullptr;
  d.params.flashLsCfg = nullptr;
  for (vrm::CBuffer** held : {&d.feAuxBuf, &d.statHoldBuf, &d.ltmLatest, &d.ltmOlder,
                              &d.ltmEngineBuf, &d.toneCurveBuf, &d.heldLtmBuf}) {
    HeldRelease(held);
  }
  for (vrm::CBuffer*& held : d.generationHeld) {
    HeldRelease(&held);
  }
}

// Gives back one reference and clears the holder's pointer, so a second call on the same holder
// does nothing.
void CAlgoControl::HeldRelease(vrm::CBuffer** held) {
  if (*held != nullptr) {
    (*held)->Release();
    *held = nullptr;
  }
}

uint64_t CAlgoControl::PinIndexGet(uint64_t channel, uint64_t port, uint64_t type) const {
  return CMultiFilter::PinIndexGet(channel, port, type);
}

// A filter without channels has no pins: its arithmetic answers 0.
uint64_t CAlgoControl::PinChannelGet(uint64_t pin) const {
  return channelCount_ == 0 ? 0 : CMultiFilter::PinChannelGet(pin);
}

uint64_t CAlgoControl::PinDirectionGet(uint64_t pin) const {
  return channelCount_ == 0 ? 0 : CMultiFilter::PinDirectionGet(pin);
}

// A channel beyond the filter reads as stopped, so a caller cannot tell it from a real channel at
// rest.
eCAlgoControlChState CAlgoControl::ChannelStateGet(uint64_t channel) const {
  if (channel >= channelCount_) {
    return CALGOCONTROL_CHSTATE_STOPPED;
  }
  return static_cast<eCAlgoControlChState>(vrm::CFSM::Get(descriptors_[channel].fsm));
}

void CAlgoControl::SetMultiPassDataDependency() {
  for (uint64_t channel = 0; channel < channelCount_; ++channel) {
    // A reference to the whole array, not a pointer to its first row, so sizeof below covers every
    // cell.
    uint32_t(&cells)[kMultiPassModes][kMultiPassModes] = descriptors_[channel].mpDataDependency;
    // Clearing first makes zero, nothing to wait for, the default of each cell not set below.
    // DataExpected later takes out results that nothing on the channel produces.
    std::memset(cells, 0, sizeof(cells));
    cells[2][2] = mp_data::kAwb;
    cells[2][3] = mp_data::kLtm;
    cells[2][4] = mp_data::kToneCurve;
    cells[3][2] = mp_data::kLtm;
    cells[4][2] = mp_data::kLtm;
  }
}

// Brings a channel back to its defaults without allocating or freeing. Tables loaded by commands,
// such as the defective-pixel ones, stay; an unknown channel is ignored.
void CAlgoControl::ParamReset(uint64_t channel) {
  if (channel >= channelCount_) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  FrameStateReset(d);
  const uint8_t enables[8] = {1, 1, 1, 1, 1, 1, 1, 0};
  std::memcpy(d.decimationEnables, enables, sizeof(enables));
  d.camProcMode = 0;
  d.masterSwitchRamp = 1024;
  d.rampStep = 17;
  d.DPCEn = 1;
  for (uint8_t& enable : d.mbnrHwEn) {
    enable = 1;
  }
  NoiseAndBracketReset(d);
  // The LTM data and its capacity are saved around the memset. Without this the only pointer to
  // the allocation would be lost, and ChannelDestroy could not free it.
  uint8_t* const ltmData = d.params.paramManual.pLTMData;
  const uint32_t ltmCapacity = d.params.paramManual.ltmDataCapacity;
  std::memset(&d.params, 0, sizeof(d.params));
  d.params.paramManual.pLTMData = ltmData;
  d.params.paramManual.ltmDataCapacity = ltmCapacity;
  d.SBS = d.DualRscl = d.fscl = 0;
  d.tfDisabled = 1;
  d.ctfStopped = 1;
  d.tfConfigBits = 3;  // bypassTF
  d.clrProcFormat = d.bCmp = d.bUseLtmRgbGTC = d.YCCEn = 0;
  for (sBesOutput& output : d.bes) {
    output = {};
    output.outW = 640;
    output.outH = 480;
    output.outFormat = 4;
    // The crop has the size of the output, 640 by 480, so the default asks for no scaling.
    output.scalerCrop = {0, 0, 640, 480};
  }
  d.GDCStrength[0] = d.GDCStrength[1] = -1.0f;
  d.auxPyrEn = d.bVIOReplay = 0;
  d.tileGdcMaster = 1;
  // Switches that commands set and that start at 0: a reset must not leave a frame's tile
  // distortion, its square-root curve or an armed multi-step go behind.
  std::memset(d.tileGdc, 0, sizeof(d.tileGdc));
  d.sqrtToneCurveEn = 0;
  d.msGoArmed = d.msGoCount = 0;
  d.dpmEn = d.pdeEnPreview = d.pdeEnStill = d.FD = d.keyPointEn = d.rawResize = 0;
  d.hrEn[0] = d.hrEn[1] = d.hrEn[2] = 1;
  if (channel == 0) {
    bool board = false;
    // Channel 0 depends on the board: identity 172 is in the list and gives 672 by 480, with 360
    // as the wide height; one outside it gives 640 by 512, with 400.
    for (uint32_t id : kVisionBoards) {
      board = board || id == BoardIdentityGet().board;
    }
    d.visionOutW = board ? 672 : 640;
    d.visionOutH = board ? 480 : 512;
    d.visionOutHWide = board ? 360 : 400;
  } else if (channel == 4) {
    d.visionOutW = 1224;
    d.visionOutH = 936;
    d.visionOutHWide = 720;
  } else {
    d.visionOutW = 640;
    d.visionOutH = 480;
    d.visionOutHWide = 360;
  }
  for (auto& table : d.visionTable) {
    for (uint16_t& value : table) {
      value = 400;
    }
  }
  for (auto& pair : d.visionPair) {
    pair[0] = 9;
    pair[1] = 5;
  }
  // Zero can be a real frame number, so the largest value stands for no frame.
  d.awbFrame = UINT32_MAX;
  std::memcpy(d.defaultGamma, baseGammaTable1.data(), kCurveEntries * sizeof(uint16_t));
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    // A straight ramp in integer steps: entry 0 is 0, entry 128 is 32767 (32767.5 cut off) and
    // entry 256 is 65535. An index above 256 would no longer fit 16 bits.
    d.linearRamp[i] = static_cast<uint16_t>(i * 65535 / 256);
  }
  TuningValuesRead(d);
  StatsParamReset(channel);
}

// Forgets the frame in work. The engine request is only dropped here, not given back, so one still
// taken must be returned beforehand. The id UINT32_MAX is the -1 that ReturnIspClientReq ignores.
void CAlgoControl::FrameStateReset(sAlgoControlChDescr& d) {
  d.ispReq = nullptr;
  d.ispReqId = UINT32_MAX;
  d.mpMode = d.passId = 0;
  d.dataExp = d.dataAct = 0;
  d.mpOnGoing = 0;
  d.mpFrame = d.msFrame = d.requestIdCopy = UINT32_MAX;
  d.msMode = d.stepId = 0;
  d.msOnGoing = 0;
}

void CAlgoControl::NoiseAndBracketReset(sAlgoControlChDescr& d) {
  for (unsigned u = 0; u < kAlgoControlUseCases; ++u) {
    d.mbnr[u] = {};
    // memset writes 128 into each byte, which gives the neutral strength only while the strengths
    // are single bytes.
    std::memset(d.mbnr[u].lumaStrength, 128, sizeof(d.mbnr[u].lumaStrength));
    d.rnfStrength[u] = 128;
  }
  // The count of 0 switches the table off, yet the entries are still made neutral, so that one
  // brought into use later starts from 128 and not from 0.
  d.bracketingTuning.bracketCount = 0;
  for (sBracketEntry& entry : d.bracketingTuning.bracket) {
    entry = {};
    std::memset(entry.strength, 128, sizeof(entry.strength));
    entry.rnfStrength = 128;
  }
}

void CAlgoControl::StatsParamReset(uint64_t channel) {
  if (channel >= channelCount_) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  for (uint64_t block = 0; block < kStatBlocks; ++block) {
    sAlgoControlStatCfg& cfg = d.statCfg[block];
    // The input size is kept across the clearing: it describes the picture and is no tuning value,
    // and ResetDecimationSetting below builds the full-frame rectangle from it.
    const uint32_t width = cfg.inputWidth;
    const uint32_t height = cfg.inputHeight;
    cfg = {};
    cfg.inputWidth = width;
    cfg.inputHeight = height;
    ResetDecimationSetting(channel, block);
    // 0xFFFF means that no AF window is assigned to the face; the floating window below uses the
    // same mark.
    cfg.faceAFWindowIndex = 0xFFFF;
    cfg.faceWindowScale = 4096;
    // Until a command picks another source, the face window follows the faces of its own channel.
    cfg.faceAFSourceChannel = channel;
    cfg.floatingAFWindowIndex = 0xFFFF;
    cfg.afWindowsSetWord = 105;
    for (auto& row : cfg.afHorzFiltCoefficients) {
      row[0] = -871;
      row[1] = -1149;
      row[2] = -1358;
      row[3] = 6757;
    }
    // The three weights add up to 16384, so a grey pixel keeps its level when the sum is divided
    // by that number. A change to one has to be balanced in the others.
    cfg.lumaWeights[0] = 4899;
    cfg.lumaWeights[1] = 9617;
    cfg.lumaWeights[2] = 1868;
    // The bound is a size in bytes, so it matches the index only for one-byte elements. Even
    // entries are on and odd ones off: 1, 0, 1, 0.
    for (unsigned i = 0; i < sizeof(cfg.statsOutConfig); ++i) {
      cfg.statsOutConfig[i] = (i % 2 == 0) ? 1 : 0;
    }
    cfg.pixelOutputSrc = 7;
    cfg.pixelOutputDest = 0;
    // Starts as the fixed part in front of the tile area; StatHdrBufferFill replaces it when it
    // lays out the buffer.
    cfg.statsBufferSize = kStatTileAreaOffset;
  }
}

void CAlgoControl::ResetDecimationSetting(uint64_t channel, uint64_t block) {
  if (channel >= channelCount_ || block >= kStatBlocks) {
    return;
  }
  sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  cfg.hShift = cfg.vShift = 0;
  cfg.decimationConfig[0] = cfg.decimationConfig[1] = 0;
  // Marks the settings as changed, so that the cleared values count as an update too.
  cfg.decimationUpdated = 1;
  std::memset(cfg.aeAwbWindows, 0, sizeof(cfg.aeAwbWindows));
  std::memset(cfg.afWindows, 0, sizeof(cfg.afWindows));
  std::memset(cfg.componentRegions, 0, sizeof(cfg.componentRegions));
  cfg.tileIntervalH = cfg.tileIntervalV = 0;
  cfg.thumbnailDownsampleX = cfg.thumbnailDownsampleY = 0;
  cfg.localHistBlockWidth = cfg.localHistBlockHeight = 0;
  cfg.fpnsConfig = {};
  cfg.crop = {};
  // The whole input: for a block fed with 4000 by 3000 pixels this is 0, 0, 4000, 3000. With no
  // input size set yet it is empty.
  cfg.cropScaleRect = {0, 0, cfg.inputWidth, cfg.inputHeight};
}

void CAlgoControl::TuningValuesRead(sAlgoControlChDescr& d) {
  // Both values are zeroed before the checks, so a missing service, a channel out of range or a
  // channel without tuning parameters leaves 0 and no stale value.
  d.tuningValue[0] = d.tuningValue[1] = 0;
  if (CTuningParamService::instance == nullptr || d.channel >= kAlgoControlMaxChannels) {
    return;
  }
  if (CSensorTuningParam* tuning =
          CTuningParamService::instance->TuningParamsOfChannel(static_cast<uint32_t>(d.channel))) {
    d.tuningValue[0] = static_cast<uint32_t>(tuning->EnableUltraWideGDC());
  }
}

// The result 0 says that there is no distortion configuration, and config is left untouched, so a
// caller must look at the result before reading it.
int CAlgoControl::GetGDCConfig(uint64_t /*channel*/, sGdcCfg* /*config*/, bool /*derived*/) {
  VRM_ERROR("Expect overload function in each platform!\n");
  return 0;
}

void CAlgoControl::Info() const {
  CMultiFilter::Info();
  vrm::os::TaskDelay(2);
  // Vnom prints 1 only when videoNominal_ is 2; a value of 1 shows as 0.
  InfoPrint("Vnom=%d, stillInQ=%d,outGoingQ=%d,%d\n", videoNominal_ == 2 ? 1 : 0, stillInQ_,
            static_cast<int>(outGoingQ_[0]->Count()), static_cast<int>(outGoingQ_[1]->Count()));
  for (uint64_t channel = 0; channel < channelCount_; ++channel) {
    ChannelInfo(descriptors_[channel]);
  }
}

}  // namespace irisk
