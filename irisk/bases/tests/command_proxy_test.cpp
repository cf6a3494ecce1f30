// The proxies' records, as a probe filter's task receives them.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "irisk/bases/CCommandProxy.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Sends commands through a proxy filter that has its own task, and checks both the record its
// executor receives and the answer that comes back. The probe's methods hand a command number,
// channel, apply-now flag and argument struct to post. CmdProcessor notes the record and may write
// a result into it, which GainSet reads from its own struct after post returns. The test spawns
// the filter before the first post, and ends its task before deleting it.
struct sGainArgs {
  uint16_t gain;
  uint32_t result;  // the executor's
};

// Arguments begin at byte 16 behind the channel and flag, but at byte 4 in a record without a
// channel; a changed header stops the build here.
static_assert(offsetof(sChannelCommand<sGainArgs>, applyNow) == 8);
static_assert(offsetof(sChannelCommand<sGainArgs>, args) == 16);
static_assert(offsetof(sFilterCommand<uint32_t>, args) == 4);

struct sSeen {
  uint64_t type;
  uint64_t length;
  sChannelCommand<sGainArgs> record;
};

class CProbeFilter : public CCommandProxy<vrm::CMultiFilter> {
 public:
  CProbeFilter() : CCommandProxy("Probe", nullptr, 20, 2, 2, 1, 1, 1, 1, 1) {}

  int GainSet(uint64_t channel, uint16_t gain, bool applyNow, uint32_t* result) {
    sGainArgs args{.gain = gain, .result = 0};
    const int status = post(7, channel, applyNow, &args);
    *result = args.result;
    return status;
  }
  int Reset(uint64_t channel, bool applyNow) { return post(0, channel, applyNow); }
  int Slow(uint64_t channel) {
    sGainArgs args{};
    return post(9, channel, true, &args, 3);
  }

  std::vector<sSeen> seen;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    sSeen entry{.type = type, .length = length, .record = {}};
    // The copy is bounded by the entry; a shorter record leaves the zeros of the initialiser
    // behind it.
    std::memcpy(&entry.record, arguments, std::min<uint64_t>(length, sizeof entry.record));
    seen.push_back(entry);
    // Ten ticks outlast the limit of 3 that Slow passes to post, so its caller gives up first.
    if (type == 9) {
      vrm::os::TaskDelay(10);
    }
    // The result is written only if the room holds the whole record; 0x123 gives 0x246.
    if (type == 7 && room >= sizeof entry.record) {
      auto* record = static_cast<sChannelCommand<sGainArgs>*>(arguments);
      record->args.result = record->args.gain * 2u;
    }
    return 0;
  }
};

TEST(CommandProxy, TheExecutorGetsTheChannelFlagAndArgumentsAndAnswers) {
  vrm::CNativeRig rig;
  auto* filter = new CProbeFilter;
  filter->Spawn(4096);
  uint32_t result = 0;
  EXPECT_EQ(filter->GainSet(3, 0x123, false, &result), 0);
  EXPECT_EQ(result, 0x246u);
  EXPECT_EQ(filter->Reset(1, true), 0);
  ASSERT_EQ(filter->seen.size(), 2u);
  EXPECT_EQ(filter->seen[0].type, 7u);
  EXPECT_EQ(filter->seen[0].length, sizeof(sChannelCommand<sGainArgs>));
  EXPECT_EQ(filter->seen[0].record.channel, 3u);
  EXPECT_EQ(filter->seen[0].record.applyNow, 0);
  EXPECT_EQ(filter->seen[0].record.args.gain, 0x123);
  EXPECT_EQ(filter->seen[1].type, 0u);
  EXPECT_EQ(filter->seen[1].record.channel, 1u);
  EXPECT_EQ(filter->seen[1].record.applyNow, 1);

  // A post that runs out of time answers -1, and the next one is still answered.
  EXPECT_EQ(filter->Slow(0), -1);
  EXPECT_EQ(filter->GainSet(0, 1, true, &result), 0);
  EXPECT_EQ(result, 2u);
  filter->CmdTaskDie();
  delete filter;
}

}  // namespace
}  // namespace irisk
