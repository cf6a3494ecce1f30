/*
 * Streams channel 0 into a preview and reports the median number of instructions between
 * consecutive returned frames. Both public functions boot a host, prepare the channel and then
 * share one measuring loop; they differ in the sensor, which is either an installed placeholder or
 * the board's IMX248 with a chart and tuning. The channel is started only inside the measuring
 * loop, so all configuration has to come before it. A refused command or a late frame ends in
 * Fail.
 */
#include "sim/host/irisk/frame_cost.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/commands.h"
#include "irisk/abi/global_commands.h"
#include "sim/core/error.h"
#include "sim/devices/sensor/scene.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/irisk/irisk_streams.h"

namespace sim {
namespace {

constexpr uint32_t kChannel = 0;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;
constexpr uint32_t kBuffersPerPool = 3;
constexpr Time kFrameTimeout =
    2 * kSecond;  // four of the placeholder's frames, sixty of the IMX248's
constexpr int kStartFrames = 2;

void Expect(uint16_t status, const char* step) {
  if (status != irisk::kCIspCmdStatusDone) {
    Fail("{} was answered with status {}", step, status);
  }
}

// Sends a command whose payload is a single 32-bit word, either to channel 0 or, with `channel`
// false, as a global command.
uint16_t Word(IriskHost& host, uint16_t id, uint32_t word, bool channel) {
  std::vector<uint8_t> payload(sizeof word);
  std::memcpy(payload.data(), &word, sizeof word);
  return channel ? host.commands.SendChannel(id, kChannel, payload, 64).status
                 : host.commands.Send(id, std::span<const uint8_t>(payload)).status;
}

/// Configures channel 0's metadata pool and preview, and lends their buffers.
void PrepareChannel(IriskHost& host, IriskStreams& streams, uint32_t width, uint32_t height) {
  // Shifts bind tighter than the bitwise or, so for channel 0 the word is 1 << 4 | 1, which is
  // 0x11.
  Expect(Word(host, irisk::CISP_CMD_START, 1u << kChannel << 4 | 1, false), "CISP_CMD_START");
  Expect(Word(host, irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, true),
         "CISP_CMD_CH_CAMERA_CONFIG_SELECT");
  uint32_t meta = 0;
  // The metadata buffers take the size that the image reports for this channel's metadata pool;
  // `meta` stays 0 if no pool matches.
  for (const auto& pool : streams.Pools(kChannel)) {
    if (pool.poolId == IriskStreams::PoolId(kChannel, IriskStreams::kMetaDataKind)) {
      meta = pool.size;
    }
  }
  Expect(streams.PreparePreview(kChannel, meta, width, height, kBuffersPerPool),
         "the preview's configuration");
}

/// Starts channel 0 and counts the instructions from one returned frame to the next.
uint64_t MedianOfStream(IriskHost& host, IriskStreams& streams, int frames) {
  Expect(Word(host, irisk::CISP_CMD_CH_START, 0, true), "CISP_CMD_CH_START");
  const Core& core = host.board.core;
  std::vector<uint64_t> costs;
  uint64_t last = 0;
  // Nine measured frames take eleven rounds. The first two only set `last`, so the first cost kept
  // is the third frame's distance from the second.
  for (int n = 0; n < kStartFrames + frames; ++n) {
    if (!streams.AwaitFrames(1, kFrameTimeout)) {
      Fail("no frame came back in {} s", ToSeconds(kFrameTimeout));
    }
    // The count is read before any buffer is lent again, so each interval runs between the same
    // points of the loop.
    const uint64_t now = core.instructions();
    // Buffers given back unused, which hold no frame, go out again ahead of it.
    bool frame = false;
    // One round takes entries off the queue up to and including the first that holds a frame. It
    // relies on AwaitFrames having queued such an entry. Every buffer is lent again, used or not,
    // so that the pools do not run dry.
    while (!frame) {
      frame = !streams.frames().front().returned;
      for (const IriskStreams::Returned& buffer : streams.frames().front().buffers) {
        streams.Relend(buffer);
      }
      streams.frames().pop_front();
    }
    if (n >= kStartFrames) {
      costs.push_back(now - last);
    }
    last = now;
  }
  // For nine frames this picks element 4 of the sorted costs, so a single unusual frame does not
  // shift the figure; `frames` must be at least 1.
  std::ranges::nth_element(costs, costs.begin() + frames / 2);
  return costs[frames / 2];
}

}  // namespace

uint64_t MedianFrameCost(Chip& chip, int frames, uint32_t width, uint32_t height) {
  IriskHost host(chip);
  host.Boot();
  IriskStreams streams(host.channels);
  Expect(Word(host, irisk::CISP_CMD_CH_SENSOR_INSTALL, kPlaceholderSensor, true),
         "the placeholder sensor's install");
  PrepareChannel(host, streams, width, height);
  return MedianOfStream(host, streams, frames);
}

uint64_t MedianImx248FrameCost(Chip& chip, int frames, uint32_t width, uint32_t height) {
  IriskHost host(chip);
  // The firmware finds the sensor as it boots: it sees the chart from its first frame.
  host.board.imx248.SetScene(
      std::make_shared<Scene>(Scene::Chart(Imx248::kWidth, Imx248::kHeight, Illuminant::kD65)));
  host.Boot();
  IriskStreams streams(host.channels);
  PrepareChannel(host, streams, width, height);
  // The tuning goes out before MedianOfStream starts the channel, so that it already applies to
  // the first frame.
  Expect(SendImx248Tuning(host.commands, kChannel), "the sensor's tuning");
  return MedianOfStream(host, streams, frames);
}

}  // namespace sim
