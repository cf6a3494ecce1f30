// The statistics filter's command handlers, one row per command number.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/stats/CFEStatQuil.h"

namespace irisk {
namespace {

using namespace fe_stat_cmd;

// The cast itself checks nothing. CmdProcessor and CommandRun compare the length with the row's
// payloadBytes before they call a handler, and that comparison is what lets a handler read a whole
// Payload. A handler therefore has to name the same type here as its row in kCommandRows does.
template <typename Payload>
Payload& As(void* payload) {
  return *static_cast<Payload*>(payload);
}

/// A tile interval of command 20: scaled, rounded up to 4 pixels.
uint16_t TileRound(uint64_t scaledTimes65536) {
  // The fraction is cut off before the rounding. 655360 stands for 10.0 and gives 10, then 13,
  // then 12; a scaled value of 8.75 is cut to 8 and stays 8.
  return static_cast<uint16_t>(((scaledTimes65536 >> 16) + 3) & 0xFFFC);
}

// CmdProcessor and EventCmdStopped test for any non-zero status, so a status that a handler passes
// on from the driver refuses the command just as this value does.
constexpr int kRefused = -1;

}  // namespace

using P = CFEStatQuil::ePath;

// sizeof turns the payload type into the shortest length that is accepted for the command. A
// longer payload passes too, and the handler reads just the part its type covers.
#define FESTAT_ROW(number, path, payload, handler) \
  { number, P::path, sizeof(payload), &CFEStatQuil::handler }
// A refused number still needs its row, because rows are found by position; the null handler makes
// CmdProcessor turn it away before any payload is looked at.
#define FESTAT_REFUSED(number) \
  { number, P::kRefused, 0, nullptr }

// CmdProcessor indexes this table with the command number itself and does not compare the number
// column, so row n has to stand at position n. The path decides where a handler runs: kNow and
// kNowDeferred rows run inside CmdProcessor, while queued rows are copied and run later by
// CommandRun. With bankOpMode 1 a queued command runs once for each register bank, so its handler
// must give the same result when it is run a second time with the same payload.
const CFEStatQuil::sCommandRow CFEStatQuil::kCommandRows[kFEStatCmdCount] = {
    FESTAT_ROW(0, kQueued, sByte, CmdReset),
    FESTAT_ROW(1, kQueued, sWord, CmdModeSet),
    FESTAT_ROW(2, kQueued, sIndexRect, CmdAEWindowSet),
    FESTAT_ROW(3, kNow, sIndexRect, CmdAEWindowGet),
    FESTAT_ROW(4, kQueued, sIndexEnable, CmdAEWindowEnable),
    FESTAT_REFUSED(5),
    FESTAT_ROW(6, kQueued, sIndexRect, CmdAFWindowSet),
    FESTAT_ROW(7, kNow, sIndexRect, CmdAFWindowGet),
    FESTAT_ROW(8, kQueued, sIndexEnable, CmdAFWindowEnable),
    FESTAT_ROW(9, kQueued, sAddress, CmdAFWindowsSet),
    FESTAT_REFUSED(10),
    FESTAT_ROW(11, kQueued, sIndexRect, CmdAWBWindowSet),
    FESTAT_ROW(12, kNow, sIndexRect, CmdAWBWindowGet),
    FESTAT_ROW(13, kQueued, sIndexEnable, CmdAWBWindowEnable),
    FESTAT_ROW(14, kQueued, sDPR, CmdDPRConfig),
    FESTAT_ROW(15, kQueued, sIndexEnable, CmdComponentEnable),
    FESTAT_ROW(16, kQueued, sIndexRect, CmdComponentRegionSet),
    FESTAT_ROW(17, kNow, sIndexRect, CmdComponentRegionGet),
    FESTAT_ROW(18, kQueued, sWindowSelect, CmdAWBAEPixelFilterSel),
    FESTAT_ROW(19, kQueued, sBytes, CmdTilePixelFilterSel),
    FESTAT_ROW(20, kQueued, sHalves, CmdTileIntervalSet),
    FESTAT_ROW(21, kNow, sRecordAt8<sCFEStatConfig>, CmdConfigGet),
    FESTAT_ROW(22, kQueued, sRecordAt8<sCLSCConfig>, CmdLSCConfig),
    FESTAT_ROW(23, kQueued, sRecordAt4<sCFEStatPixelFilterConfig>, CmdPixelFilterConfig),
    FESTAT_ROW(24, kQueued, sBLC, CmdBLCConfig),
    FESTAT_ROW(25, kQueued, sIBLC, CmdIBLCConfig),
    FESTAT_ROW(26, kQueued, sIBLC, CmdAFIBLCConfig),
    FESTAT_ROW(27, kQueued, sRecordAt2<sFEStatCSCConfig>, CmdCSCConfigSet),
    FESTAT_ROW(28, kNow, sRecordAt2<sFEStatCSCConfig>, CmdCSCConfigGet),
    FESTAT_ROW(29, kQueued, sRecordAt2<sFEStatCSC2Config>, CmdCSC2ConfigSet),
    FESTAT_ROW(30, kNow, sRecordAt2<sFEStatCSC2Config>, CmdCSC2ConfigGet),
    FESTAT_ROW(31, kQueued, sRecordAt4<sFEStatColorHistConfig>, CmdColorHistConfigSet),
    FESTAT_ROW(32, kNow, sRecordAt4<sFEStatColorHistConfig>, CmdColorHistConfigGet),
    FESTAT_ROW(33, kQueuedDeferred, sAddress, CmdCSCGammaSet),
    FESTAT_ROW(34, kQueued, sRecordAt4<sCFEStatHist0Config>, CmdHist0ConfigSet),
    FESTAT_ROW(35, kNow, sAddress, CmdHist0ConfigGet),
    FESTAT_ROW(36, kQueued, sRecordAt4<sCFEStatHist1Config>, CmdHist1ConfigSet),
    FESTAT_ROW(37, kNow, sAddress, CmdHist1ConfigGet),
    FESTAT_ROW(38, kQueued, sTwoWords, CmdStatRawOutputConfig),
    FESTAT_ROW(39, kQueued, sTwoWords, CmdInputSizeConfig),
    FESTAT_ROW(40, kNowDeferred, sAddress, CmdColorHistCapture),
    FESTAT_ROW(41, kQueued, sHalves, CmdAF4FDWindowSet),
    FESTAT_ROW(42, kQueued, sHalvesRect, CmdCropScaleWindowSet),
    FESTAT_ROW(43, kQueued, sAF2DFilter, CmdAF2DFilterCoefSet),
    FESTAT_ROW(44, kNow, sAF2DFilter, CmdAF2DFilterCoefGet),
    FESTAT_ROW(45, kQueued, sFlag, CmdStatInDMAGo),
    FESTAT_ROW(46, kQueued, sRecordAt4<sCFEStatThumbnailConfig>, CmdThumbnailConfigSet),
    FESTAT_ROW(47, kQueued, sHalves, CmdThumbnailDownsampleSet),
    FESTAT_ROW(48, kQueued, sRecordAt4<sCFEStatLocalhistConfig>, CmdLocalhistConfigSet),
    FESTAT_ROW(49, kNow, sWord, CmdModeGet),
    FESTAT_ROW(50, kQueued, sHorzCoefficients, CmdAFHorzFiltCoefSet),
    FESTAT_ROW(51, kQueued, sBytes, CmdAFHorzFiltEnableSet),
    FESTAT_ROW(52, kQueued, sHorzSumMode, CmdAFHorzFiltSumModeSet),
    FESTAT_ROW(53, kQueued, sHorzThresholds, CmdAFHorzFiltThdSet),
    FESTAT_ROW(54, kQueued, sIndexRect, CmdAFWindow4BracketCaptureSet),
    FESTAT_ROW(55, kQueued, sRecordAt4<sCFEStatFPNSConfig>, CmdFPNSConfigSet),
    FESTAT_ROW(56, kQueued, sFPNSSize, CmdFPNSSizeSet),
    FESTAT_ROW(57, kNow, sWord, CmdRegisterBankOpModeSet),
    FESTAT_ROW(58, kQueued, sByte, CmdLocalHistMetaDataEnable),
    FESTAT_ROW(59, kQueuedDeferred, sAddress, CmdSlinMemSet),
    FESTAT_ROW(60, kQueued, sMask, CmdAFFloatingWindowSet),
    FESTAT_ROW(61, kNow, sOutConfig, CmdStatsOutputConfig),
    FESTAT_ROW(62, kQueued, sBytes, CmdDecimationConfig),
    FESTAT_ROW(63, kQueued, sByte, CmdAF4FDEnableSet),
    FESTAT_ROW(64, kQueued, sByte, CmdDecimationClipPreserveSet),
    FESTAT_ROW(65, kQueued, sMaskModes, CmdAFBayerYSumModeSet),
    FESTAT_ROW(66, kQueued, sByte, CmdAFSumEnableSet),
    FESTAT_ROW(67, kQueued, sByte, CmdAFSum2EnableSet),
    FESTAT_ROW(68, kQueued, sByte, CmdAFCountValidPixEnableSet),
    FESTAT_ROW(69, kQueued, sMaskModes, CmdAFCamYSumModeSet),
    FESTAT_ROW(70, kQueued, sBytes, CmdAFCamYOutputFunctionSet),
    FESTAT_ROW(71, kQueued, sBytes, CmdAFBayerYOutputFunctionSet),
    FESTAT_ROW(72, kQueued, sFlag, CmdAFWindow4BracketCaptureConfigured),
    FESTAT_ROW(73, kQueued, sRecordAt8<PDAF::Sensor>, CmdPDPInfoSet),
    FESTAT_ROW(74, kQueued, sZoomUpdate, CmdStatZoomUpdate),
    FESTAT_ROW(75, kQueued, sByte, CmdRawAvgModeEnable),
    FESTAT_ROW(76, kQueued, sSource, CmdAF4FDSourceSet),
    FESTAT_ROW(77, kNow, sSource, CmdAF4FDSourceGet),
    FESTAT_ROW(78, kQueued, sPreScale, CmdPreScaleSet),
    FESTAT_ROW(79, kQueued, sHalvesRect, CmdTileSetup),
    FESTAT_ROW(80, kQueued, sRect, CmdAFTileSetup),
};

#undef FESTAT_ROW
#undef FESTAT_REFUSED

// A value of 0 also resets the driver block. The event is posted for any value, and the state
// table decides what follows from it in the present state.
int CFEStatQuil::CmdReset(void* payload) {
  if (As<sByte>(payload).value == 0 && statsDrv_ != nullptr) {
    statsDrv_->Reset();
  }
  PostEvent(kEventReset);
  return 0;
}

// Values other than the two streaming modes are accepted with status 0 and change nothing, so the
// earlier mode stays in force.
int CFEStatQuil::CmdModeSet(void* payload) {
  const uint32_t mode = As<sWord>(payload).value;
  if (mode == kStreamingDma || mode == kStreamingOtf) {
    filterMode_ = mode;
    // The mode's number doubles as the event number posted to the state machine.
    PostEvent(static_cast<int>(mode));
  }
  return 0;
}

int CFEStatQuil::CmdModeGet(void* payload) {
  As<sWord>(payload).value = filterMode_;
  return 0;
}

// Windows.

int CFEStatQuil::CmdAEWindowSet(void* payload) {
  // AE and AWB windows share the index range, aeAwbRect_ and the driver's windows. For one index
  // the later of an AE and an AWB set decides the rectangle in the block, while the header keeps a
  // size word for each of the two.
  const auto& p = As<sIndexRect>(payload);
  if (p.index >= kFEStatAeAwbWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  // The rectangle is kept as the caller gave it, and the header and the block receive the placed
  // window, which depends on the geometry in force at this moment.
  aeAwbRect_[p.index] = p.rect;
  const sFEStatWindow w = AEWindowPlace(p.rect, geometry_);
  header_->aeWindowSize[p.index] = w.SizeWord();
  // The driver takes corners, not sizes: a window placed at x 100 with width 64 is passed as 100
  // and 164.
  statsDrv_->AWBAEWindowCongfig(static_cast<uint16_t>(p.index), w.x, w.y, w.x + w.width,
                                w.y + w.height);
  return 0;
}

int CFEStatQuil::CmdAWBWindowSet(void* payload) {
  const auto& p = As<sIndexRect>(payload);
  if (p.index >= kFEStatAeAwbWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  aeAwbRect_[p.index] = p.rect;
  // This differs from the AE handler in the placement function and in the header field, so the
  // same rectangle may be placed differently for the two statistics.
  const sFEStatWindow w = AWBWindowPlace(p.rect, geometry_);
  header_->awbWindowSize[p.index] = w.SizeWord();
  statsDrv_->AWBAEWindowCongfig(static_cast<uint16_t>(p.index), w.x, w.y, w.x + w.width,
                                w.y + w.height);
  return 0;
}

int CFEStatQuil::CmdAEWindowGet(void* payload) {
  auto& p = As<sIndexRect>(payload);
  if (p.index >= kFEStatAeAwbWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  // The answer comes from the block, not from aeAwbRect_, so the caller sees the window that is
  // really programmed for the index.
  p.rect = ReadBackAWBAE(p.index);
  return 0;
}

// Both statistics use the same windows of the block, so one read-back serves both commands.
int CFEStatQuil::CmdAWBWindowGet(void* payload) { return CmdAEWindowGet(payload); }

int CFEStatQuil::CmdAFWindowGet(void* payload) {
  auto& p = As<sIndexRect>(payload);
  if (p.index >= kFEStatAfWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  p.rect = ReadBackAF(p.index);
  return 0;
}

int CFEStatQuil::CmdAEWindowEnable(void* payload) {
  const auto& p = As<sIndexEnable>(payload);
  if (p.index >= kFEStatAeAwbWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  statsDrv_->AWBAECongfig(static_cast<uint16_t>(p.index), p.enable != 0);
  header_->aeWindowEnable[p.index] = p.enable != 0;
  // A size of 0 in the header marks the window as giving no data. Enabling it again does not bring
  // the size back here; that takes another window set command.
  if (p.enable == 0) {
    header_->aeWindowSize[p.index] = 0;
  }
  return 0;
}

int CFEStatQuil::CmdAWBWindowEnable(void* payload) {
  const auto& p = As<sIndexEnable>(payload);
  if (p.index >= kFEStatAeAwbWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  // The same driver switch serves the AE command, so disabling index 3 here also turns off the
  // block's window 3 for AE, although the header's AE fields keep their values.
  statsDrv_->AWBAECongfig(static_cast<uint16_t>(p.index), p.enable != 0);
  header_->awbWindowEnable[p.index] = p.enable != 0;
  if (p.enable == 0) {
    header_->awbWindowSize[p.index] = 0;
  }
  return 0;
}

int CFEStatQuil::CmdAFWindowSet(void* payload) {
  const auto& p = As<sIndexRect>(payload);
  if (p.index >= kFEStatAfWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  // UpdateAFWindow takes the rectangle first and the index second, the reverse of the payload's
  // order.
  UpdateAFWindow(p.rect, p.index);
  return 0;
}

// This is shared by the single-window command and the whole-set command. It does not test
// statsDrv_ or the index, so callers have to do both first.
void CFEStatQuil::AFWindowEnableApply(uint32_t index, bool enable) {
  statsDrv_->AFCongfig(static_cast<uint16_t>(index), enable);
  header_->afWindowEnable[index] = enable;
  if (!enable) {
    header_->afWindowSize[index] = 0;
  }
}

int CFEStatQuil::CmdAFWindowEnable(void* payload) {
  const auto& p = As<sIndexEnable>(payload);
  if (p.index >= kFEStatAfWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  AFWindowEnableApply(p.index, p.enable != 0);
  return 0;
}

// The payload is ignored. CmdProcessor has already copied the caller's record into afWindowsWork_
// when it accepted the command, so the caller's memory need not outlive that call. There is one
// such record, and a queued run reads whatever was copied into it last.
int CFEStatQuil::CmdAFWindowsSet(void*) {
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  afWindowsMode_ = afWindowsWork_->mode;
  for (uint32_t i = 0; i < kFEStatAfWindows; ++i) {
    UpdateAFWindow(afWindowsWork_->rect[i], i);
    // The enable step comes after the placement so that a disabled window ends with the size 0
    // that AFWindowEnableApply writes, whatever the placement did before it.
    AFWindowEnableApply(i, afWindowsWork_->enable[i] != 0);
  }
  return 0;
}

int CFEStatQuil::CmdAF4FDWindowSet(void* payload) {
  const auto& p = As<sHalves>(payload);
  // 0xFFFF is accepted beside the real indices and means that no AF window follows the face.
  if (p.first != 0xFFFF && p.first >= kFEStatAfWindows) {
    return kRefused;
  }
  faceScale_ = p.second;
  faceAfIndex_ = p.first;
  // Equal rectangles mean that the face window has not been moved away from its default. Just then
  // may the block's present window be read back as the new default; otherwise a position taken
  // from a face would replace it.
  if (faceAfIndex_ != 0xFFFF && statsDrv_ != nullptr &&
      std::memcmp(&currentFaceWindow_, &defaultFaceWindow_, sizeof(sBTRect)) == 0) {
    defaultFaceWindow_ = ReadBackAF(faceAfIndex_);
    currentFaceWindow_ = defaultFaceWindow_;
  }
  return 0;
}

int CFEStatQuil::CmdAF4FDEnableSet(void* payload) {
  const bool enable = As<sByte>(payload).value != 0;
  // Turning the feature off puts the face window back to its default and forgets the last face
  // position, so a later start does not continue from an old face.
  if (!enable) {
    currentFaceWindow_ = defaultFaceWindow_;
    facePerMille_ = {};
  }
  // The flag is sticky: switching on and off again before anyone looks at it still leaves it set,
  // even though the enable value is back where it was.
  faceEnableChanged_ = faceEnableChanged_ || enable != faceAfEnable_;
  faceAfEnable_ = enable;
  return 0;
}

int CFEStatQuil::CmdAF4FDSourceSet(void* payload) {
  const auto& p = As<sSource>(payload);
  faceSourceOverride_ = p.useOther != 0;
  faceSourceChannel_ = p.channel;
  return 0;
}

int CFEStatQuil::CmdAF4FDSourceGet(void* payload) {
  As<sSource>(payload).channel = faceSourceChannel_;
  return 0;
}

int CFEStatQuil::CmdAFFloatingWindowSet(void* payload) {
  // The mask is reduced to a single window index, and 0xFFFF says that none was chosen. In that
  // case the earlier rectangles are left as they are.
  floatIndex_ = FloatingWindowIndex(As<sMask>(payload).mask);
  if (floatIndex_ != 0xFFFF && statsDrv_ != nullptr) {
    floatRect_ = ReadBackAF(floatIndex_);
    // Two copies are taken: floatRect_ can move with the window while floatRectSaved_ keeps the
    // place it started from.
    floatRectSaved_ = floatRect_;
  }
  return 0;
}

int CFEStatQuil::CmdCropScaleWindowSet(void* payload) {
  const auto& p = As<sHalvesRect>(payload);
  CropScaleWindowApply(p.first, p.second, p.rect);
  return 0;
}

// The members keep the values in input pixels and the header receives them scaled to statistics
// pixels. The scaling uses the geometry of this moment, so a pre-scale has to be set before this
// command for the header to reflect it.
void CFEStatQuil::CropScaleWindowApply(uint16_t first, uint16_t second, const sBTRect& rect) {
  cropScaleValue_[0] = first;
  cropScaleValue_[1] = second;
  cropScaleRect_ = rect;
  cropScaleConfigured_ = true;
  // Shift and scale go into the header beside the scaled size, so that a reader of the buffer can
  // relate statistics pixels to input pixels.
  header_->hShift = geometry_.horizontal.shift;
  header_->vShift = geometry_.vertical.shift;
  header_->cropScaleWidth =
      static_cast<uint16_t>(StatisticsScale(rect.width, geometry_.horizontal));
  header_->cropScaleHeight =
      static_cast<uint16_t>(StatisticsScale(rect.height, geometry_.vertical));
  header_->scaleX = geometry_.horizontal.scale;
  header_->scaleY = geometry_.vertical.scale;
}

int CFEStatQuil::CmdAFWindow4BracketCaptureSet(void* payload) {
  const auto& p = As<sIndexRect>(payload);
  // The driver is not needed here, since the rectangle is merely stored;
  // CmdAFWindow4BracketCaptureConfigured then marks the stored set as complete.
  if (p.index >= kFEStatAfWindows) {
    return kRefused;
  }
  bracketRect_[p.index] = p.rect;
  return 0;
}

int CFEStatQuil::CmdAFWindow4BracketCaptureConfigured(void*) {
  bracketConfigured_ = true;
  return 0;
}

// Components.

int CFEStatQuil::CmdComponentEnable(void* payload) {
  const auto& p = As<sIndexEnable>(payload);
  ComponentEnableApply(p.index, p.enable != 0);
  return 0;
}

int CFEStatQuil::CmdComponentRegionSet(void* payload) {
  const auto& p = As<sIndexRect>(payload);
  ComponentRegionApply(p.index, p.rect);
  return 0;
}

// The region is read from the block and turned back into input coordinates, so a caller gets the
// units it used for setting it. The index is checked before it is cast, as the cast would accept
// any number.
int CFEStatQuil::CmdComponentRegionGet(void* payload) {
  auto& p = As<sIndexRect>(payload);
  if (statsDrv_ == nullptr || p.index >= kFEStatComponentCount) {
    return kRefused;
  }
  sBTRect region{};
  statsDrv_->RegionGet(static_cast<eCFEStatComponent>(p.index), &region);
  // The decimation region is the exception: it is returned as the block holds it, without the
  // conversion.
  p.rect = p.index == kFEStatDecimation ? region : StatisticsToInput(region, geometry_);
  return 0;
}

int CFEStatQuil::CmdTileIntervalSet(void* payload) {
  const auto& p = As<sHalves>(payload);
  TileIntervalApply(p.first, p.second);
  return 0;
}

// This is shared by the interval command and the tile setup. The interval is stored even without a
// driver, and the block gets it scaled: with a scale of 0x8000 (one half), a shift of 0 and an
// interval of 10, the product is 327680, which is 5.0, and TileRound makes it 8.
void CFEStatQuil::TileIntervalApply(uint16_t x, uint16_t y) {
  tileInterval_[0] = x;
  tileInterval_[1] = y;
  if (statsDrv_ != nullptr) {
    const uint64_t sx = base::ShiftRight(geometry_.horizontal.scale, geometry_.horizontal.shift);
    const uint64_t sy = base::ShiftRight(geometry_.vertical.scale, geometry_.vertical.shift);
    statsDrv_->TileIntervalSet(TileRound(sy * y), TileRound(sx * x));
  }
}

// One command does the work of an interval command followed by a region command for the tiles, so
// both take effect together in the same queue step.
int CFEStatQuil::CmdTileSetup(void* payload) {
  const auto& p = As<sHalvesRect>(payload);
  TileIntervalApply(p.first, p.second);
  ComponentRegionApply(kFEStatTiles, p.rect);
  return 0;
}

int CFEStatQuil::CmdAFTileSetup(void* payload) {
  ComponentRegionApply(kFEStatAfTiles, As<sRect>(payload).rect);
  return 0;
}

int CFEStatQuil::CmdConfigGet(void* payload) {
  // The fill has to come first, because the size reported to the caller is read from
  // statsBufferBytes_ directly after it.
  StatHdrBufferFill();
  As<sRecordAt8<sCFEStatConfig>>(payload).record = {statsBufferBytes_, 64};
  return 0;
}

// Nothing is rescaled here. The geometry changes for every later conversion, and the two flags
// tell the frame path that values scaled earlier, one flag for each direction, are out of date.
// The geometry's shifts are left alone.
int CFEStatQuil::CmdPreScaleSet(void* payload) {
  const auto& p = As<sPreScale>(payload);
  geometry_.horizontal.scale = p.scaleX;
  geometry_.vertical.scale = p.scaleY;
  geometry_.horizontal.limit = p.limitX;
  geometry_.vertical.limit = p.limitY;
  preScaleChanged_[0] = preScaleChanged_[1] = true;
  return 0;
}

int CFEStatQuil::CmdInputSizeConfig(void* payload) {
  const auto& p = As<sTwoWords>(payload);
  geometry_.input = {0, 0, p.first, p.second};
  // A new input size also sets the default crop to the full input, since a crop chosen for another
  // size need not fit inside this one.
  SetDefaultPreISPCrop(0, 0, p.first, p.second);
  return 0;
}

int CFEStatQuil::CmdDecimationConfig(void* payload) {
  const auto& p = As<sBytes>(payload);
  decimationFactor_[0] = p.value[0];
  decimationFactor_[1] = p.value[1];
  // The factors are stored and flagged for both directions, even when they equal the earlier ones;
  // the block is not touched by this handler.
  decimationChanged_[0] = decimationChanged_[1] = true;
  return 0;
}

// Black level and shading.

int CFEStatQuil::CmdBLCConfig(void* payload) {
  const auto& p = As<sBLC>(payload);
  // Depths outside 8-16 bits would shift by a negative count.
  if (p.channel >= kFEStatColourChannels || p.bitDepth < 8 || p.bitDepth > 16 || blc_ == nullptr) {
    return kRefused;
  }
  // Levels of any depth are brought to a 16-bit scale. At 10 bits the shift is 6, so a white level
  // of 1023 becomes 65472, and its top six bits, 63, fill the rest to give 65535.
  const unsigned shift = 16u - p.bitDepth;
  // The white level's top bits fill the low bits that the shift leaves empty.
  int64_t white = int64_t{p.whiteLevel} << shift | int64_t{p.whiteLevel} >> (2u * p.bitDepth - 16u);
  // Black levels are shifted without the fill, so 0 stays 0, and 64 at 10 bits becomes 4096.
  const int64_t black1 = int64_t{p.blackLevel[0]} << shift;
  // A white level at or below the black level spans no signal, and its gain of 0 would blank every
  // statistic; the signal then reaches the full scale of the depth.
  if (white <= black1) {
    white = 0xFFFF;
  }
  const int64_t black2 = int64_t{p.blackLevel[1]} << shift;
  // The span counts both ends. With white 65535 and black 4096 it is 61440.
  const int64_t span = white - black1 + 1;
  // The gain is the full 16-bit range divided by the span, with 16 fraction bits: 2^32 / 61440 is
  // 69905, about 1.067. The test avoids a division by zero or by a negative span when the black
  // level lies above the full scale.
  const uint64_t gain = span > 0 ? (uint64_t{1} << 32) / static_cast<uint64_t>(span) : 0;
  // A span of 1 gives exactly 2^32, which is one more than the field can hold, so it is clamped
  // instead of wrapping to 0.
  blcGain_[p.channel] = static_cast<uint32_t>(std::min<uint64_t>(gain, UINT32_MAX));
  blcBlackLevel_[p.channel][0] = static_cast<uint32_t>(black1);
  blcBlackLevel_[p.channel][1] = static_cast<uint32_t>(black2);
  const eColorChannel channel{p.channel};
  // The caller's gain is multiplied by the range gain and the 16 fraction bits are dropped: 69905
  // * 256 >> 16 is 273. The limit keeps a large product from wrapping in the 16-bit argument.
  blc_->GainSet(channel, static_cast<uint16_t>(std::min<uint64_t>(gain * p.gain >> 16, 0xFFFF)));
  // The offsets are negated so that the block subtracts by adding, as 17-bit two's complement: a
  // black level of 4096 is passed as 0x1F000.
  blc_->OffsetsSet(channel, static_cast<uint32_t>(-black1) & 0x1FFFF,
                   static_cast<uint32_t>(-black2) & 0x1FFFF);
  blc_->ClipsSet(channel, p.clip[0], p.clip[1]);
  return 0;
}

// Both inverse blocks use this one routine. Unlike CmdBLCConfig it derives nothing: gain, offsets
// and clips are passed on as the caller computed them. A null block refuses the command.
int CFEStatQuil::InverseBlackLevel(CGOCDrv* block, void* payload) {
  const auto& p = As<sIBLC>(payload);
  if (p.channel >= kFEStatColourChannels || block == nullptr) {
    return kRefused;
  }
  const eColorChannel channel{p.channel};
  block->GainSet(channel, p.gain);
  block->OffsetsSet(channel, p.offset[0], p.offset[1]);
  block->ClipsSet(channel, p.clip[0], p.clip[1]);
  return 0;
}

int CFEStatQuil::CmdIBLCConfig(void* payload) { return InverseBlackLevel(iblc_, payload); }
int CFEStatQuil::CmdAFIBLCConfig(void* payload) { return InverseBlackLevel(afIblc_, payload); }

int CFEStatQuil::CmdLSCConfig(void* payload) {
  // The record is kept before the block is checked, so it is stored even when the command is
  // refused.
  lscConfig_ = As<sRecordAt8<sCLSCConfig>>(payload).record;
  if (lsc_ == nullptr) {
    return kRefused;
  }
  const sCLSCConfig& c = lscConfig_;
  ShadingGridProgram(c.intervalX, c.intervalY, c.originX, c.originY, c.spacingX, c.spacingY,
                     eFEFirstPixelType{c.firstPixel});
  // The record holds the table's address, not its contents, so the table's memory has to stay in
  // place while the block uses it. ProcessCompleted detaches the table at the end of a frame, and
  // lscConfig_ still holds the address after that.
  lsc_->LSCTableSet(reinterpret_cast<void*>(c.table), c.tableBytes);
  return 0;
}

// Colour.

int CFEStatQuil::CmdCSCConfigSet(void* payload) {
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  statsDrv_->CSCSet(&As<sRecordAt2<sFEStatCSCConfig>>(payload).record);
  // The coefficients are read back after the set, so the member holds what the driver reports and
  // not merely what was asked for.
  statsDrv_->CCMCoefficientsGet(ccmCoefficients_);
  return 0;
}

int CFEStatQuil::CmdCSCConfigGet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->CSCGet(&As<sRecordAt2<sFEStatCSCConfig>>(payload).record)
                              : kRefused;
}

int CFEStatQuil::CmdCSC2ConfigSet(void* payload) {
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  statsDrv_->CSC2Set(&As<sRecordAt2<sFEStatCSC2Config>>(payload).record);
  // As with the first conversion, the kept copy comes from the driver and has to be refreshed
  // after every set.
  statsDrv_->csc2CoefficientsGet(csc2Coefficients_);
  return 0;
}

int CFEStatQuil::CmdCSC2ConfigGet(void* payload) {
  return statsDrv_ != nullptr
             ? statsDrv_->CSC2Get(&As<sRecordAt2<sFEStatCSC2Config>>(payload).record)
             : kRefused;
}

int CFEStatQuil::CmdColorHistConfigSet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->SetColorHistConfig(
                                    &As<sRecordAt4<sFEStatColorHistConfig>>(payload).record)
                              : kRefused;
}

int CFEStatQuil::CmdColorHistConfigGet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->GetColorHistConfig(
                                    &As<sRecordAt4<sFEStatColorHistConfig>>(payload).record)
                              : kRefused;
}

// The payload carries the table's address, and the table is read when the command runs, not when
// it is sent. That is why the row is deferred: the caller has to keep the table until the answer
// arrives, which may be after the run for the second bank.
int CFEStatQuil::CmdCSCGammaSet(void* payload) {
  const auto& p = As<sAddress>(payload);
  if (statsDrv_ == nullptr || p.address == 0 || p.count > kFEStatGammaEntries) {
    return kRefused;
  }
  statsDrv_->SetCSCGamma(reinterpret_cast<const uint16_t*>(p.address), p.count);
  return 0;
}

int CFEStatQuil::CmdSlinMemSet(void* payload) {
  const auto& p = As<sAddress>(payload);
  // The start and the count are added in 32 bits, so a large start with a large count cannot wrap
  // to a small sum and pass the bound. A range that ends exactly at the table's end is accepted.
  if (statsDrv_ == nullptr || p.address == 0 || uint32_t{p.second} + p.count > kFEStatSlinEntries) {
    return kRefused;
  }
  statsDrv_->SLinMemAccess(eFEStatsChannel{4}, reinterpret_cast<uint32_t*>(p.address), p.second,
                           p.count, true);
  return 0;
}

// The request is recorded here and answered later, when a frame supplies the histogram, so the
// target memory has to stay valid until then. At most one request waits at a time.
int CFEStatQuil::CmdColorHistCapture(void* payload) {
  const auto& p = As<sAddress>(payload);
  // Only a streaming filter whose colour histogram is on will ever copy one.
  if (p.address == 0 || header_->colorHistEnable == 0 || IsStopped()) {
    return kRefused;
  }
  if (colorHistPending_) {
    // The older sender is answered before its handle is overwritten; afterwards nobody could reach
    // it, and it would wait without end.
    CmdAcknowledge(colorHistCommand_, -1);  // the newer request takes its place
  }
  colorHistTarget_ = reinterpret_cast<uint32_t*>(p.address);
  colorHistPending_ = true;
  colorHistCommand_ = CmdDeferringRequest();
  return 0;
}

// Histograms.

int CFEStatQuil::CmdHist0ConfigSet(void* payload) {
  const auto& c = As<sRecordAt4<sCFEStatHist0Config>>(payload).record;
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  for (uint16_t i = 0; i < 3; ++i) {
    // Scale and offset are set for three channels here, against four for the second histogram; the
    // colour selection follows once for all of them.
    statsDrv_->HistogramScaleOffsetSet(i, c.scale[i], c.offset[i]);
  }
  statsDrv_->HistogramConfig(eFEStatsColor{c.colour});
  return 0;
}

// The payload is an address, and the result is written straight into the caller's record there
// rather than into the payload.
int CFEStatQuil::CmdHist0ConfigGet(void* payload) {
  auto* c = reinterpret_cast<sCFEStatHist0Config*>(As<sAddress>(payload).address);
  if (statsDrv_ == nullptr || c == nullptr) {
    return kRefused;
  }
  for (uint16_t i = 0; i < 3; ++i) {
    statsDrv_->HistogramScaleOffsetGet(i, &c->scale[i], &c->offset[i]);
  }
  // The driver writes its own enum type, so the value passes through a local before it goes into
  // the record's field.
  eFEStatsColor colour{};
  statsDrv_->HistogramConfigGet(&colour);
  c->colour = colour;
  return 0;
}

int CFEStatQuil::CmdHist1ConfigSet(void* payload) {
  const auto& c = As<sRecordAt4<sCFEStatHist1Config>>(payload).record;
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  for (uint16_t i = 0; i < 4; ++i) {
    statsDrv_->Histogram1ScaleOffsetSet(i, c.scale[i], c.offset[i]);
  }
  return 0;
}

int CFEStatQuil::CmdHist1ConfigGet(void* payload) {
  auto* c = reinterpret_cast<sCFEStatHist1Config*>(As<sAddress>(payload).address);
  if (statsDrv_ == nullptr || c == nullptr) {
    return kRefused;
  }
  for (uint16_t i = 0; i < 4; ++i) {
    // The four channels match the loop in CmdHist1ConfigSet. This record has no colour to report,
    // so the loop fills all that is returned.
    statsDrv_->Histogram1ScaleOffsetGet(i, &c->scale[i], &c->offset[i]);
  }
  return 0;
}

// Thumbnails, local histogram, fixed-pattern noise.

int CFEStatQuil::CmdThumbnailConfigSet(void* payload) {
  const auto& c = As<sRecordAt4<sCFEStatThumbnailConfig>>(payload).record;
  if (c.thumbnail >= kFEStatThumbnailCount || statsDrv_ == nullptr) {
    return kRefused;
  }
  const bool enable = c.enable != 0;
  // The count moves just when the state really changes. Enabling the same thumbnail twice, or
  // running the command for both banks, adds 1 once, and disabling one that is already off does
  // not subtract.
  if (enable != (header_->thumbnailEnable[c.thumbnail] != 0)) {
    header_->thumbnailCount += enable ? 1 : -1;
  }
  header_->thumbnailEnable[c.thumbnail] = enable;
  statsDrv_->ThumbnailEnable(c.thumbnail, enable);
  statsDrv_->ThumbnailConfig(c.thumbnail, eFEStatsThumbnailGenSel{c.generator},
                             eFEStatsThumbnailInputSel{c.input});
  return 0;
}

int CFEStatQuil::CmdThumbnailDownsampleSet(void* payload) {
  const auto& p = As<sHalves>(payload);
  // The factors are kept in input pixels, and the scaled header values are the ones the block
  // receives, so buffer layout and hardware agree.
  thumbnailFactor_[0] = p.first;
  thumbnailFactor_[1] = p.second;
  header_->thumbnailDsX = static_cast<uint16_t>(StatisticsScale(p.first, geometry_.horizontal));
  header_->thumbnailDsY = static_cast<uint16_t>(StatisticsScale(p.second, geometry_.vertical));
  // The block averages statistics pixels, the unit in which the buffers' layout divides the
  // thumbnail region by these values.
  if (statsDrv_ != nullptr) {
    statsDrv_->ThumbnailDownsampleFactorSet(header_->thumbnailDsX, header_->thumbnailDsY);
  }
  return 0;
}

// The block size is stored as given and scaled into the header, and the driver gets the header's
// values. The header is filled even without a driver.
int CFEStatQuil::CmdLocalhistConfigSet(void* payload) {
  const auto& c = As<sRecordAt4<sCFEStatLocalhistConfig>>(payload).record;
  localHistBlock_[0] = c.blockWidth;
  localHistBlock_[1] = c.blockHeight;
  header_->localHistBlockW =
      static_cast<uint16_t>(StatisticsScale(c.blockWidth, geometry_.horizontal));
  header_->localHistBlockH =
      static_cast<uint16_t>(StatisticsScale(c.blockHeight, geometry_.vertical));
  if (statsDrv_ != nullptr) {
    statsDrv_->LocalHistogramConfig(eFEStatsLocalHistInputSel{c.input});
    statsDrv_->LocalHistogramBlockSizeSet(header_->localHistBlockW, header_->localHistBlockH);
  }
  return 0;
}

int CFEStatQuil::CmdLocalHistMetaDataEnable(void* payload) {
  localHistMetaData_ = As<sByte>(payload).value != 0;
  return 0;
}

int CFEStatQuil::CmdFPNSConfigSet(void* payload) {
  fpnsConfig_ = As<sRecordAt4<sCFEStatFPNSConfig>>(payload).record;
  // The member keeps the input coordinates, and a copy is scaled for the block. Scaling the member
  // itself would lose the original values for any later geometry.
  sCFEStatFPNSConfig scaled = fpnsConfig_;
  for (unsigned i = 0; i < 4; ++i) {
    scaled.x[i] = StatisticsScale(scaled.x[i], geometry_.horizontal);
    scaled.y[i] = StatisticsScale(scaled.y[i], geometry_.vertical);
  }
  return statsDrv_ != nullptr ? statsDrv_->FPNSConfigSet(&scaled) : kRefused;
}

int CFEStatQuil::CmdFPNSSizeSet(void* payload) {
  const auto& p = As<sFPNSSize>(payload);
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  fpnsRect_ = p.rect;
  const sBTRegion r = RegionConvert(p.rect);
  statsDrv_->FPNSRegionSet(r.x0, r.y0, r.x1, r.y1);
  // Width takes the upper 16 bits and height the lower: 640 by 480 statistics pixels give
  // 0x028001E0. The masks keep an oversized height from spilling into the width.
  header_->fpnsSize = (StatisticsScale(p.rect.width, geometry_.horizontal) & 0xFFFF) << 16 |
                      (StatisticsScale(p.rect.height, geometry_.vertical) & 0xFFFF);
  statsDrv_->FPNSSizeSet(&p.size);
  return 0;
}

// Settings kept for the frames, and pass-through settings of the block.

int CFEStatQuil::CmdStatRawOutputConfig(void* payload) {
  const auto& p = As<sTwoWords>(payload);
  rawOutputSource_ = static_cast<int32_t>(p.first);
  rawOutputDestination_ = p.second;
  return 0;
}

// The value 1 makes frames alternate between two register banks; CommandProcess, EventInputQueue
// and EventCmdStopped all test for it. It takes effect at once, without waiting for a frame.
int CFEStatQuil::CmdRegisterBankOpModeSet(void* payload) {
  bankOpMode = As<sWord>(payload).value;
  return 0;
}

int CFEStatQuil::CmdStatsOutputConfig(void* payload) {
  outConfig_ = As<sOutConfig>(payload).config;
  return 0;
}

int CFEStatQuil::CmdRawAvgModeEnable(void* payload) {
  rawAvgMode_ = As<sByte>(payload).value != 0;
  return 0;
}

int CFEStatQuil::CmdPDPInfoSet(void* payload) {
  // The size comes from the destination, so the payload's record has to be at least as large as
  // pdpInfo_.
  std::memcpy(pdpInfo_, &As<sRecordAt8<PDAF::Sensor>>(payload).record, sizeof pdpInfo_);
  return 0;
}

// The command is accepted without any action; StartSource starts a memory input for each frame
// that asks for one.
int CFEStatQuil::CmdStatInDMAGo(void*) { return 0; }

int CFEStatQuil::CmdDPRConfig(void* payload) {
  const auto& p = As<sDPR>(payload);
  if (p.channel >= kFEStatColourChannels || statsDrv_ == nullptr) {
    return kRefused;
  }
  // The driver's own status is returned, so a threshold it rejects is reported to the sender as a
  // refusal wherever the sender still waits.
  return statsDrv_->DPRThresholdSet(eFEStatsChannel{p.channel}, p.first, p.second);
}

int CFEStatQuil::CmdAWBAEPixelFilterSel(void* payload) {
  const auto& p = As<sWindowSelect>(payload);
  if (p.window >= kFEStatAeAwbWindows || statsDrv_ == nullptr) {
    return kRefused;
  }
  const uint8_t* s = p.select.select;
  return statsDrv_->AWBAEPixelFilterSel(static_cast<uint16_t>(p.window), s[0], s[1], s[2], s[3]);
}

int CFEStatQuil::CmdTilePixelFilterSel(void* payload) {
  const uint8_t* s = As<sBytes>(payload).value;
  return statsDrv_ != nullptr ? statsDrv_->TilePixelFilterSel(s[0], s[1], s[2], s[3]) : kRefused;
}

int CFEStatQuil::CmdPixelFilterConfig(void* payload) {
  const auto& c = As<sRecordAt4<sCFEStatPixelFilterConfig>>(payload).record;
  if (c.filter >= kFEStatPixelFilters || statsDrv_ == nullptr) {
    return kRefused;
  }
  // The filter number has passed the range check, so narrowing it to 16 bits loses nothing. The
  // three calls below together describe one filter and have to use the same index.
  const auto index = static_cast<uint16_t>(c.filter);
  statsDrv_->PixelFilterConfig(index, eFEStatsColor{c.colour}, eFEStatsPFCondSel{c.condition},
                               c.flag != 0);
  statsDrv_->PixelFilterLumaMinMaxConfig(index, c.lumaMinimum, c.lumaMaximum);
  statsDrv_->PixelFilterWinConfig(index, c.window[0], c.window[1], c.window[2], c.window[3],
                                  c.limit[0], c.limit[1], c.limit[2], c.limit[3]);
  return 0;
}

int CFEStatQuil::CmdAF2DFilterCoefSet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->SetAF2DFilterCoef(As<sAF2DFilter>(payload).coefficient)
                              : kRefused;
}

int CFEStatQuil::CmdAF2DFilterCoefGet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->GetAF2DFilterCoef(As<sAF2DFilter>(payload).coefficient)
                              : kRefused;
}

int CFEStatQuil::CmdAFHorzFiltCoefSet(void* payload) {
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  statsDrv_->AFHorzFiltCoefSet(As<sHorzCoefficients>(payload).coefficient);
  // The read-back keeps afHorzCoefficients_ equal to what the driver reports after the set.
  statsDrv_->AFHorzFiltCoefGet(afHorzCoefficients_);
  return 0;
}

int CFEStatQuil::CmdAFHorzFiltEnableSet(void* payload) {
  const uint8_t* v = As<sBytes>(payload).value;
  return statsDrv_ != nullptr
             ? statsDrv_->AFHorzFiltEnableSet(v[0] != 0, v[1] != 0, v[2] != 0, v[3] != 0)
             : kRefused;
}

int CFEStatQuil::CmdAFHorzFiltSumModeSet(void* payload) {
  const auto& p = As<sHorzSumMode>(payload);
  return statsDrv_ != nullptr
             ? statsDrv_->AFHorzFiltSumModeSet(p.windows, p.mode[0] != 0, p.mode[1] != 0,
                                               p.mode[2] != 0, p.mode[3] != 0)
             : kRefused;
}

int CFEStatQuil::CmdAFHorzFiltThdSet(void* payload) {
  const uint16_t* t = As<sHorzThresholds>(payload).threshold;
  return statsDrv_ != nullptr ? statsDrv_->AFHorzFiltThdSet(t[0], t[1], t[2], t[3]) : kRefused;
}

int CFEStatQuil::CmdDecimationClipPreserveSet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->DecimationClipPreserveSet(As<sByte>(payload).value != 0)
                              : kRefused;
}

int CFEStatQuil::CmdAFBayerYSumModeSet(void* payload) {
  const auto& p = As<sMaskModes>(payload);
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    // Each mask bit selects the window of the same number, so a mask of 5 changes windows 0 and 2
    // and leaves the others alone. Bits beyond the last window are ignored.
    if ((p.mask >> i & 1) != 0) {
      statsDrv_->AFBayerYSumModeSet(i, p.mode, p.mode2);
    }
  }
  return 0;
}

// This uses the same mask rule as the Bayer command, applied to the other luma sum.
int CFEStatQuil::CmdAFCamYSumModeSet(void* payload) {
  const auto& p = As<sMaskModes>(payload);
  if (statsDrv_ == nullptr) {
    return kRefused;
  }
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    if ((p.mask >> i & 1) != 0) {
      statsDrv_->AFCamYSumModeSet(i, p.mode, p.mode2);
    }
  }
  return 0;
}

int CFEStatQuil::CmdAFSumEnableSet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->AFSumEnableSet(As<sByte>(payload).value != 0) : kRefused;
}

int CFEStatQuil::CmdAFSum2EnableSet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->AFSum2EnableSet(As<sByte>(payload).value != 0)
                              : kRefused;
}

int CFEStatQuil::CmdAFCountValidPixEnableSet(void* payload) {
  return statsDrv_ != nullptr ? statsDrv_->AFCountValidPixEnableSet(As<sByte>(payload).value != 0)
                              : kRefused;
}

int CFEStatQuil::CmdAFCamYOutputFunctionSet(void* payload) {
  const uint8_t* v = As<sBytes>(payload).value;
  return statsDrv_ != nullptr ? statsDrv_->AFCamYOutputFunctionSet(v[0], v[1], v[2], v[3])
                              : kRefused;
}

int CFEStatQuil::CmdAFBayerYOutputFunctionSet(void* payload) {
  const uint8_t* v = As<sBytes>(payload).value;
  // This command passes six selections where the other output command passes four; both take them
  // in order from the same byte record.
  return statsDrv_ != nullptr
             ? statsDrv_->AFBayerYOutputFunctionSet(v[0], v[1], v[2], v[3], v[4], v[5])
             : kRefused;
}

}  // namespace irisk
