// The generation-12 front-end statistics filter of one camera channel.
//
// It is the generation-neutral filter (CFEStatQuil) bound to one of the chip's two statistics
// pipes: it registers and selects the pipe's interrupts, works out for every frame which status
// bits complete it, collects the AE, AWB and AF window statistics into the frame's buffer when
// their interrupts have all come, and hands each kind on through its own output. On channels 0
// and 1 it also keeps the dense AF tile grid of the frame.
//
// The image flow makes one per channel at set-up and binds it; algorithm control sends it the
// commands of CFEStat. Interrupt handlers touch only the masks, the accumulators and the
// semaphores; everything else runs on the filter's task.
#pragma once

#include <cstdint>
#include <memory>

#include "irisk/stats/CFEStatQuil.h"

namespace irisk {

class CFEStatAFTileGrid;
struct sAfStatsConfig;
class CFEStatsDrvWexa;

class CFEStatWexa : public CFEStatQuil {
 public:
  static constexpr uint64_t kInputs = 1;
  static constexpr uint64_t kOutputs = 7;
  static constexpr uint64_t kPools = 2;

  /// `runtimePipe` is the channel whose statistics pipe the resource manager gives it.
  CFEStatWexa(const char* name, vrm::CObject* parent, int priority, uint32_t queueDepth,
              uint32_t runtimePipe);
  ~CFEStatWexa() override;

  void Info() const override;
  void DMAInfo() override;
  /// Binds the statistics pipe of the runtime index; the filter keeps no driver while the
  /// resource manager has none for it.
  void AssignStatDrv(uint32_t runtimePipe) override;

  uint32_t PipeIndex() const { return pipeIndex; }
  /// The masks of the frame being collected: DMA status bits high, statistics status bits low.
  uint64_t Mask(unsigned kind) const { return kind < kKinds ? mask_[kind] : 0; }

  // The interrupt handlers, with the filter as their context.
  static int ISRStatIRQ(void* context, uint32_t status, eHemrikInterruptSource source);
  static int ISRStatDMAIRQ(void* context, uint32_t status, eHemrikInterruptSource source);
  static int ISRPipeIRQ(void* context, uint32_t status, eHemrikInterruptSource source);

  enum eKind : unsigned { kKindAE, kKindAWB, kKindAF, kKindLTM, kKindHR, kKinds };

 protected:
  void Stopped() override;
  void InterruptsRegister() override;
  void InterruptsUnregister() override;
  void InterruptsMask() override;
  void InterruptsUnmask() override;
  void StatHdrBufferFill() override;
  void StatInterruptSelect() override;
  void AEStatsProcess() override;
  void AFStatsProcess() override;
  void AWBStatsProcess() override;
  void ConfigAFTile(sBTRegion* region, bool integralMode) override;
  void ConfigDenseAFTile(const sBTRegion& region, uint32_t yLimit) override;
  void ConfigRTDMAs(sProcessingFrameDescr* descr) override;
  void DecimationProcess(sProcessingFrameDescr* descr) override;
  void MetaDataProcess(sProcessingFrameDescr* descr) override;
  void InputProcessPDP(sMetaData* metadata, void* payload) override;
  void UpdateHostMetaAFWindow(sProcessingFrameDescr* descr) override;
  /// The focus statistics chain: from the sensor's tuning, by default, and the pass-through
  /// band-pass filters of the Zarvo configuration.
  virtual void MetaDataProcessConfigAFStats(const sMetaData* metadata);
  virtual void MetaDataProcessConfigDefaultAFStats(const sMetaData* metadata);
  virtual void MetaDataProcessConfigAFZarvoOverride(const sMetaData* metadata);
  void SetDefaultPreISPCrop(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;

 private:
  static constexpr unsigned kHandles = 9;

  /// Whether the frame's kind is delivered: its decimation slot runs, or the metadata asks.
  bool Delivered(eKind kind, const sMetaData* metadata) const;
  /// The buffer path: the packed elements of the selected windows into their fixed slots.
  void WindowsFromBuffer(eKind kind);
  /// The register path: each selected window's element read from the block into its slot.
  void WindowsFromRegisters(eKind kind);
  bool BufferPath() const;
  /// Programs every window and region again for the decimation and crop now in use.
  void DecimationAndCropUpdate();
  void ComponentReprogram(uint32_t component, const sBTRect& rect);
  void DecimationReset();
  /// A secondary frame measures nothing: every statistic of its bank is switched off.
  void MetaDataProcessConfigSIFRFrame(sProcessingFrameDescr* descr, const sMetaData* metadata);
  void AFBandsClear();
  void AFNoiseFilterSetup(const sMetaData* metadata);
  void AFCoefficientsSetup(const sAfStatsConfig& record, uint32_t gain);
  static constexpr unsigned kCropBanks = 3;
  void ColorHistogramCapture();
  void Signal(eKind kind);
  static constexpr unsigned kSemaphoreOfKind[kKinds] = {2, 3, 4, 5, 6};

  CFEStatsDrvWexa* wexaDrv_ = nullptr;
  std::unique_ptr<CFEStatAFTileGrid> grid_;
  int handles_[kHandles] = {};
  // Written with interrupts off by StatInterruptSelect, read by the handlers.
  volatile uint64_t mask_[kKinds] = {};
  volatile uint64_t accumulated_[kKinds] = {};
  uint32_t selections_ = 0;
  uint16_t selectedAeAwb_[2] = {};  // windows selected as AE, as AWB
  uint16_t selectedAf_ = 0;
  bool awbEnableChanged_ = false;
  int awbEnable_ = -1;
  sRectSize defaultFrame_ = {};
  uint8_t shiftPending_[2] = {};
  bool cropPendingBank_[2] = {};
  sBTRect crops_[kCropBanks] = {};
  uint32_t afLut_[257] = {};
  uint32_t hostAfWindows_[16][4] = {};  // the AF windows last sent while the AF set-up was skipped
};

}  // namespace irisk
