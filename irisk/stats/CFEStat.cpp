// The command front: each method builds its command's payload and posts it to the filter's task.

#include "irisk/stats/CFEStat.h"

#include <algorithm>
#include <cstring>

#include "irisk/bases/image_sensor_records.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using namespace fe_stat_cmd;

// Turns a caller's pointer into the 64-bit number an `sAddress` payload carries. Only the address
// travels, not what it points to, so the memory behind it has to stay valid until the filter has
// finished with it. The wait inside `Post` is what lets callers pass a local buffer.
uint64_t Address(const void* pointer) { return reinterpret_cast<uint64_t>(pointer); }

}  // namespace

// Both command queues draw on the one `commandPool_`, so applied and held commands together share
// `commandDepth` entries: with a depth of 16, 10 held commands leave room for 6 more. Frame
// messages have their own pool of 8 entries, so waiting commands can't use up the room for frames.
// The queues receive pointers to the pools, which works because the header declares the pools
// first and members are constructed in declaration order.
CFEStat::CFEStat(const char* name, vrm::CObject* parent, int priority, uint32_t commandDepth,
                 uint64_t channel, uint64_t inputs, uint64_t outputs, uint64_t pools)
    : vrm::CFilter(name, parent, priority, inputs, outputs, pools),
      commandPool_(static_cast<int>(commandDepth), kEntryBytes, 8),
      bufferPool_(static_cast<int>(kBufferEntries), kEntryBytes, 8),
      applyQueue_(&commandPool_, this, commandDepth),
      inputQueue_(&bufferPool_, this, kBufferEntries),
      heldQueue_(&commandPool_, this, commandDepth),
      channel_(channel) {}

// Members are destroyed in reverse declaration order, so the three queues go before the pools they
// point to. Moving the pools below the queues in the header would break this as well as
// construction.
CFEStat::~CFEStat() = default;

void CFEStat::Info() const {
  vrm::CFilter::Info();
  vrm::CLogger::Print("  channel = %d\n", static_cast<int>(channel_));
}

// `apply` is fixed at 1, so a reset isn't held back the way a setting with a clear flag is.
// `keepHardware` travels as a byte, 1 for true and 0 for false.
int CFEStat::Reset(bool keepHardware) {
  sByte payload{.apply = 1, .value = keepHardware};
  return Post(kFEStatCmdReset, &payload);
}

// The mode travels as a plain 32-bit word; `ModeGet` casts it back to the enumeration.
int CFEStat::ModeSet(eStreamingMode mode, bool apply) {
  sWord payload{.apply = apply, .value = mode};
  return Post(kFEStatCmdModeSet, &payload);
}

// Shows the pattern of the getters that answer by value: a zeroed payload goes out, `Post`
// overwrites it with the command's arguments as they came back, and the wanted field is copied to
// the caller. That copy happens whatever the result is, so the output is meaningful only once the
// returned code has been checked. The output pointer must not be null.
int CFEStat::ModeGet(eStreamingMode* mode) {
  sWord payload{};
  const int result = Post(kFEStatCmdModeGet, &payload);
  *mode = static_cast<eStreamingMode>(payload.value);
  return result;
}

// Shares its payload type with the AF thresholds, and also with the input size and the pixel
// output routing; only the command number tells the filter what the two words mean.
int CFEStat::AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  sTwoWords payload{.apply = apply, .first = low, .second = high};
  return Post(kFEStatCmdAEPixelThresholdSet, &payload);
}

// The rectangle is copied into the payload, so `rect` must not be null and the caller may reuse it
// as soon as the call returns. `window` is passed on as unsigned without a range check here, so it
// has to be a valid, non-negative index.
int CFEStat::AEWindowSet(int window, const sBTRect* rect, bool apply) {
  sIndexRect payload{.apply = apply, .index = static_cast<uint32_t>(window), .rect = *rect};
  return Post(kFEStatCmdAEWindowSet, &payload);
}

int CFEStat::AEWindowGet(int window, sBTRect* rect) {
  // Only the index is filled in: it tells the filter which window to report, and the rectangle
  // starts as zeros until the answer replaces it.
  sIndexRect payload{.index = static_cast<uint32_t>(window)};
  const int result = Post(kFEStatCmdAEWindowGet, &payload);
  *rect = payload.rect;
  return result;
}

// Carries the index and the switch but no rectangle, so the window's position is neither sent nor
// needed here.
int CFEStat::AEWindowEnable(int window, bool enable, bool apply) {
  sIndexEnable payload{.apply = apply, .index = static_cast<uint32_t>(window), .enable = enable};
  return Post(kFEStatCmdAEWindowEnable, &payload);
}

int CFEStat::AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  sTwoWords payload{.apply = apply, .first = low, .second = high};
  return Post(kFEStatCmdAFPixelThresholdSet, &payload);
}

int CFEStat::AFWindowSet(int window, const sBTRect* rect, bool apply) {
  sIndexRect payload{.apply = apply, .index = static_cast<uint32_t>(window), .rect = *rect};
  return Post(kFEStatCmdAFWindowSet, &payload);
}

int CFEStat::AFWindowGet(int window, sBTRect* rect) {
  sIndexRect payload{.index = static_cast<uint32_t>(window)};
  const int result = Post(kFEStatCmdAFWindowGet, &payload);
  *rect = payload.rect;
  return result;
}

int CFEStat::AFWindowEnable(int window, bool enable, bool apply) {
  sIndexEnable payload{.apply = apply, .index = static_cast<uint32_t>(window), .enable = enable};
  return Post(kFEStatCmdAFWindowEnable, &payload);
}

// Unlike `AFWindowSet`, this sends the address of the caller's record instead of a copy, so one
// command covers the set of windows without the record having to fit in the payload.
int CFEStat::AFWindowsSet(const sCFEStatAFWindowsSet* windows, bool apply) {
  sAddress payload{.apply = apply, .address = Address(windows)};
  return Post(kFEStatCmdAFWindowsSet, &payload);
}

int CFEStat::AWBWindowSet(int window, const sBTRect* rect, bool apply) {
  sIndexRect payload{.apply = apply, .index = static_cast<uint32_t>(window), .rect = *rect};
  return Post(kFEStatCmdAWBWindowSet, &payload);
}

int CFEStat::AWBWindowGet(int window, sBTRect* rect) {
  sIndexRect payload{.index = static_cast<uint32_t>(window)};
  const int result = Post(kFEStatCmdAWBWindowGet, &payload);
  *rect = payload.rect;
  return result;
}

int CFEStat::AWBWindowEnable(int window, bool enable, bool apply) {
  sIndexEnable payload{.apply = apply, .index = static_cast<uint32_t>(window), .enable = enable};
  return Post(kFEStatCmdAWBWindowEnable, &payload);
}

int CFEStat::DPRConfig(eFEStatsChannel channel, uint8_t first, uint16_t second, bool apply) {
  sDPR payload{.apply = apply, .channel = channel, .first = first, .second = second};
  return Post(kFEStatCmdDPRConfig, &payload);
}

// Uses the same index-and-rectangle payload as the window setters, with the component's
// enumeration value as the index. Renumbering `eCFEStatComponent` would therefore change which
// region a command addresses.
int CFEStat::ComponentRegionSet(eCFEStatComponent component, const sBTRect* rect, bool apply) {
  sIndexRect payload{.apply = apply, .index = component, .rect = *rect};
  return Post(kFEStatCmdComponentRegionSet, &payload);
}

int CFEStat::ComponentRegionGet(eCFEStatComponent component, sBTRect* rect) {
  sIndexRect payload{.index = component};
  const int result = Post(kFEStatCmdComponentRegionGet, &payload);
  *rect = payload.rect;
  return result;
}

int CFEStat::ComponentEnable(eCFEStatComponent component, bool enable, bool apply) {
  sIndexEnable payload{.apply = apply, .index = component, .enable = enable};
  return Post(kFEStatCmdComponentEnable, &payload);
}

// The selection is copied whole next to the window number, while `TilePixelFilterSel` sends the
// four selectors alone because it has no window to name.
int CFEStat::AWBAEPixelFilterSel(uint32_t window, const sCFEStatPixelFilterSelect* select,
                                 bool apply) {
  sWindowSelect payload{.apply = apply, .window = window, .select = *select};
  return Post(kFEStatCmdAWBAEPixelFilterSel, &payload);
}

int CFEStat::TilePixelFilterSel(const sCFEStatPixelFilterSelect* select, bool apply) {
  sBytes payload{.apply = apply};
  // Copies exactly four selectors. The payload's byte array is longer, since
  // `AFBayerYOutputFunctionSet` fills six, and the bytes not written here stay zero from the
  // initialisation.
  std::copy_n(select->select, 4, payload.value);
  return Post(kFEStatCmdTilePixelFilterSel, &payload);
}

int CFEStat::TileIntervalSet(uint16_t x, uint16_t y, bool apply) {
  sHalves payload{.apply = apply, .first = x, .second = y};
  return Post(kFEStatCmdTileIntervalSet, &payload);
}

// The frame template decides where the record sits behind the apply flag, and the record type is
// deduced from the pointer. The frame named here has to be the one the filter uses for this
// command, or the fields would be read at the wrong offset.
int CFEStat::ConfigGet(sCFEStatConfig* config) {
  return QueryRecord<sRecordAt8>(kFEStatCmdConfigGet, config);
}

// Builds the frame by hand because `PostRecord` fixes the apply flag at 1, and this setting may be
// held. The whole record travels by value, so if it grows, check it against the 184 payload bytes
// of a queue entry.
int CFEStat::LSCConfig(const sCLSCConfig* config, bool apply) {
  sRecordAt8<sCLSCConfig> payload{.apply = apply, .record = *config};
  return Post(kFEStatCmdLSCConfig, &payload);
}

// Has no `apply` argument: `PostRecord` sets the flag, so this configuration can't be held for
// later.
int CFEStat::PixelFilterConfig(const sCFEStatPixelFilterConfig* config) {
  return PostRecord<sRecordAt4>(kFEStatCmdPixelFilterConfig, *config);
}

int CFEStat::BLCConfig(eColorChannel channel, uint16_t gain, uint32_t blackLevel1,
                       uint32_t blackLevel2, uint32_t clip1, uint32_t clip2, uint32_t whiteLevel,
                       uint16_t bitDepth) {
  // The numbered arguments become array pairs: `blackLevel1` and `clip1` land at index 0,
  // `blackLevel2` and `clip2` at index 1. One call covers one colour channel, so configuring
  // several takes a call for each.
  sBLC payload{.apply = 1,
               .channel = channel,
               .gain = gain,
               .blackLevel = {blackLevel1, blackLevel2},
               .clip = {clip1, clip2},
               .whiteLevel = whiteLevel,
               .bitDepth = bitDepth};
  return Post(kFEStatCmdBLCConfig, &payload);
}

int CFEStat::IBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1, uint32_t offset2,
                        uint32_t clip1, uint32_t clip2) {
  sIBLC payload{.apply = 1,
                .channel = channel,
                .gain = gain,
                .offset = {offset1, offset2},
                .clip = {clip1, clip2}};
  return Post(kFEStatCmdIBLCConfig, &payload);
}

// Sends the same payload as `IBLCConfig`; only the command number separates the two. A change to
// `sIBLC` affects both.
int CFEStat::AFIBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1, uint32_t offset2,
                          uint32_t clip1, uint32_t clip2) {
  sIBLC payload{.apply = 1,
                .channel = channel,
                .gain = gain,
                .offset = {offset1, offset2},
                .clip = {clip1, clip2}};
  return Post(kFEStatCmdAFIBLCConfig, &payload);
}

int CFEStat::CSCConfigSet(const sFEStatCSCConfig* config) {
  return PostRecord<sRecordAt2>(kFEStatCmdCSCConfigSet, *config);
}

// The answer comes back inside the payload and is copied into `config` by `QueryRecord`, so the
// filter never needs the caller's address. The histogram getters below work the other way.
int CFEStat::CSCConfigGet(sFEStatCSCConfig* config) {
  return QueryRecord<sRecordAt2>(kFEStatCmdCSCConfigGet, config);
}

int CFEStat::CSC2ConfigSet(const sFEStatCSC2Config* config) {
  return PostRecord<sRecordAt2>(kFEStatCmdCSC2ConfigSet, *config);
}

int CFEStat::CSC2ConfigGet(sFEStatCSC2Config* config) {
  return QueryRecord<sRecordAt2>(kFEStatCmdCSC2ConfigGet, config);
}

int CFEStat::ColorHistConfigSet(const sFEStatColorHistConfig* config) {
  return PostRecord<sRecordAt4>(kFEStatCmdColorHistConfigSet, *config);
}

int CFEStat::ColorHistConfigGet(sFEStatColorHistConfig* config) {
  return QueryRecord<sRecordAt4>(kFEStatCmdColorHistConfigGet, config);
}

// The table isn't copied into the payload, only its address and `count`, so it must not be changed
// by another task while this call waits.
int CFEStat::CSCGammaSet(const uint16_t* table, uint16_t count) {
  sAddress payload{.apply = 1, .address = Address(table), .count = count};
  return Post(kFEStatCmdCSCGammaSet, &payload);
}

int CFEStat::Hist0ConfigSet(const sCFEStatHist0Config* config) {
  return PostRecord<sRecordAt4>(kFEStatCmdHist0ConfigSet, *config);
}

// Sends the address of the caller's record and copies nothing back afterwards, so the answer
// arrives only through that address. `config` must be writable for the whole call, and the
// payload's apply flag stays clear because nothing is being set.
int CFEStat::Hist0ConfigGet(sCFEStatHist0Config* config) {
  sAddress payload{.address = Address(config)};
  return Post(kFEStatCmdHist0ConfigGet, &payload);
}

int CFEStat::Hist1ConfigSet(const sCFEStatHist1Config* config) {
  return PostRecord<sRecordAt4>(kFEStatCmdHist1ConfigSet, *config);
}

int CFEStat::Hist1ConfigGet(sCFEStatHist1Config* config) {
  sAddress payload{.address = Address(config)};
  return Post(kFEStatCmdHist1ConfigGet, &payload);
}

// The two words go out in the opposite order to the arguments: the source is `first` and the
// destination is `second`. Source 1 with destination 2 is sent as the pair (1, 2), although the
// call reads (2, 1).
int CFEStat::StatPixelOutputConfig(eFEStatsPixelOutputDest destination,
                                   eFEStatsPixelOutputSrc source) {
  sTwoWords payload{.apply = 1,
                    .first = static_cast<uint32_t>(source),
                    .second = static_cast<uint32_t>(destination)};
  return Post(kFEStatCmdStatPixelOutputConfig, &payload);
}

int CFEStat::InputSizeConfig(uint32_t width, uint32_t height) {
  sTwoWords payload{.apply = 1, .first = width, .second = height};
  return Post(kFEStatCmdInputSizeConfig, &payload);
}

// `target` needs room for 4096 32-bit words, which is 16384 bytes. Because the data goes straight
// to that address, check the result before reading it: on -1 the buffer holds no new histogram.
int CFEStat::ColorHistCapture(uint32_t* target) {
  sAddress payload{.address = Address(target)};
  return Post(kFEStatCmdColorHistCapture, &payload);
}

int CFEStat::AF4FDWindowSet(uint16_t window, uint16_t scale, bool apply) {
  sHalves payload{.apply = apply, .first = window, .second = scale};
  return Post(kFEStatCmdAF4FDWindowSet, &payload);
}

int CFEStat::AF4FDEnableSet(bool enable, bool apply) {
  sByte payload{.apply = apply, .value = enable};
  return Post(kFEStatCmdAF4FDEnableSet, &payload);
}

// One command addresses several windows through a bit mask, unlike `AFWindowSet`, which takes a
// single index.
int CFEStat::AFFloatingWindowSet(uint16_t windowMask, bool apply) {
  sMask payload{.apply = apply, .mask = windowMask};
  return Post(kFEStatCmdAFFloatingWindowSet, &payload);
}

int CFEStat::CropScaleWindowSet(uint16_t shiftX, uint16_t shiftY, const sBTRect* window,
                                bool apply) {
  sHalvesRect payload{.apply = apply, .first = shiftX, .second = shiftY, .rect = *window};
  return Post(kFEStatCmdCropScaleWindowSet, &payload);
}

// `coefficients` must point to at least nine values; they are copied, so the array may be reused
// after the call. There is no `apply` argument, and the flag is always set.
int CFEStat::AF2DFilterCoefSet(eFEAF2DFitlerColorSpace space, uint16_t value,
                               const int16_t* coefficients) {
  sAF2DFilter payload{.apply = 1, .colourSpace = space, .value = value};
  std::copy_n(coefficients, 9, payload.coefficient);
  return Post(kFEStatCmdAF2DFilterCoefSet, &payload);
}

// `space` and `value` are inputs that go out with the query to pick the filter set; only the
// coefficients are returned.
int CFEStat::AF2DFilterCoefGet(eFEAF2DFitlerColorSpace space, uint16_t value,
                               int16_t* coefficients) {
  sAF2DFilter payload{.colourSpace = space, .value = value};
  const int result = Post(kFEStatCmdAF2DFilterCoefGet, &payload);
  // Writes nine values whatever the result, so the caller's array must have room for nine even
  // when the query fails.
  std::copy_n(payload.coefficient, 9, coefficients);
  return result;
}

int CFEStat::StatInDMAGo(bool apply) {
  sFlag payload{.apply = apply};
  return Post(kFEStatCmdStatInDMAGo, &payload);
}

int CFEStat::AFHorzFiltCoefSet(const int16_t* coefficients) {
  sHorzCoefficients payload{.apply = 1};
  // The size comes from the payload's array, not from the caller: 16 coefficients of two bytes, so
  // 32 bytes are always read from `coefficients`. A shorter array would be read past its end.
  std::memcpy(payload.coefficient, coefficients, sizeof(payload.coefficient));
  return Post(kFEStatCmdAFHorzFiltCoefSet, &payload);
}

// The four switches become bytes 0 or 1 in argument order, and they are sent together, so a call
// replaces the state of all four filters. To change one, pass the current values of the others.
int CFEStat::AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) {
  sBytes payload{.apply = 1, .value = {f0, f1, f2, f3}};
  return Post(kFEStatCmdAFHorzFiltEnableSet, &payload);
}

int CFEStat::AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) {
  sHorzSumMode payload{.apply = 1, .windows = windows, .mode = {m0, m1, m2, m3}};
  return Post(kFEStatCmdAFHorzFiltSumModeSet, &payload);
}

int CFEStat::AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) {
  sHorzThresholds payload{.apply = 1, .threshold = {t0, t1, t2, t3}};
  return Post(kFEStatCmdAFHorzFiltThdSet, &payload);
}

// The configuration is copied with the caller's own apply flag, so it can be held and take effect
// together with other settings.
int CFEStat::ThumbnailConfigSet(const sCFEStatThumbnailConfig* config, bool apply) {
  sRecordAt4<sCFEStatThumbnailConfig> payload{.apply = apply, .record = *config};
  return Post(kFEStatCmdThumbnailConfigSet, &payload);
}

int CFEStat::ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) {
  sHalves payload{.apply = apply, .first = x, .second = y};
  return Post(kFEStatCmdThumbnailDownsampleSet, &payload);
}

int CFEStat::LocalhistConfigSet(const sCFEStatLocalhistConfig* config, bool apply) {
  sRecordAt4<sCFEStatLocalhistConfig> payload{.apply = apply, .record = *config};
  return Post(kFEStatCmdLocalhistConfigSet, &payload);
}

int CFEStat::AFWindow4BracketCaptureSet(int window, const sBTRect* rect, bool apply) {
  sIndexRect payload{.apply = apply, .index = static_cast<uint32_t>(window), .rect = *rect};
  return Post(kFEStatCmdAFWindow4BracketCaptureSet, &payload);
}

int CFEStat::AFWindow4BracketCaptureConfigured(bool apply) {
  sFlag payload{.apply = apply};
  return Post(kFEStatCmdAFWindow4BracketCaptureConfigured, &payload);
}

int CFEStat::FPNSConfigSet(const sCFEStatFPNSConfig* config, bool apply) {
  sRecordAt4<sCFEStatFPNSConfig> payload{.apply = apply, .record = *config};
  return Post(kFEStatCmdFPNSConfigSet, &payload);
}

// Sends the rectangle and the size in one command so that both are applied at the same frame.
// Neither pointer may be null, as both are read before posting.
int CFEStat::FPNSSizeSet(const sBTRect* rect, const sCFEStatFPNSSize* size, bool apply) {
  sFPNSSize payload{.apply = apply, .rect = *rect, .size = *size};
  return Post(kFEStatCmdFPNSSizeSet, &payload);
}

int CFEStat::RegisterBankOpModeSet(uint32_t mode) {
  sWord payload{.apply = 1, .value = mode};
  return Post(kFEStatCmdRegisterBankOpModeSet, &payload);
}

int CFEStat::LocalHistMetaDataEnable(bool enable) {
  sByte payload{.apply = 1, .value = enable};
  return Post(kFEStatCmdLocalHistMetaDataEnable, &payload);
}

// Two different addresses meet here: the payload's `address` field takes the pointer to the
// caller's table, while the `address` argument, the position to write to, goes into `second`.
// Swapping them would still compile in part but name the wrong memory.
int CFEStat::SlinMemSet(const uint32_t* table, uint16_t count, uint16_t address) {
  sAddress payload{.apply = 1, .address = Address(table), .count = count, .second = address};
  return Post(kFEStatCmdSlinMemSet, &payload);
}

int CFEStat::OutputStatsConfig(const sCFEStatsOutConfig* config, bool apply) {
  sOutConfig payload{.apply = apply, .config = *config};
  return Post(kFEStatCmdOutputStatsConfig, &payload);
}

// Only the first two bytes of the payload are used, x then y; the remainder is zero.
int CFEStat::DecimationConfig(uint8_t x, uint8_t y) {
  sBytes payload{.apply = 1, .value = {x, y}};
  return Post(kFEStatCmdDecimationConfig, &payload);
}

int CFEStat::DecimationClipPreserveSet(bool preserve) {
  sByte payload{.apply = 1, .value = preserve};
  return Post(kFEStatCmdDecimationClipPreserveSet, &payload);
}

// The mask picks the windows and both modes apply to each window in it, so windows that need
// different modes take separate calls. `AFCamYSumModeSet` sends the same payload under its own
// number.
int CFEStat::AFBayerYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  sMaskModes payload{.apply = 1, .mask = windowMask, .mode = mode, .mode2 = mode2};
  return Post(kFEStatCmdAFBayerYSumModeSet, &payload);
}

int CFEStat::AFSumEnableSet(bool enable) {
  sByte payload{.apply = 1, .value = enable};
  return Post(kFEStatCmdAFSumEnableSet, &payload);
}

int CFEStat::AFSum2EnableSet(bool enable) {
  sByte payload{.apply = 1, .value = enable};
  return Post(kFEStatCmdAFSum2EnableSet, &payload);
}

int CFEStat::AFCountValidPixEnableSet(bool enable) {
  sByte payload{.apply = 1, .value = enable};
  return Post(kFEStatCmdAFCountValidPixEnableSet, &payload);
}

int CFEStat::AFCamYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  sMaskModes payload{.apply = 1, .mask = windowMask, .mode = mode, .mode2 = mode2};
  return Post(kFEStatCmdAFCamYSumModeSet, &payload);
}

int CFEStat::AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  sBytes payload{.apply = 1, .value = {a, b, c, d}};
  return Post(kFEStatCmdAFCamYOutputFunctionSet, &payload);
}

// Fills six bytes of the payload that `AFCamYOutputFunctionSet` fills with four, so the byte array
// can't be made shorter than six.
int CFEStat::AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                       uint8_t f) {
  sBytes payload{.apply = 1, .value = {a, b, c, d, e, f}};
  return Post(kFEStatCmdAFBayerYOutputFunctionSet, &payload);
}

// Copies the whole sensor record, so the caller's object isn't needed after the call. The copy
// needs the full type here, while the header only declares it; that is why a definition has to be
// included in this source file.
int CFEStat::PDPInfoSet(const PDAF::Sensor& sensor) {
  sRecordAt8<PDAF::Sensor> payload{.apply = 1, .record = sensor};
  return Post(kFEStatCmdPDPInfoSet, &payload);
}

// Five regions and their related sizes go out as one command, so a frame can't be programmed with
// a new crop and old tile, histogram or thumbnail regions, as could happen with separate setters.
// The five rectangle pointers are all read here, so none may be null, even for a region that
// hasn't changed.
int CFEStat::StatZoomUpdate(uint16_t cropFirst, uint16_t cropSecond, const sCFEStatZoomRect* crop,
                            uint16_t tileIntervalX, uint16_t tileIntervalY,
                            const sCFEStatZoomRect* tiles, const sCFEStatZoomRect* afTiles,
                            const sCFEStatZoomRect* histogram, const sCFEStatZoomRect* thumbnail,
                            uint16_t thumbnailBlockX, uint16_t thumbnailBlockY) {
  sZoomUpdate payload{.apply = 1,
                      .cropFirst = cropFirst,
                      .cropSecond = cropSecond,
                      .tileIntervalX = tileIntervalX,
                      .tileIntervalY = tileIntervalY,
                      .crop = *crop,
                      .tiles = *tiles,
                      .afTiles = *afTiles,
                      .histogram = *histogram,
                      .thumbnail = *thumbnail,
                      .thumbnailBlockX = thumbnailBlockX,
                      .thumbnailBlockY = thumbnailBlockY};
  return Post(kFEStatCmdStatZoomUpdate, &payload);
}

int CFEStat::RawAvgModeEnable(bool enable) {
  sByte payload{.apply = 1, .value = enable};
  return Post(kFEStatCmdRawAvgModeEnable, &payload);
}

int CFEStat::AF4FDSourceSet(bool useOther, uint64_t channel, bool apply) {
  sSource payload{.apply = apply, .useOther = useOther, .channel = channel};
  return Post(kFEStatCmdAF4FDSourceSet, &payload);
}

// Unlike the other getters, this one passes an apply flag from the caller along with the query.
// Only the channel is handed back; the `useOther` value in the answer is dropped.
int CFEStat::AF4FDSourceGet(uint64_t* channel, bool apply) {
  sSource payload{.apply = apply};
  const int result = Post(kFEStatCmdAF4FDSourceGet, &payload);
  *channel = payload.channel;
  return result;
}

// In 16.16 format 65536 stands for a scale of 1.0, 32768 for 0.5 and 131072 for 2.0. A plain 1
// would mean 1/65536, so whole factors have to be shifted left by 16 before the call.
int CFEStat::PreScaleSet(uint32_t scaleX, uint32_t scaleY, uint16_t limitX, uint16_t limitY) {
  sPreScale payload{
      .apply = 1, .scaleX = scaleX, .scaleY = scaleY, .limitX = limitX, .limitY = limitY};
  return Post(kFEStatCmdPreScaleSet, &payload);
}

// Combines the tile interval with the region, so both change at the same frame, whereas
// `TileIntervalSet` sends the interval alone.
int CFEStat::TileSetup(uint16_t intervalX, uint16_t intervalY, const sBTRect* region, bool apply) {
  sHalvesRect payload{.apply = apply, .first = intervalX, .second = intervalY, .rect = *region};
  return Post(kFEStatCmdTileSetup, &payload);
}

// Takes only a region: the AF tiles have no interval argument here.
int CFEStat::AFTileSetup(const sBTRect* region, bool apply) {
  sRect payload{.apply = apply, .rect = *region};
  return Post(kFEStatCmdAFTileSetup, &payload);
}

}  // namespace irisk
