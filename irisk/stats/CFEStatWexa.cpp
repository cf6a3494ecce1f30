// The generation-12 statistics filter: its pipe, its interrupts and what completes a frame.

#include "irisk/stats/CFEStatWexa.h"

#include <algorithm>

#include "arch/cpu.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/stats/CFEStatAFTileGrid.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using Source = eHemrikInterruptSource;

// The member order mirrors the handle slots: two status sources take slots 0 and 1, six DMA
// sources take 2 to 7, and the pipe's done takes 8. Only ISRPipeIRQ tests pipeDoneBit.
struct sPipeSources {
  Source status[2];
  Source dma[6];
  Source pipeDone;
  uint32_t pipeDoneBit;
  uint32_t rtDma[5];
};

// Per pipe: its interrupt sources in registration order, the pipe-done status bit and the DMA ids
// of its five real-time statistics DMAs.
constexpr sPipeSources kPipes[2] = {
    {{Source{37}, Source{39}},
     {Source{31}, Source{33}, Source{35}, Source{51}, Source{49}, Source{29}},
     Source{56},
     1u << 13,
     {10, 22, 23, 25, 24}},
    {{Source{38}, Source{40}},
     {Source{32}, Source{34}, Source{36}, Source{52}, Source{50}, Source{30}},
     Source{58},
     1u << 14,
     {14, 35, 36, 38, 37}},
};

// The masking order: the statistics sources, the DMA sources up to the local histogram, the
// pipe's done, then the last DMA source.
constexpr Source kMaskOrder[2][9] = {
    {Source{37}, Source{39}, Source{31}, Source{33}, Source{35}, Source{49}, Source{51}, Source{56},
     Source{29}},
    {Source{38}, Source{40}, Source{32}, Source{34}, Source{36}, Source{50}, Source{52}, Source{58},
     Source{30}},
};

// The DMA status bits that complete a kind (they stand in the high word of its mask).
constexpr uint32_t kDmaWindows = 0x40000000;  // the packed window elements
constexpr uint32_t kDmaRowSums = 0x80000000;
constexpr uint32_t kDmaHistogram = 0x1000000;
constexpr uint32_t kDmaColorHistogram = 0x4000000;
constexpr uint32_t kDmaAFTiles = 0x4000;
constexpr uint32_t kDmaBufferPath = 0x8000000;  // the elements packed into the buffer
constexpr uint32_t kDmaLocalHistogram = 0x400000;
constexpr uint32_t kDmaThumbnails = 0x800000;
// These two bits bypass the masks: ISRStatDMAIRQ signals semaphores 0 and 1 directly when they are
// set.
constexpr uint32_t kStatusReady27 = 1u << 27;
constexpr uint32_t kStatusReady30 = 1u << 30;

constexpr uint32_t kAeStatusBase = 0x10000;  // AE/AWB window i: this bit shifted left by i

constexpr uint32_t kChannelsWithAFTiles = 2;

}  // namespace

// The drivers are assigned before the grid exists, so AssignStatDrv skips its own grid update here
// and DriverSet has to be called explicitly. The frame size is taken after Initialization and is
// what Stopped later restores.
CFEStatWexa::CFEStatWexa(const char* name, vrm::CObject* parent, int priority, uint32_t queueDepth,
                         uint32_t runtimePipe)
    : CFEStatQuil(name, parent, priority, queueDepth, runtimePipe, kInputs, kOutputs, kPools) {
  AssignStatDrv(runtimePipe);
  Initialization();
  header_->localHistBins = 64;
  grid_ = std::make_unique<CFEStatAFTileGrid>(Channel(), *header_, geometry_, *this);
  grid_->DriverSet(wexaDrv_);
  defaultFrame_ = {geometry_.input.width, geometry_.input.height};
  DecimationReset();
}

// The interrupt registrations carry this object as their context, so they must be gone before its
// storage is.
CFEStatWexa::~CFEStatWexa() {
  // The task goes first: nothing may run on this part of the object once it is being taken apart.
  if (TaskGet() != 0) {
    TearDown();
    CmdTaskDie();
  }
  InterruptsUnregister();
}

// Without a resource manager or a driver handle every driver pointer becomes null. pipeIndex is 1
// only when the manager reports index 1 and otherwise 0, which keeps it inside the two-entry
// tables. It picks the interrupt sources, so changing it while handlers are registered would leave
// masking and registration on different pipes.
void CFEStatWexa::AssignStatDrv(uint32_t runtimePipe) {
  CIspRTResourceManager* resources = CIspRTResourceManager::instance;
  wexaDrv_ = resources != nullptr ? resources->GetStatsDrvHandle(runtimePipe) : nullptr;
  statsDrv_ = wexaDrv_;
  rawDma_ = wexaDrv_ != nullptr ? wexaDrv_->RawDMADrvGet() : nullptr;
  outDma_ = wexaDrv_ != nullptr ? wexaDrv_->OutDMADrvGet() : nullptr;
  blc_ = wexaDrv_ != nullptr ? wexaDrv_->BLCDrvGet() : nullptr;
  iblc_ = wexaDrv_ != nullptr ? wexaDrv_->IBLCDrvGet() : nullptr;
  afIblc_ = wexaDrv_ != nullptr ? wexaDrv_->AFIBLCDrvGet() : nullptr;
  lsc_ = wexaDrv_ != nullptr ? wexaDrv_->LSCDrvGet() : nullptr;
  pdp_ = wexaDrv_ != nullptr ? wexaDrv_->PDPDrvGet() : nullptr;
  pipeIndex = resources != nullptr && resources->GetStatsIndex(runtimePipe) == 1 ? 1 : 0;
  if (grid_ != nullptr) {
    grid_->DriverSet(wexaDrv_);
  }
}

void CFEStatWexa::Info() const { CFEStatQuil::Info(); }

void CFEStatWexa::DMAInfo() { CFEStatQuil::DMAInfo(); }

// Puts the input geometry back to the size captured at construction, so a size set while running
// does not carry over into the next start.
void CFEStatWexa::Stopped() {
  if (grid_ != nullptr) {
    grid_->Clear();
  }
  DecimationReset();
  geometry_.input.width = defaultFrame_.width;
  geometry_.input.height = defaultFrame_.height;
  CFEStatQuil::Stopped();
}

// Registering again first drops the old handles, which would otherwise be overwritten and could no
// longer be released. With no config driver nothing is registered.
void CFEStatWexa::InterruptsRegister() {
  CConfigDrv* config = CConfigDrv::instance;
  if (config == nullptr) {
    return;
  }
  InterruptsUnregister();
  const sPipeSources& pipe = kPipes[pipeIndex];
  unsigned next = 0;
  for (Source source : pipe.status) {
    handles_[next++] = config->InterruptRegister(source, &ISRStatIRQ, this);
  }
  for (Source source : pipe.dma) {
    handles_[next++] = config->InterruptRegister(source, &ISRStatDMAIRQ, this);
  }
  // After two status and six DMA sources next is 8. This must be the last slot, because
  // InterruptsUnregister releases slot kHandles - 1 first as the pipe's done.
  handles_[next] = config->InterruptRegister(pipe.pipeDone, &ISRPipeIRQ, this);
}

// Each slot is exchanged for 0 as it is released, so a repeated call passes 0 and not a stale
// handle.
void CFEStatWexa::InterruptsUnregister() {
  CConfigDrv* config = CConfigDrv::instance;
  if (config == nullptr) {
    return;
  }
  // The pipe's done first, then the others in the order they were registered.
  config->InterruptUnregister(std::exchange(handles_[kHandles - 1], 0));
  for (unsigned i = 0; i + 1 < kHandles; ++i) {
    config->InterruptUnregister(std::exchange(handles_[i], 0));
  }
}

void CFEStatWexa::InterruptsMask() {
  if (CConfigDrv* config = CConfigDrv::instance) {
    for (Source source : kMaskOrder[pipeIndex]) {
      config->Mask(source);
    }
  }
}

void CFEStatWexa::InterruptsUnmask() {
  CConfigDrv* config = CConfigDrv::instance;
  if (config == nullptr) {
    return;
  }
  for (Source source : kMaskOrder[pipeIndex]) {
    if (source == kPipes[pipeIndex].pipeDone) {
      VRM_WARNING("%s, need some delay ?", Name());
    }
    config->Unmask(source);
  }
}

void CFEStatWexa::Signal(eKind kind) {
  vrm::os::SemaphoreSignal(statSemaphore_[kSemaphoreOfKind[kind]]);
}

// Collects the low word of the AE, AWB and AF masks, dropping bits that the frame did not arm. A
// kind is signalled once both its words are complete. With mask 0x4000000000050000, statuses
// 0x10000 and 0x40000 fill the low word, and the signal still waits for DMA bit 0x40000000.
int CFEStatWexa::ISRStatIRQ(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* self = static_cast<CFEStatWexa*>(context);
  for (unsigned kind = kKindAE; kind <= kKindAF; ++kind) {
    const uint64_t mask = self->mask_[kind];
    self->accumulated_[kind] = self->accumulated_[kind] | (status & static_cast<uint32_t>(mask));
    // An unarmed kind has mask 0 and accumulates 0, so without the zero test it would match and
    // signal on every interrupt.
    if (mask != 0 && self->accumulated_[kind] == mask) {
      self->accumulated_[kind] = 0;
      self->Signal(static_cast<eKind>(kind));
    }
  }
  return 1;
}

int CFEStatWexa::ISRStatDMAIRQ(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* self = static_cast<CFEStatWexa*>(context);
  for (unsigned kind = kKindAE; kind <= kKindAF; ++kind) {
    // The shift binds before the mask, so DMA status 0x40000000 is matched as 0x4000000000000000,
    // clear of the window bits that ISRStatIRQ gathers in the low word.
    self->accumulated_[kind] =
        self->accumulated_[kind] | (uint64_t{status} << 32 & self->mask_[kind]);
  }
  // LTM and HR have no window bits, so their DMA bits are kept unshifted in the low word.
  for (unsigned kind = kKindLTM; kind <= kKindHR; ++kind) {
    self->accumulated_[kind] = self->accumulated_[kind] | (status & self->mask_[kind]);
  }
  if ((status & kStatusReady27) != 0) {
    vrm::os::SemaphoreSignal(self->statSemaphore_[0]);
  }
  if ((status & kStatusReady30) != 0) {
    vrm::os::SemaphoreSignal(self->statSemaphore_[1]);
  }
  // AE, AWB and AF are tested here as well as in ISRStatIRQ because either interrupt may deliver
  // the last missing bit; whichever handler sees it clears the set and signals.
  for (unsigned kind = kKindAE; kind < kKinds; ++kind) {
    const uint64_t mask = self->mask_[kind];
    if (mask != 0 && self->accumulated_[kind] == mask) {
      self->accumulated_[kind] = 0;
      self->Signal(static_cast<eKind>(kind));
    }
  }
  return 1;
}

int CFEStatWexa::ISRPipeIRQ(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* self = static_cast<CFEStatWexa*>(context);
  if ((status & kPipes[self->pipeIndex].pipeDoneBit) != 0) {
    vrm::os::SemaphoreSignal(self->statSemaphore_[7]);
  }
  return 1;
}

// When the current frame has no metadata, bankOpMode alone decides.
bool CFEStatWexa::BufferPath() const {
  const sMetaData* metadata = MetaDataOf(current_);
  return bankOpMode == 1 || (metadata != nullptr && metadata->sifrInput != 0);
}

// Works out which status bits complete each kind for the current frame, then stores them where the
// handlers read them. The masks are built in a local array first, and the IrqMask object spans the
// whole function, including the writes to mask_ and accumulated_. It reads the statistics header,
// which must already be filled, and current_ must not be null.
void CFEStatWexa::StatInterruptSelect() {
  arch::IrqMask mask;
  ++selections_;
  _FE_3A_Stats_Wexa& h = *header_;
  h.aeStatsValid = h.afStatsValid = h.awbStatsValid = 0;
  uint64_t next[kKinds] = {};
  selectedAeAwb_[0] = selectedAeAwb_[1] = 0;
  selectedAf_ = 0;
  // A window counts only if it is enabled and has a nonzero size. AE windows 0 and 2 give a low
  // word of 0x50000 and a selection of 0x5.
  for (unsigned i = 0; i < kFEStatAeAwbWindows; ++i) {
    if (h.aeWindowSize[i] != 0 && h.aeWindowEnable[i] != 0) {
      next[kKindAE] |= kAeStatusBase << i;
      selectedAeAwb_[0] |= 1u << i;
      h.aeStatsValid = 1;
    }
    if (h.awbWindowSize[i] != 0 && h.awbWindowEnable[i] != 0) {
      next[kKindAWB] |= kAeStatusBase << i;
      selectedAeAwb_[1] |= 1u << i;
      h.awbStatsValid = 1;
    }
  }
  for (unsigned i = 0; i < kFEStatAfWindows; ++i) {
    if (h.afWindowSize[i] != 0 && h.afWindowEnable[i] != 0) {
      // AF window bits start at bit 0, without the base that AE and AWB use.
      next[kKindAF] |= 1u << i;
      selectedAf_ |= 1u << i;
      h.afStatsValid = 1;
    }
  }
  // AE and AWB wait for the packed window DMA even when no window is selected, whereas AF starts
  // with no DMA bit and gains one only from a tile grid with both columns and rows.
  uint32_t dma[3] = {kDmaWindows, kDmaWindows, 0};
  dma[kKindAE] |=
      (h.lumaRowSumEnable != 0 ? kDmaRowSums : 0) | (h.histEnable != 0 ? kDmaHistogram : 0);
  dma[kKindAWB] |= h.colorHistEnable != 0 ? kDmaColorHistogram : 0;
  dma[kKindAF] |= h.afTileColumns != 0 && h.afTileRows != 0 ? kDmaAFTiles : 0;
  if (BufferPath()) {
    for (unsigned kind = kKindAE; kind <= kKindAF; ++kind) {
      // The low word still holds window bits alone, so a kind without windows, such as AF with
      // only tiles, does not wait for the buffer DMA.
      if (static_cast<uint32_t>(next[kind]) != 0) {
        dma[kind] |= kDmaBufferPath;
      }
    }
  }
  for (unsigned kind = kKindAE; kind <= kKindAF; ++kind) {
    // Matches the shift in ISRStatDMAIRQ. AE with window 0 and the histogram, off the buffer path,
    // becomes 0x4100000000010000.
    next[kind] |= uint64_t{dma[kind]} << 32;
  }
  const bool thumbnails = h.thumbnailCount > 0;
  const bool localHist = h.localHistEnable != 0;
  const uint32_t ltm = localHist
                           ? (thumbnails ? kDmaLocalHistogram | kDmaThumbnails : kDmaLocalHistogram)
                           : (thumbnails ? kDmaThumbnails : 0);
  // Both kinds share one mask, so the same DMA bits complete them, yet each accumulates and
  // signals separately. Local histogram plus thumbnails gives 0xC00000, and neither gives 0, which
  // leaves both unarmed.
  next[kKindLTM] = next[kKindHR] = ltm;
  uint32_t expected = kCollectedAWB | kCollectedAll;
  expected |= next[kKindAE] != 0 ? uint32_t{kCollectedAE} : 0;
  expected |= next[kKindAF] != 0 ? uint32_t{kCollectedAF} : 0;
  expected |= thumbnails || localHist ? uint32_t{kCollectedLTM | kCollectedHR} : 0;
  expectedSet = expected;
  // A frame with nowhere to put its statistics arms no DMA, and so waits for nothing.
  if (current_->statsAddress == nullptr) {
    // Zero masks keep the handlers from signalling any kind, and the counters below do not advance
    // for this frame.
    std::fill(std::begin(next), std::end(next), 0);
    expectedSet = 0;
  }
  for (unsigned kind = 0; kind < kKinds; ++kind) {
    mask_[kind] = next[kind];
    accumulated_[kind] = 0;  // bits of a frame cut short must not complete this one
  }
  collectedSet = 0;
  // The counters go AE, AF, AWB, LTM, HR.
  constexpr unsigned kCounterOfKind[kKinds] = {0, 2, 1, 3, 4};
  for (unsigned kind = 0; kind < kKinds; ++kind) {
    // Adds one for each armed kind; the table is needed because AWB and AF swap places between
    // kinds and counters.
    expectedCount_[kCounterOfKind[kind]] += mask_[kind] != 0;
  }
}

void CFEStatWexa::StatHdrBufferFill() {
  CFEStatQuil::StatHdrBufferFill();
  if (statsDrv_ == nullptr) {
    return;
  }
  _FE_3A_Stats_Wexa& h = *header_;
  if (Channel() < kChannelsWithAFTiles) {
    // Rounds up to a multiple of 64: an end at 1000 gives offset 1024, and one already at 1024
    // stays there.
    h.afTileStatsOffset = (h.localHistEnd + h.fpnsBytes + 63) & ~63u;
    h.afTileStatsBytes = kAfTileStatsBytes;
    h.statsTotalSize = (h.afTileStatsOffset + h.afTileStatsBytes + 63) & ~63u;
  } else {
    h.afTileWidth = h.afTileHeight = 0;
    // Zero columns and rows also keep StatInterruptSelect from arming the AF tile DMA, which would
    // never complete on these channels.
    h.afTileColumns = h.afTileRows = 0;
  }
  // Yields a multiple of 64, for example 1152 for an extent of 1080 and 64 for an extent of 0. The
  // sums are added to statsTotalSize, so the total must be set before this point.
  const auto sums = [](uint32_t extent) { return (extent + 126) & 0x1FFC0; };
  if (h.lumaRowSumEnable != 0) {
    h.statsTotalSize += sums(h.lumaRowSumHeight);
  }
  if (h.lumaColSumEnable != 0) {
    h.statsTotalSize += sums(h.lumaColSumWidth);
  }
  statsBufferBytes_ = h.statsTotalSize;
}

// Input modes 1, 2 and 4 count as real time. The flag goes to the five DMAs of this object's own
// pipe, and descr must not be null.
void CFEStatWexa::ConfigRTDMAs(sProcessingFrameDescr* descr) {
  TunableManager* tunables = TunableManager::GetInstance();
  if (tunables == nullptr) {
    return;
  }
  const bool realTime = descr->inputMode == 1 || descr->inputMode == 2 || descr->inputMode == 4;
  for (uint32_t id : kPipes[pipeIndex].rtDma) {
    tunables->ConfigRTDma(static_cast<uint32_t>(Channel()), realTime, id, 0);
  }
}

// Requests from channels 2 and up are ignored, in line with the tile geometry that
// StatHdrBufferFill zeroes for them.
void CFEStatWexa::ConfigDenseAFTile(const sBTRegion& region, uint32_t yLimit) {
  if (grid_ != nullptr && Channel() < kChannelsWithAFTiles) {
    grid_->ConfigDenseAFTile(region, yLimit);
  }
}

void CFEStatWexa::ConfigAFTile(sBTRegion* region, bool integralMode) {
  if (grid_ != nullptr && region != nullptr && Channel() < kChannelsWithAFTiles) {
    grid_->ConfigAFTile(*region, integralMode);
  }
}

}  // namespace irisk
