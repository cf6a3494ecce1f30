// The generation-8 layer's statistics-configuration and processing-mode commands: the statistics
// filter's colour-space conversions, colour histogram and gamma (each also told to the white
// balance), its pixel output and focus filters, the flash shading table, and the slave camera's
// and the capture's processing modes.

#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace command_bytes;

constexpr uint32_t kHeader = 0x0C;
// Twenty-seven 16-bit words make 54 bytes, which is how much of the conversion settings travels in
// a message in either direction.
constexpr uint32_t kCscWords = 27;
constexpr uint32_t kCscClearedByte = 58;
constexpr uint32_t kCsc2Bytes = 40;
// Forty bytes counted from the end of the header at 0x0C reach exactly 0x34, so the flag byte
// stands directly behind the block in the message, just as it does in the record.
constexpr uint32_t kCsc2FlagAt = 0x34;
constexpr uint32_t kGammaEntries = 257;
constexpr uint32_t kPixelOutputAlignment = 64;
constexpr uint32_t kRowColumnSumComponent = 11;

uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }
/// The stream code of a channel's statistics pixel output.
uint32_t StreamCodeOf(uint32_t channel) { return channel << 5 | 4; }

/// A statistics pixel output's size as the host is told it: width, height, then bytes per pixel.
void PixelOutputInfoPut(const sCommandCall& call, uint32_t at, const sStatPixelOutputInfo& info) {
  Put<uint32_t>(call, at, info.width);
  Put<uint32_t>(call, at + 4, info.height);
  Put<uint16_t>(call, at + 8, info.bytesPerPixel);
}

}  // namespace

// Callers that get null here answer -1 before they touch the record, and the log line is written
// in this one place. The downcast is unchecked: it relies on the channel's awbFilter being a
// CAWBOrvak. A null pointer passes through the cast as null.
CAWBOrvak* CDSControllerSule::WhiteBalanceOf(const sCommandCall& call) const {
  const sDSCChannelInfo* info = Record(WordOf(call));
  CAWBBase* awb = info != nullptr ? info->awbFilter : nullptr;
  if (awb == nullptr) {
    VRM_ERROR("%s [ch %u]: no white balance for the statistics configuration\n", Name(),
              ChannelOf(call));
  }
  return static_cast<CAWBOrvak*>(awb);
}

int CDSControllerSule::CscConfigSetCmd(const sCommandCall& call) {
  CAWBOrvak* awb = WhiteBalanceOf(call);
  if (awb == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  auto* config = reinterpret_cast<uint8_t*>(&sule.cscConfig);
  // The settings go into the channel's record first, and white balance is handed the record's
  // copy, so the pointer it receives does not lead into the host's message.
  std::memcpy(config, MessageBytes(call) + kHeader, kCscWords * sizeof(uint16_t));
  // Byte 58 lies past the 54 bytes just copied, so the message cannot set it. The record outlives
  // the command, and this line makes the byte 0 whatever an earlier use left there.
  config[kCscClearedByte] = 0;
  sule.bSetfileCsc = 1;
  return awb->CSCConfigUpdate(ChannelOf(call), &sule.cscConfig);
}

// Asks the filter and not the record. The local structure starts zeroed and the reply is written
// whatever the result, so a filter that fills in nothing yields zeros rather than stray stack
// bytes.
int CDSControllerSule::CscConfigGetCmd(const sCommandCall& call) {
  sFEStatCSCConfig config{};
  const int result = suleInfo[ChannelOf(call)].primaryStatFilter->CSCConfigGet(&config);
  std::memcpy(MessageBytes(call) + kHeader, &config, kCscWords * sizeof(uint16_t));
  return result;
}

int CDSControllerSule::Csc2ConfigSetCmd(const sCommandCall& call) {
  CAWBOrvak* awb = WhiteBalanceOf(call);
  if (awb == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  std::memcpy(sule.csc2Config, MessageBytes(call) + kHeader, kCsc2Bytes);
  // The flag lands at index 40, right behind the block, so the record's array needs at least 41
  // bytes.
  sule.csc2Config[kCsc2Bytes] = At<uint8_t>(call, kCsc2FlagAt);
  sFEStatCSC2Config config{};
  // The filter takes the settings as a typed structure and white balance takes the raw array, both
  // from the same record bytes. The copy is bounded by the smaller of the two sizes, and whatever
  // the array does not cover stays zero.
  std::memcpy(&config, sule.csc2Config, std::min(sizeof config, sizeof sule.csc2Config));
  sule.primaryStatFilter->CSC2ConfigSet(&config);
  return awb->CSC2ConfigUpdate(ChannelOf(call), sule.csc2Config);
}

int CDSControllerSule::Csc2ConfigGetCmd(const sCommandCall& call) {
  sFEStatCSC2Config config{};
  const int result = suleInfo[ChannelOf(call)].primaryStatFilter->CSC2ConfigGet(&config);
  // Flattening the structure to bytes lets the flag be picked out at index 40, the reverse of how
  // the set command packed it.
  uint8_t bytes[sizeof config];
  std::memcpy(bytes, &config, sizeof config);
  std::memcpy(MessageBytes(call) + kHeader, bytes, kCsc2Bytes);
  Put<uint8_t>(call, kCsc2FlagAt, bytes[kCsc2Bytes]);
  return result;
}

int CDSControllerSule::ColorHistConfigSetCmd(const sCommandCall& call) {
  CAWBOrvak* awb = WhiteBalanceOf(call);
  if (awb == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  sFEStatColorHistConfig& config = sule.colorHistConfig;
  // In the message the two 32-bit scales stand at 0x0C and 0x10, two 16-bit values at 0x14 and
  // 0x16, and the tables behind them. ColorHistConfigGetCmd writes to the same offsets, so a
  // change of layout has to be made in both.
  std::memcpy(config.table, MessageBytes(call) + 0x18, sizeof config.table);
  std::memcpy(config.codes, MessageBytes(call) + 0x36, sizeof config.codes);
  config.zoomPanA = At<uint16_t>(call, 0x14);
  config.xScale = At<uint32_t>(call, 0x0C);
  config.zoomPanC = At<uint16_t>(call, 0x16);
  config.yScale = At<uint32_t>(call, 0x10);
  sule.bSetfileColorHist = 1;
  // Filter and white balance are given the same record structure, which is why it must be
  // completely filled before either call. The answer returned is white balance's.
  sule.primaryStatFilter->ColorHistConfigSet(&config);
  return awb->ColorHistConfigUpdate(ChannelOf(call), &config);
}

int CDSControllerSule::ColorHistConfigGetCmd(const sCommandCall& call) {
  sFEStatColorHistConfig config{};
  const int result = suleInfo[ChannelOf(call)].primaryStatFilter->ColorHistConfigGet(&config);
  std::memcpy(MessageBytes(call) + 0x18, config.table, sizeof config.table);
  std::memcpy(MessageBytes(call) + 0x36, config.codes, sizeof config.codes);
  Put<uint16_t>(call, 0x14, config.zoomPanA);
  Put<uint32_t>(call, 0x0C, config.xScale);
  Put<uint16_t>(call, 0x16, config.zoomPanC);
  Put<uint32_t>(call, 0x10, config.yScale);
  return result;
}

int CDSControllerSule::CscGammaSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  // The curve is kept in the channel record, laid out as the host's message, so that a later
  // start or reset reads this curve and not whatever the host's buffer holds by then.
  std::memcpy(info->setfileGammaBlock, MessageBytes(call), sizeof info->setfileGammaBlock);
  // The kept block includes the 12-byte message header, so the curve starts at byte 12. Its 257
  // two-byte entries take 514 bytes, and the block must therefore hold at least 526.
  const auto* curve = reinterpret_cast<const uint16_t*>(info->setfileGammaBlock + kHeader);
  const int result = sule.primaryStatFilter->CSCGammaSet(curve, kGammaEntries);
  sule.bSetfileGamma = 1;
  sule.setfileGamma = info->setfileGammaBlock;
  return result;
}

int CDSControllerSule::StatPixelOutputSourceSetCmd(const sCommandCall& call) {
  const int32_t source = StatPixelOutputSrcConvert(At<uint32_t>(call, 0x0C));
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  // What is stored is the converted code, not the host's number, and it is stored before the
  // filter has answered, so it stays even if the filter refuses the source.
  sule.statPixelSource = source;
  return sule.primaryStatFilter->StatPixelOutputConfig(eFEStatsPixelOutputDest{0},
                                                       eFEStatsPixelOutputSrc{source});
}

int CDSControllerSule::StatPixelOutputInfoGetCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  sStatPixelOutputInfo info{};
  StatPixelOutputWidthRatioGet(Record(WordOf(call)), At<uint32_t>(call, 0x0C), &info);
  // The size takes ten bytes, 0x10 to 0x19. The stream code starts at 0x1C, so the two bytes
  // between keep what the host sent.
  PixelOutputInfoPut(call, 0x10, info);
  // The shift binds tighter than the or: channel 3 gives 3 * 32 + 4 = 100.
  Put<uint32_t>(call, 0x1C, StreamCodeOf(channel));
  Put<uint32_t>(call, 0x20, kPixelOutputAlignment);
  return 0;
}

int CDSControllerSule::EdgeMapConfigureCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t a = At<uint32_t>(call, 0x0C);
  const uint32_t b = At<uint32_t>(call, 0x10);
  // Either source is enough to turn the edge map on: sources 0 and 3 give 1, and just the pair 0
  // and 0 gives 0.
  info->bEdgeMap = a != 0 || b != 0 ? 1 : 0;
  sStatPixelOutputInfo first{};
  StatPixelOutputWidthRatioGet(info, a, &first);
  // The first source's size, stream code and alignment are written before anything is configured,
  // so the host gets them even when the edge map is being turned off or the filter refuses.
  PixelOutputInfoPut(call, 0x14, first);
  Put<uint32_t>(call, 0x20, StreamCodeOf(channel));
  Put<uint32_t>(call, 0x24, kPixelOutputAlignment);
  const auto configure = [](CFEStat* stat, uint32_t source) {
    return stat->StatPixelOutputConfig(eFEStatsPixelOutputDest{0},
                                       eFEStatsPixelOutputSrc{StatPixelOutputSrcConvert(source)});
  };
  int result = configure(suleInfo[channel].primaryStatFilter, a);
  // With both sources 0 this channel's output has still been configured with the converted source
  // 0, but no buffers are set up and the second part of the reply is left untouched.
  if (result != 0 || info->bEdgeMap == 0) {
    return result;
  }
  // Here the same record gives both the sensor size and the pool, because this channel's own
  // statistics produce the first source.
  StatPixelOutputBufferConfigure(info, info, a);
  sStatPixelOutputInfo second{};
  StatPixelOutputWidthRatioGet(info, b, &second);
  PixelOutputInfoPut(call, 0x28, second);
  Put<uint32_t>(call, 0x38, kPixelOutputAlignment);
  // The second source is the other camera of the pair's: channel 1's for channel 0, channel 0's
  // for any other.
  const uint32_t other = channel == 0 ? 1 : 0;
  Put<uint32_t>(call, 0x34, StreamCodeOf(other));
  sDSCChannelInfo* otherInfo = ChannelInfoGet(other);
  // One null test below covers both a missing record and a missing filter, since suleInfo is not
  // consulted when the other channel has no record.
  CFEStat* otherStat = otherInfo != nullptr ? suleInfo[other].primaryStatFilter : nullptr;
  if (otherStat == nullptr) {
    VRM_ERROR("%s [ch %u]: no statistics on channel %u for the edge map\n", Name(), channel, other);
    return -1;
  }
  result = configure(otherStat, b);
  if (result != 0) {
    return result;
  }
  // Sized by this channel's sensor, in the pool of the channel whose statistics produce it.
  StatPixelOutputBufferConfigure(info, otherInfo, b);
  return 0;
}

int CDSControllerSule::RowColumnSumEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint8_t mode = At<uint8_t>(call, 0x0C);
  // Modes 0 to 2 set the switch and are used as the configuration. A larger mode leaves the switch
  // as it was and falls back to configuration 2: mode 7 reconfigures sums that are already on and
  // leaves them off if they were off.
  uint32_t configuration = 2;
  if (mode <= 2) {
    info->bFpWindow = mode != 0 ? 1 : 0;
    configuration = mode;
  }
  CFEStat* stat = suleInfo[ChannelOf(call)].primaryStatFilter;
  if (info->bFpWindow != 0) {
    // The sums of the whole window, in the mode asked, with all four of their outputs on.
    sCFEStatFPNSConfig config{};
    config.further[0] = configuration;
    config.further[1] = 0x0101'0101;
    stat->FPNSConfigSet(&config, true);
  }
  // Enabling comes after the configuration above, so the component is not switched on with the
  // settings of an earlier mode.
  return stat->ComponentEnable(eCFEStatComponent{kRowColumnSumComponent}, info->bFpWindow != 0,
                               true);
}

int CDSControllerSule::AfFilterCoeffCmd(const sCommandCall& call) {
  // The message is taken by reference, so the get call hands the filter the message's own
  // coefficient array to fill, with no copy back. A filter number above 1 is ignored and still
  // answered with 0.
  auto& m = call.Message<sCIspCmdChAfFilterCoeff>();
  if (m.filter > 1) {
    return 0;
  }
  CFEStat* stat = suleInfo[ChannelOf(call)].primaryStatFilter;
  const auto space = eFEAF2DFitlerColorSpace{m.filter};
  return call.Id() == CISP_CMD_ORVAK_CH_AFFILTER_COEFF_SET
             ? stat->AF2DFilterCoefSet(space, m.value, m.coefficients)
             : stat->AF2DFilterCoefGet(space, m.value, m.coefficients);
}

int CDSControllerSule::LensShadingTableSetCmd(const sCommandCall& call) {
  // Checked first, because the Bayer processing is called through a pointer below and the shading
  // filter should not get a table that its partner cannot receive.
  if (!TargetsPresent(call, {eCommandTarget::kBayerProcessing})) {
    return -1;
  }
  sDSCChannelInfo* info = Record(WordOf(call));
  // The table is as long as the host's message; the filter refuses one that does not fit it.
  info->lscFilter->LSParamsFullImageSet(MessageBytes(call), call.length);
  const int result = BayerProc()->LsParamsFullImageSet(ChannelOf(call), call.message, call.length);
  info->bLscTableSet = 1;
  return result;
}

int CDSControllerSule::FlashLscTableSetCmd(const sCommandCall& call) {
  // The message as it came: algorithm control copies the calibration out of it before answering.
  return BayerProc()->FlashLsParamsFullImageSet(ChannelOf(call), call.message, call.length);
}

int CDSControllerSule::SlaveCameraProcessingConfigCmd(const sCommandCall& call) {
  const uint32_t mode = At<uint32_t>(call, 0x0C);
  algoControl->SlaveCameraProcessingConfig(ChannelOf(call), mode);
  // Algorithm control and the time machine are given the same mode number, and the command's
  // answer is the time machine's.
  const int result = timeMachine->SlaveCameraProcessingConfig(
      ChannelOf(call), static_cast<eTimeMachineSlaveCamProcMode>(mode));
  Print("[%s] CH = 0x%x Slave Processing Config [%d]\n", Name(), WordOf(call), mode);
  return result;
}

int CDSControllerSule::CaptureConfigCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  // The bitwise or, unlike a logical one, makes all three calls even when one fails. The result is
  // 0 just when all three gave 0; otherwise it mixes their codes, so 1 and 2 would come out as 3.
  // The language does not fix the order of the three calls.
  return timeMachine->CaptureConfig(
             channel, static_cast<eTimeMachineCaptureMode>(At<uint32_t>(call, 0x0C))) |
         algoControl->PDCRawEnable(channel, false, At<uint8_t>(call, 0x10) != 0) |
         algoControl->FPCDataEnable(channel, false, At<uint8_t>(call, 0x11) != 0);
}

}  // namespace irisk
