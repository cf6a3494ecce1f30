// The command front of a channel's front-end statistics filter, and the queues that carry its
// commands and frames to the frame state machine.
//
// Every method posts one numbered command (fe_stat_commands.h) to the filter's own task and waits
// without limit until the task acknowledges it; a getter's result is copied out after that.
// Settings carry an apply flag (the trailing `apply` argument, 1 where a method has none): with it
// set the filter applies them at the next frame it programs, or at once while it is stopped; with
// it clear it holds them. Commands 33 (gamma table) and 40 (colour-histogram capture) keep the
// caller waiting until their work is done: its table, or its target, stays valid until then.
//
// Callers: the algorithm control and the image flow, on their own tasks. Never from an interrupt.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/records/capture_modes.h"
#include "irisk/stats/fe_stat_commands.h"
#include "vrm/containers/CFifo.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/io/CFilter.h"

namespace irisk {

namespace PDAF {
struct Sensor;
}

class CFEStat : public vrm::CFilter {
 public:
  /// Room for a command's payload, and for a frame message's, in a queue entry.
  static constexpr uint64_t kCommandPayload = 184;
  static constexpr uint64_t kEntryBytes = vrm::CMsgQueue::EntrySize(kCommandPayload);
  static constexpr uint64_t kBufferEntries = 8;

  ~CFEStat() override;

  void Info() const override;
  uint64_t Channel() const { return channel_; }

  /// Command 0: `keepHardware` clear also resets the statistics block.
  int Reset(bool keepHardware);

  virtual int ModeSet(eStreamingMode mode, bool apply);
  virtual int ModeGet(eStreamingMode* mode);
  virtual int AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply);
  virtual int AEWindowSet(int window, const sBTRect* rect, bool apply);
  virtual int AEWindowGet(int window, sBTRect* rect);
  virtual int AEWindowEnable(int window, bool enable, bool apply);
  virtual int AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply);
  virtual int AFWindowSet(int window, const sBTRect* rect, bool apply);
  virtual int AFWindowGet(int window, sBTRect* rect);
  virtual int AFWindowEnable(int window, bool enable, bool apply);
  /// The record is copied when the filter receives the command.
  virtual int AFWindowsSet(const sCFEStatAFWindowsSet* windows, bool apply);
  virtual int AWBWindowSet(int window, const sBTRect* rect, bool apply);
  virtual int AWBWindowGet(int window, sBTRect* rect);
  virtual int AWBWindowEnable(int window, bool enable, bool apply);
  virtual int DPRConfig(eFEStatsChannel channel, uint8_t first, uint16_t second, bool apply);
  virtual int ComponentRegionSet(eCFEStatComponent component, const sBTRect* rect, bool apply);
  virtual int ComponentRegionGet(eCFEStatComponent component, sBTRect* rect);
  virtual int ComponentEnable(eCFEStatComponent component, bool enable, bool apply);
  virtual int AWBAEPixelFilterSel(uint32_t window, const sCFEStatPixelFilterSelect* select,
                                  bool apply);
  virtual int TilePixelFilterSel(const sCFEStatPixelFilterSelect* select, bool apply);
  virtual int TileIntervalSet(uint16_t x, uint16_t y, bool apply);
  virtual int ConfigGet(sCFEStatConfig* config);
  virtual int LSCConfig(const sCLSCConfig* config, bool apply);
  virtual int PixelFilterConfig(const sCFEStatPixelFilterConfig* config);
  virtual int BLCConfig(eColorChannel channel, uint16_t gain, uint32_t blackLevel1,
                        uint32_t blackLevel2, uint32_t clip1, uint32_t clip2, uint32_t whiteLevel,
                        uint16_t bitDepth);
  virtual int IBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1, uint32_t offset2,
                         uint32_t clip1, uint32_t clip2);
  virtual int AFIBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1, uint32_t offset2,
                           uint32_t clip1, uint32_t clip2);
  virtual int CSCConfigSet(const sFEStatCSCConfig* config);
  virtual int CSCConfigGet(sFEStatCSCConfig* config);
  virtual int CSC2ConfigSet(const sFEStatCSC2Config* config);
  virtual int CSC2ConfigGet(sFEStatCSC2Config* config);
  virtual int ColorHistConfigSet(const sFEStatColorHistConfig* config);
  virtual int ColorHistConfigGet(sFEStatColorHistConfig* config);
  /// Returns once the table has been written to the block (on both banks in two-bank mode).
  virtual int CSCGammaSet(const uint16_t* table, uint16_t count);
  virtual int Hist0ConfigSet(const sCFEStatHist0Config* config);
  virtual int Hist0ConfigGet(sCFEStatHist0Config* config);
  virtual int Hist1ConfigSet(const sCFEStatHist1Config* config);
  virtual int Hist1ConfigGet(sCFEStatHist1Config* config);
  virtual int StatPixelOutputConfig(eFEStatsPixelOutputDest destination,
                                    eFEStatsPixelOutputSrc source);
  virtual int InputSizeConfig(uint32_t width, uint32_t height);
  /// Waits until a frame's colour histogram (4096 words) is in `target`; -1 when none can come.
  virtual int ColorHistCapture(uint32_t* target);
  virtual int AF4FDWindowSet(uint16_t window, uint16_t scale, bool apply);
  virtual int AF4FDEnableSet(bool enable, bool apply);
  virtual int AFFloatingWindowSet(uint16_t windowMask, bool apply);
  virtual int CropScaleWindowSet(uint16_t shiftX, uint16_t shiftY, const sBTRect* window,
                                 bool apply);
  virtual int AF2DFilterCoefSet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                const int16_t* coefficients);
  virtual int AF2DFilterCoefGet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                int16_t* coefficients);
  virtual int StatInDMAGo(bool apply);
  virtual int AFHorzFiltCoefSet(const int16_t* coefficients);  // 16: four sets of four taps
  virtual int AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3);
  virtual int AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3);
  virtual int AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3);
  virtual int ThumbnailConfigSet(const sCFEStatThumbnailConfig* config, bool apply);
  virtual int ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply);
  virtual int LocalhistConfigSet(const sCFEStatLocalhistConfig* config, bool apply);
  virtual int AFWindow4BracketCaptureSet(int window, const sBTRect* rect, bool apply);
  virtual int AFWindow4BracketCaptureConfigured(bool apply);
  virtual int FPNSConfigSet(const sCFEStatFPNSConfig* config, bool apply);
  virtual int FPNSSizeSet(const sBTRect* rect, const sCFEStatFPNSSize* size, bool apply);
  /// 1: settings go to both register banks. Taken at once.
  virtual int RegisterBankOpModeSet(uint32_t mode);
  virtual int LocalHistMetaDataEnable(bool enable);
  /// Returns once the table has been written (on both banks in two-bank mode).
  virtual int SlinMemSet(const uint32_t* table, uint16_t count, uint16_t address);
  virtual int OutputStatsConfig(const sCFEStatsOutConfig* config, bool apply);
  virtual int DecimationConfig(uint8_t x, uint8_t y);
  virtual int DecimationClipPreserveSet(bool preserve);
  virtual int AFBayerYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2);
  virtual int AFSumEnableSet(bool enable);
  virtual int AFSum2EnableSet(bool enable);
  virtual int AFCountValidPixEnableSet(bool enable);
  virtual int AFCamYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2);
  virtual int AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  virtual int AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                        uint8_t f);
  virtual int PDPInfoSet(const PDAF::Sensor& sensor);
  /// In input pixels: the crop-scale window with its two values, the tile interval, and the tile,
  /// AF tile, histogram and thumbnail regions with the size of a thumbnail block.
  virtual int StatZoomUpdate(uint16_t cropFirst, uint16_t cropSecond, const sCFEStatZoomRect* crop,
                             uint16_t tileIntervalX, uint16_t tileIntervalY,
                             const sCFEStatZoomRect* tiles, const sCFEStatZoomRect* afTiles,
                             const sCFEStatZoomRect* histogram, const sCFEStatZoomRect* thumbnail,
                             uint16_t thumbnailBlockX, uint16_t thumbnailBlockY);
  virtual int RawAvgModeEnable(bool enable);
  virtual int AF4FDSourceSet(bool useOther, uint64_t channel, bool apply);
  virtual int AF4FDSourceGet(uint64_t* channel, bool apply);
  /// Statistics scales in unsigned 16.16 and the crop limits (0 = none) of later conversions.
  virtual int PreScaleSet(uint32_t scaleX, uint32_t scaleY, uint16_t limitX, uint16_t limitY);
  virtual int TileSetup(uint16_t intervalX, uint16_t intervalY, const sBTRect* region, bool apply);
  virtual int AFTileSetup(const sBTRect* region, bool apply);
  virtual void DMAInfo() {}

 protected:
  /// `commandDepth` commands can wait in the filter's queues at once.
  CFEStat(const char* name, vrm::CObject* parent, int priority, uint32_t commandDepth,
          uint64_t channel, uint64_t inputs, uint64_t outputs, uint64_t pools);

  /// Posts command `number` with `payload` and waits; the payload comes back with any results.
  template <typename Payload>
  int Post(int32_t number, Payload* payload) {
    vrm::sCIOObjectCmd command = CmdMake(number, *payload);
    const int result = Cmd(&command, vrm::kForever);
    *payload = command.Arguments<Payload>();
    return result;
  }
  /// Posts a record in its command's frame (`Frame` places it after the apply flag), applied now.
  template <template <typename> class Frame, typename Record>
  int PostRecord(int32_t number, const Record& record) {
    Frame<Record> payload{.apply = 1, .record = record};
    return Post(number, &payload);
  }
  /// Posts a query whose answer comes back in the record of its command's frame.
  template <template <typename> class Frame, typename Record>
  int QueryRecord(int32_t number, Record* record) {
    Frame<Record> payload{};
    const int result = Post(number, &payload);
    *record = payload.record;
    return result;
  }

  vrm::CPool commandPool_;
  vrm::CPool bufferPool_;
  vrm::CMsgQueue applyQueue_;
  vrm::CMsgQueue inputQueue_;
  vrm::CMsgQueue heldQueue_;  // commands posted with a clear apply flag

 private:
  uint64_t channel_;
};

}  // namespace irisk
