// A channel whose video flow is set up when the heap is out: every request that the flow's set-up
// makes of the heap is answered with none, as an exhausted heap answers it. The DMA objects of the
// flow's job slots cannot be made, so the set-up fails and the flow runs no job, with no fault;
// the image goes on answering the host.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;  // the sensor-install selector of the placeholder
/// The placeholder streams two frames a second.
constexpr Time kFrameTime = 500 * kMillisecond;
/// More than any heap of the image holds.
constexpr uint64_t kNoHeapHolds = uint64_t{1} << 40;
/// How far below the set-up's own stack pointer a call still counts as the set-up's: more than
/// its task's stack.
constexpr uint64_t kStackReach = 64 * 1024;

class IriskExhaustedHeap : public IriskImage {
 protected:
  IriskExhaustedHeap() { host_.Boot(); }

  uint16_t OnChannel(uint16_t id, uint32_t channel, uint32_t word = 0,
                     Time timeout = Chip::kDefaultTimeout) {
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.SendChannel(id, channel, payload, 64, timeout).status;
  }
  uint16_t StartStop(uint16_t id, uint32_t cameras, Time timeout = Chip::kDefaultTimeout) {
    const uint32_t word = cameras << 4 | 1;  // mode 1: the cameras named
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.Send(id, payload, 0, timeout).status;
  }

  /// The messages that have been posted on a pipe of the flow, as "DEBUG" reports them.
  int64_t Posted(std::string_view pipe) {
    const std::string info = host_.debug.Info(pipe);
    const size_t at = info.find("posted = ");
    return at == std::string::npos ? -1 : std::stoll(info.substr(at + 9));
  }

  /// From the entry of `function` until it returns, each heap request made on its stack asks
  /// for more than the heap holds. Counts the requests so refused.
  void StarveWithin(std::string_view function) {
    Core& core = host_.board.core;
    const uint64_t heap = core.firmware().AddressOf("_ZN3vrm12_GLOBAL__N_15gHeapE");
    core.Watch(core.firmware().AddressOf(function), [this, &core] {
      starved_stack_ = core.cpu().Sp();
      const uint64_t back = core.cpu().X(30);
      core.Watch(back, [this] { starved_stack_ = 0; });
    });
    core.Watch(core.firmware().AddressOf("vrm::general_malloc"), [this, &core, heap] {
      Cpu& cpu = core.cpu();
      const uint64_t sp = cpu.Sp();
      if (starved_stack_ != 0 && cpu.X(0) == heap && sp <= starved_stack_ &&
          starved_stack_ - sp < kStackReach) {
        cpu.SetX(1, kNoHeapHolds);
        ++refused_;
      }
    });
  }

  uint64_t starved_stack_ = 0;
  int refused_ = 0;
};

TEST_F(IriskExhaustedHeap, AFlowSetUpWithoutHeapForItsDmasFailsWithoutAFault) {
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0, kPlaceholderSensor), kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, 0);
  StarveWithin("irisk::CVideoFlowWexa::CmdSetupFlow");
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START, 0), kDone);
  // Algorithm control sets the video flow up with the first frame that it hands on.
  chip_.RunFor(3 * kFrameTime);

  EXPECT_GT(refused_, 0);
  EXPECT_TRUE(HasLogged("no heap for DMA"));
  EXPECT_TRUE(HasLogged("no heap for the job slots' DMAs"));
  EXPECT_FALSE(HasLogged("Possible Exception"));
  // A flow that is not set up runs no job: no frame goes to the engine.
  EXPECT_EQ(Posted("FlowVFlowFrameOut00"), 0);
  // The image still answers the host, and takes its stops.
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 0, 8 * kFrameTime), kDone);
  // The frames that the flow could not take are still out, and the stop's waits for them end
  // only after their bounded time.
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << 0, 10 * kFrameTime), kDone);
  EXPECT_FALSE(HasLogged("Possible Exception"));
}

}  // namespace
}  // namespace sim
