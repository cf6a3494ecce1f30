// A multi-camera session's tables: slots, front-end pipes and statistics blocks for the session's
// channels, the choice between online and memory-to-memory statistics when a channel's
// configuration is chosen, and the sensor interfaces' queue chains sized by the data rates.

#include <bit>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/abi/global_commands.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// A statistics block's mode while no session channel has claimed it: each byte 2.
constexpr uint32_t kStatsModeUnassigned = 0x02020202;
/// The channel that has no front-end pipe of its own.
constexpr uint32_t kChannelWithoutPipe = 5;
/// The word of the tuning's ISP configuration record that holds the flow mode.
constexpr unsigned kFlowModeWord = 2;
/// The flow mode that takes the statistics from memory.
constexpr uint32_t kFlowModeM2M = 3;
/// A queue chain has 50 bits.
constexpr uint64_t kQueueChainBits = 50;
constexpr uint64_t kQueueChainMask = (uint64_t{1} << kQueueChainBits) - 1;
/// From this many queues on a channel's need is reported as too large.
constexpr int64_t kQueuesTooMany = 15;

uint32_t TuningFlowMode(uint32_t channel, uint32_t configIndex) {
  CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning =
      service != nullptr ? service->TuningParamsOfChannel(channel) : nullptr;
  if (tuning == nullptr) {
    return 0;
  }
  const uint32_t* record = tuning->IspConfigurationParamGet(static_cast<uint16_t>(configIndex));
  return record != nullptr ? record[kFlowModeWord] : 0;
}

}  // namespace

int64_t CIspRTResourceManagerWexa::QueuesForRate(uint64_t rate) {
  const double queues = static_cast<double>(rate) * 0.8 * 0.125 / 1000000.0 * 80.0 * 0x1p-14;
  // std::round takes halves away from zero.
  return base::SaturatingCast<int64_t>(std::round(queues));
}

int CIspRTResourceManagerWexa::CreateSession(const sCIspCmdMultiCamSessionCreate* create,
                                             const uint64_t* dataRates) {
  if (sessionChannelCount > 0) {
    return 0;
  }
  const uint32_t numCh = create->streams;
  // The mask's bits past the channels name none, as the session command takes them.
  const uint32_t mask = create->streamMask & ((1u << kChannels) - 1);
  // A session names real channels, each once: anything else would leave slots without a channel.
  if (numCh > kChannels || static_cast<uint32_t>(std::popcount(mask)) != numCh) {
    VRM_LOG_ERROR("CreateSession: numCh %u does not match chMask 0x%x\n", numCh, mask);
    return -1;
  }
  auto inMask = [mask](uint32_t c) { return (mask >> c & 1) != 0; };
  const uint32_t* realTimeStats = create->ownStatistics;

  int32_t flagged = -1;
  for (uint32_t c = 0; c < kChannelWithoutPipe && flagged < 0; ++c) {
    if (realTimeStats[c] == 1 && inMask(c)) {
      flagged = static_cast<int32_t>(c);
    }
  }
  const bool found =
      flagged >= 0 || (realTimeStats[kChannelWithoutPipe] == 1 && inMask(kChannelWithoutPipe));

  for (uint32_t c = 0; c < kChannels; ++c) {
    statsIndex[c] = 0;
    sessionChannels[c] = -1;
    fepIndex[c] = -1;
  }
  statsMode[0] = kStatsModeUnassigned;
  statsMode[1] = kStatsModeUnassigned;
  sessionChannelCount = static_cast<int32_t>(numCh);
  fixedAssignment = sessionFixedAssignment;

  const uint32_t piped = numCh - (inMask(kChannelWithoutPipe) ? 1 : 0);
  const bool shared = piped >= 3 && found;
  uint32_t slot = 0;
  for (uint32_t c = 0; c < kChannelWithoutPipe; ++c) {
    if (!inMask(c)) {
      continue;
    }
    const uint32_t s = slot++;
    sessionChannels[s] = static_cast<int32_t>(c);
    fepIndex[c] = static_cast<int32_t>(s);
    if (shared) {
      // The flagged channel has block 1 to itself, online; the rest share block 0 from memory.
      const bool own = static_cast<int32_t>(c) == flagged;
      statsIndex[c] = own ? 1 : 0;
      statsMode[own ? 1 : 0] = own ? kStatsOnline : kStatsM2M;
    } else if (c == 0) {
      statsIndex[c] = 0;
      statsMode[0] = kStatsOnline;
    } else if (c == 1) {
      statsIndex[c] = static_cast<int32_t>(s);
      statsMode[s] = kStatsOnline;
    } else {
      const uint32_t block = s & 1;
      statsIndex[c] = static_cast<int32_t>(block);
      statsMode[block] = s > 1 ? kStatsM2M : kStatsOnline;
    }
  }
  if (inMask(kChannelWithoutPipe)) {
    sessionChannels[slot++] = kChannelWithoutPipe;
    statsIndex[kChannelWithoutPipe] = 0;
  }
  SIFQueueConfig(dataRates);
  return 0;
}

void CIspRTResourceManagerWexa::SIFQueueConfig(const uint64_t* dataRates) {
  CConfigDrv* top = CConfigDrv::Instance(nullptr);
  uint64_t shift = 0;
  const int32_t count = sessionChannelCount < static_cast<int32_t>(kChannels)
                            ? sessionChannelCount
                            : static_cast<int32_t>(kChannels);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t channel = sessionChannels[i];
    if (channel < 0) {
      continue;
    }
    const connectivity* wiring = CSystemConfigurator::ConnectivitiesGet(channel);
    const int32_t sif = wiring != nullptr ? wiring->SIF : -1;
    const uint64_t rate = dataRates[channel];
    if (rate == 0) {
      if (WarningsOn()) {
        VRM_LOG_WARNING("possible error: i=%d / %d, activeChId %d dataRate %lld\n", i, count,
                        channel, 0LL);
      }
      continue;
    }
    // A channel without a sensor interface of its own has no chain to program.
    if (sif < 0 || sif >= static_cast<int32_t>(kSensorInterfaces)) {
      continue;
    }
    int64_t queues = QueuesForRate(rate);
    if (queues < kQueuesTooMany) {
      queues = queues > 1 ? queues : 1;
    } else {
      VRM_LOG_ERROR("sif %d, num of queues size %d datarate %lld\n", sif, static_cast<int>(queues),
                    static_cast<long long>(rate));
    }
    // The chain has 50 bits: a run that would pass its end is cut short there.
    const uint64_t room = kQueueChainBits - shift;
    const uint64_t width =
        static_cast<uint64_t>(queues) < room ? static_cast<uint64_t>(queues) : room;
    const uint64_t run = width == 0 ? 0 : (kQueueChainMask >> (kQueueChainBits - width));
    const uint64_t value = base::ShiftLeft(run & kQueueChainMask, shift);
    top->SensorInterfaceQChainSet(static_cast<uint32_t>(sif), kRegisterBank0, value);
    top->SensorInterfaceQChainSet(static_cast<uint32_t>(sif), kRegisterBank1, value);
    shift += width;
  }
}

uint32_t CIspRTResourceManagerWexa::SessionStatsMode(uint32_t channel, uint32_t tuningMode) const {
  const uint32_t current = statsMode[statsIndex[channel] == 1 ? 1 : 0];
  const int32_t request = requestedStatsMode[channel];
  if (request == -1) {
    return current == kStatsOnline && tuningMode == kFlowModeM2M ? kStatsM2M : current;
  }
  if (current == kStatsOnline && request == kRequestM2M) {
    return kStatsM2M;
  }
  if (current == kStatsM2M && request != kRequestM2M) {
    VRM_ERROR("With given session channels: tot %d can not force M2M mod for ch %d\n",
              static_cast<int>(sessionChannelCount), static_cast<int>(channel));
  }
  return current;
}

uint32_t CIspRTResourceManagerWexa::GenerateStatsModeForConfigIndex(uint32_t channel,
                                                                    uint32_t configIndex) {
  if (!ChannelValid(channel, "GenerateStatsModeForConfigIndex")) {
    return kStatsOnline;
  }
  const uint32_t tuningMode = TuningFlowMode(channel, configIndex);
  uint32_t mode;
  if (fixedAssignment != 0) {
    statsIndex[channel] = FixedStatsIndex(channel);
    const int32_t request = requestedStatsMode[channel];
    if (request == 0) {
      mode = kStatsOnline;
    } else if (request == kRequestM2M || tuningMode == kFlowModeM2M) {
      statsIndex[channel] = 0;
      mode = kStatsM2M;
    } else {
      mode = kStatsOnline;
    }
  } else {
    mode = SessionStatsMode(channel, tuningMode);
  }
  statsMode[statsIndex[channel] == 1 ? 1 : 0] = mode;
  return mode;
}

}  // namespace irisk
