// The host's buffers, through pools, pipes and filters and back, with page wiring on.

#include <map>

#include "sim/host/channels/buffer_lender.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::kPlaneBytes;
using irisk_probe::kPoolCapacity;
using irisk_probe::kPools;
using Descriptor = vrm::vrmInterProcBuffDescr;

class IriskBuffers : public IriskProbe {
 protected:
  /// A buffer of random bytes, whose planes share their first and last pages with other buffers.
  Descriptor NewBuffer(uint32_t pool) {
    Descriptor buffer{.planeCount = pool + 1, .poolIndex = pool, .tagLow = ++tags_};
    for (uint32_t plane = 0; plane < buffer.planeCount; ++plane) {
      const uint32_t address = chip_.host_allocator().Allocate(kPlaneBytes);
      chip_.host_memory().CopyIn(address, lent_[address] = RandomBytes(kPlaneBytes));
      buffer.address[plane] = address;
    }
    return buffer;
  }

  /// Waits for the next buffer, which must be one that is out, and inverted. With
  /// `passUnused`, buffers given back unused from pools that do not exist are passed over first.
  Descriptor TakeBack(bool passUnused = false) {
    chip_.RunUntil("a buffer", [this] { return !lender_.deliveries.empty(); });
    if (passUnused && PassUnused()) {
      return TakeBack(passUnused);
    }
    const auto [record, pin, returned] = lender_.deliveries.front();
    lender_.deliveries.pop_front();
    const Descriptor& buffer = record.message.descriptors[0];
    EXPECT_EQ(record.kind, vrm::eBufferRecordKind::kGiven);
    EXPECT_FALSE(returned);
    EXPECT_EQ(record.message.count, 1u);
    EXPECT_EQ(pin, buffer.poolIndex);
    for (uint32_t plane = 0; plane < buffer.planeCount && buffer.address[plane] != 0; ++plane) {
      const uint32_t address = buffer.address[plane];
      EXPECT_EQ(buffer.length[plane], kPlaneBytes | vrm::kPlaneCleaned);
      EXPECT_TRUE(BytesAt(address, kPlaneBytes) == Inverted(lent_.at(address)));
      lent_.erase(address);
      chip_.host_allocator().Free(address);
    }
    return buffer;
  }

  /// Takes the first delivery off when it gives back unused buffers lent to pools that do not
  /// exist, as every such buffer comes back; true when it did.
  bool PassUnused() {
    const auto& [record, pin, returned] = lender_.deliveries.front();
    if (!returned) {
      return false;
    }
    EXPECT_EQ(record.kind, vrm::eBufferRecordKind::kReturned);
    for (uint32_t i = 0; i < record.message.count && i < vrm::kMaxMessageDescriptors; ++i) {
      EXPECT_GE(record.message.descriptors[i].poolIndex, kPools);
    }
    lender_.deliveries.pop_front();
    return true;
  }

  void ExpectNothingMore() {
    chip_.RunFor(20 * kMillisecond);
    EXPECT_TRUE(lender_.deliveries.empty());
    EXPECT_EQ(lender_.unacknowledged(), 0u);
  }

  BufferLender lender_{channels_};
  std::map<uint32_t, std::vector<uint8_t>> lent_;  // what each plane held
  uint32_t tags_ = 0;
};

TEST_F(IriskBuffers, ABufferReturnsOnceAfterItsLastReleaseAndIsThenUnwired) {
  Do(Id::kBuffersHold, {1});
  const Descriptor single = NewBuffer(0);
  Descriptor planar = NewBuffer(1);
  planar.tagHigh = 0xabcd;
  lender_.Lend(0, single.address[0], single.tagLow);
  lender_.Lend({&planar, 1});
  ExpectNothingMore();
  Do(Id::kPeek, {planar.address[1] + kPlaneBytes - 4});

  Do(Id::kBuffersHold, {0});
  EXPECT_EQ(TakeBack().tagLow, single.tagLow);
  EXPECT_EQ(TakeBack().tagHigh, planar.tagHigh);
  ExpectNothingMore();
  ExpectFaultAt(planar.address[1] + kPlaneBytes - 4);
}

TEST_F(IriskBuffers, ManyBuffersSurviveAHostThatStallsNowAndThen) {
  for (int round = 0; round < 12; ++round) {
    channels_.SetStalled(round % 2 != 0);
    for (uint32_t i = 0; i < kPoolCapacity; ++i) {
      const Descriptor pair[] = {NewBuffer(0), NewBuffer(1)};
      lender_.Lend(pair);
    }
    chip_.RunFor(random_.Below(20 * kMillisecond));
    channels_.SetStalled(false);
    while (!lent_.empty()) {
      TakeBack();
    }
  }
  ExpectNothingMore();
}

// Descriptors of random bytes are acknowledged, and those that name a pool that does not exist
// come back unused, so that the host loses none of its memory; the good ones among them go round
// as usual.
TEST_F(IriskBuffers, RandomDescriptorsAreAcknowledgedAndTheUnknownPoolsGiveThemBack) {
  for (int round = 0; round < 100; ++round) {
    vrm::vrmInterProcMsgBuff message{.count = static_cast<uint32_t>(random_.Below(12))};
    const bool overlong = message.count > vrm::kMaxMessageDescriptors;
    message.count |= overlong ? random_.Next() : 0;
    for (uint32_t i = 0; i < vrm::kMaxMessageDescriptors; ++i) {
      Descriptor& buffer = message.descriptors[i];
      if (!overlong && i < message.count && random_.Chance(0.2)) {
        buffer = NewBuffer(random_.Below(kPools));
        continue;
      }
      std::ranges::copy(RandomBytes(sizeof buffer), reinterpret_cast<uint8_t*>(&buffer));
      buffer.poolIndex = random_.Between(kPools, random_.Chance(0.5) ? 40 : UINT32_MAX);
    }
    lender_.LendRecord(message);
    lender_.Lend(random_.Between(kPools, 100), 0x1000, random_.Next());
    while (!lent_.empty()) {
      TakeBack(true);
    }
  }
  chip_.RunFor(20 * kMillisecond);
  while (!lender_.deliveries.empty() && PassUnused()) {
  }
  // One address is too few for a pool of two planes: the second would be no memory, so the
  // buffer comes back unused, as it was lent.
  const Descriptor single = NewBuffer(0);
  lender_.Lend(1, single.address[0], single.tagLow);
  chip_.RunUntil("a buffer", [this] { return !lender_.deliveries.empty(); });
  const auto [record, pin, returned] = lender_.deliveries.front();
  lender_.deliveries.pop_front();
  const Descriptor& back = record.message.descriptors[0];
  EXPECT_TRUE(returned);
  EXPECT_EQ(back.tagLow, single.tagLow);
  EXPECT_EQ(back.address[0], single.address[0]);
  EXPECT_EQ(back.address[1], 0u);
  EXPECT_TRUE(BytesAt(single.address[0], kPlaneBytes) == lent_.at(single.address[0]));
  lent_.erase(single.address[0]);
  chip_.host_allocator().Free(single.address[0]);
  ExpectNothingMore();
}

}  // namespace
}  // namespace sim
