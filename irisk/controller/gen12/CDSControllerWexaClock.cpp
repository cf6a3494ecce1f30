// The ISP clock that the running channels need: each channel's front-end and back-end pixel rates
// by the margins that the pipeline's clocks want, summed, and turned into one of the three clocks
// with or without frequency dithering. Rates are in pixels per second, and the products that make
// them are 64-bit: two 12-megapixel streams at 60 frames a second already pass 32 bits.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kBootArgClockRequest = 5;  // non-zero: the host sets the clock itself
constexpr uint32_t kBoardFixedClock = 94;     // always runs at the top clock
constexpr uint64_t kBePipelineClock = 320'000'000;
constexpr uint64_t kPipelineClock = 533'000'000;
constexpr uint32_t kM2MFlow = 3;
constexpr uint16_t kDither = 8000;

/// The back end's clock for a rate: a margin that grows with the rate, up to the top clock.
uint64_t BackEndClock(uint64_t rate, int debugLevel, uint64_t reported) {
  if (rate <= 213'000'000) {
    return static_cast<uint64_t>(static_cast<double>(rate) * 1.4045);
  }
  if (rate <= 266'000'000) {
    return static_cast<uint64_t>(static_cast<double>(rate) * 1.602);
  }
  if (rate <= kBePipelineClock) {
    return static_cast<uint64_t>(static_cast<double>(rate) * 1.6667);
  }
  VRM_WARNING_AT(debugLevel, "Required BE freq = %d is more than ISP_BE_PIPELINE_CLOCK = %d\n",
                 static_cast<int>(reported), static_cast<int>(kBePipelineClock));
  return kPipelineClock;
}

struct sClockChoice {
  eISPClock index;
  uint64_t frequency;
  uint16_t dither;
};

sClockChoice ChooseClock(uint64_t total, int debugLevel) {
  const auto f105 = static_cast<uint64_t>(static_cast<double>(total) * 1.05);
  const auto f120 = static_cast<uint64_t>(static_cast<double>(total) * 1.2);
  if (f105 <= 300'000'000) {
    return {kISPClock300MHz, 300'000'000, 0};
  }
  if (f120 <= 427'000'000) {
    return {kISPClock427MHz, f120, kDither};
  }
  if (f105 <= 427'000'000) {
    return {kISPClock427MHz, f105, kDither};
  }
  if (f120 <= kPipelineClock) {
    return {kISPClock533MHz, f120, kDither};
  }
  if (f105 <= kPipelineClock) {
    return {kISPClock533MHz, f105, kDither};
  }
  VRM_WARNING_AT(debugLevel, "Required FE/BE freq = %d is more than ISP_PIPELINE_CLOCK = %d\n",
                 static_cast<int>(f105), static_cast<int>(kPipelineClock));
  return {kISPClock533MHz, kPipelineClock, 0};
}

}  // namespace

uint64_t CDSControllerWexa::PixelRate(const sDSCChannelInfo& info, uint32_t channel,
                                      uint64_t divisor) const {
  CImageSensor* sensor =
      info.icFilter != nullptr ? info.icFilter->ImageSensorGet(channel) : nullptr;
  const float lineTime = sensor != nullptr ? sensor->LineTimeGet() : 0.0f;
  // Without a line time there is no pixel rate to need: the channel asks for nothing by it.
  if (!(lineTime > 0.0f)) {
    return 0;
  }
  uint64_t rate =
      base::SaturatingCast<uint64_t>(static_cast<double>(info.rawWidth) * 1e6 /
                                     static_cast<double>(lineTime) / static_cast<double>(divisor));
  CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning =
      service != nullptr ? service->TuningParamsOfChannel(channel) : nullptr;
  const uint32_t* record =
      tuning != nullptr ? tuning->IspConfigurationParamGet(static_cast<uint16_t>(info.configNum))
                        : nullptr;
  if (record != nullptr && record[0] != 0) {
    rate >>= 1;
  }
  if (record != nullptr && record[1] != 0) {
    rate >>= 1;
  }
  return rate >> 1;
}

int CDSControllerWexa::PipelineFrequencyRequest() {
  uint32_t hostClock = 0;
  if ((vrm::CEnvironment::instance->BootArg(kBootArgClockRequest, &hostClock) == 0 &&
       hostClock != 0) ||
      ctorFlag != 0 || CRPCClient::instance == nullptr || sysConfigurator == nullptr) {
    return 0;
  }
  uint64_t beSum = 0;
  uint64_t feSum = 0;
  uint64_t hrMax = 0;
  uint64_t pixelMax = 0;
  bool sameRate = true;
  bool first = true;
  uint64_t previousRate = 0;
  uint32_t running = 0;
  for (uint32_t c = 0; c < channelCount; ++c) {
    const sDSCChannelInfo& info = channels[c];
    if (info.bStarted == 0) {
      continue;
    }
    ++running;
    // A skip ratio of 0 would divide by zero; it skips nothing.
    const uint64_t divisor =
        CSystemConfigurator::MasterChannelGet(c) == static_cast<int32_t>(c) || info.skipRatio == 0
            ? 1
            : info.skipRatio;
    const uint64_t rate = (info.maxFrameRate >> 8) / divisor;
    if (!first && sameRate && rate != previousRate) {
      sameRate = false;
    }
    first = false;
    previousRate = rate;

    // The dual re-scaler reads 128 columns more; it halves the rate on the fly, not from memory.
    uint64_t frontEnd = rate * info.rawWidth * info.rawHeight;
    if (info.bDualRscl != 0) {
      frontEnd += rate * info.rawHeight * 128;
      if (info.rawOutMode != kM2MFlow) {
        frontEnd >>= 1;
      }
    }
    const uint64_t capture =
        ((rate * info.captureWidth * info.captureHeight) >> info.binningShift) >> 2;
    const uint64_t processing =
        (rate * info.procWidth * info.procHeight) >> (info.bSbsStill != 0 ? 2 : 0);
    const uint64_t backEnd = std::max(capture, processing);
    const uint64_t limit = BackEndClock(backEnd, DbgLevel(), beSum);
    const uint64_t share = (frontEnd >> info.bSifr) >> 1;
    if (share < limit) {
      beSum += backEnd;
    } else {
      feSum += share;
    }
    if (info.bHrEnabled != 0) {
      hrMax =
          std::max(hrMax, 6 * uint64_t{info.config.hrWordA} * (info.config.hrWordB >> 2) * rate);
    }
    if (info.rawOutMode != kM2MFlow) {
      pixelMax = std::max(pixelMax, PixelRate(info, c, divisor));
    }
  }

  const uint64_t beClock = beSum == 0 ? 0 : BackEndClock(beSum, DbgLevel(), beSum);
  uint64_t total = feSum + beClock;
  // Streams at one rate read their high-resolution frames in turn; otherwise the largest adds.
  if (running < 2 || !sameRate) {
    total += hrMax;
  }
  total = std::max(total, pixelMax);
  if (total == 0) {
    return 0;
  }
  sClockChoice choice = ChooseClock(total, DbgLevel());
  const sDSCChannelInfo* requester = Record(CurrentChannel());
  if (requester != nullptr && (requester->maxFrameRate >> 8) > 60) {
    choice.dither = 0;
  }
  if ((requester != nullptr && requester->bAuxSclPyr != 0) ||
      vrm::CEnvironment::instance->PlatformId() == kBoardFixedClock) {
    choice.index = kISPClock533MHz;
    choice.dither = 0;
  }
  const auto mhz = static_cast<uint32_t>(choice.frequency / 1'000'000);
  if (choice.dither != 0 && ((choice.index == kISPClock427MHz && choice.frequency > 395'250'000) ||
                             (choice.index == kISPClock533MHz && choice.frequency > 506'500'000))) {
    choice.dither = 0;
  }
  sysConfigurator->FreqDitherModeSet(choice.dither);
  sysConfigurator->DefaultISPClkControlSet(choice.index, choice.dither != 0 ? mhz : 0);
  return 0;
}

}  // namespace irisk
