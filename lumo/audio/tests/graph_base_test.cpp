// The property table, the node vector and the object base.

#include <gtest/gtest.h>

#include <cstring>

#include "lumo/audio/tests/graph_fixture.h"

namespace lumo {
namespace {

// Carries the identifier "plan" in every instance, so a lookup by identifier can't tell two of
// them apart. Attaching is off unless the test asks for it, which gives both kinds of object from
// one class.
struct Plain : TestTable, OrvakLumoAudioNodeBase {
  explicit Plain(bool attachable = false)
      : OrvakLumoAudioNodeBase(base::FourCc("plan"), base::FourCc("plan"), testTable, attachable) {}
};

// The twelve definitions use up the twelve descriptors built into the table. The thirteenth has to
// allocate a block of ten from the heap and takes one of them, which leaves nine free.
TEST(AudioPropertyTable, GrowsByBlocksOfTenOnceThePoolIsSpent) {
  PropertyTableWith<12> table;
  for (uint32_t id = 0; id < 12; ++id) {
    table.defineValue(1000 + id, id);
  }
  EXPECT_EQ(table.freeDescriptors(), 0u);
  // Empties the log first, so that the allocation message can only come from the definition on the
  // next line.
  TestPort::Get().Clear();
  table.defineValue(2000, 5);
  EXPECT_TRUE(TestPort::Get().Logged("Allocating 10 PropertyDescriptor"));
  EXPECT_EQ(table.freeDescriptors(), 9u);
  // Counts the descriptors in use, not the capacity: 12 from the pool and 1 from the new block,
  // while the table has room for 22.
  EXPECT_EQ(table.descriptorCount(), 13u);
  // Ids that share a bucket (mod 17) chain there; all stay reachable.
  for (uint32_t id = 0; id < 12; ++id) {
    EXPECT_EQ(table.value(1000 + id), id);
  }
  EXPECT_EQ(table.value(2000), 5u);
}

// A read of an unknown id adds a descriptor with the value 0, which is why the 1 in value is
// overwritten. With no heap left, such reads go on until the free descriptors run out. Each pass
// uses a new id, since a repeated one would find its descriptor and need no memory.
TEST(AudioPropertyTable, AReadCreatesAndAnExhaustedHeapAnswersNoMemory) {
  Plain object;
  uint32_t value = 1;
  EXPECT_EQ(object.getProperty32(4242, value), KALP_ST_OK);
  EXPECT_EQ(value, 0u);
  TestPort::Get().heapLeft = 0;
  uint32_t id = 5000;
  KalpStatus status = KALP_ST_OK;
  while (status == KALP_ST_OK && id < 5100) {
    status = object.getProperty32(id++, value);
  }
  // The port is shared by the whole test process, so the allowance goes back before the check;
  // otherwise later tests couldn't allocate.
  TestPort::Get().heapLeft = SIZE_MAX;
  EXPECT_EQ(status, KALP_ST_NO_MEMORY);
}

TEST(AudioPropertyTable, AShortWriteShrinksADataProperty) {
  PropertyTableWith<4> table;
  uint8_t bytes[16] = {};
  table.defineData(300, bytes, sizeof bytes);
  PropertyDescriptor* descriptor = table.lookup(300);
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(descriptor->SetPropertyData(six, sizeof six), PropertyDescriptor::kOk);
  EXPECT_EQ(descriptor->size, 6u);
  const uint8_t eight[8] = {};
  // The limit is now the current size of 6, not the 16 bytes first defined, so eight bytes are
  // refused although the buffer could hold them.
  EXPECT_EQ(descriptor->SetPropertyData(eight, sizeof eight), PropertyDescriptor::kBadSize);
  uint8_t out[16];
  // In and out: the room of 16 bytes on entry, the 6 bytes held on return.
  size_t size = sizeof out;
  EXPECT_EQ(descriptor->GetPropertyData(out, size), PropertyDescriptor::kOk);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(out, six, 6), 0);
}

TEST(AudioObjectBase, ReadOnlyAndStatisticsProperties) {
  Plain object;
  object.properties().defineValue(50, 9, PropertyDescriptor::kReadOnly);
  // The flag stops writes through the object's interface; the 9 given at definition stays
  // readable.
  EXPECT_EQ(object.setProperty32(50, 1), KALP_ST_BAD_ARGUMENT);
  uint32_t value = 0;
  EXPECT_EQ(object.getProperty32(50, value), KALP_ST_OK);
  EXPECT_EQ(value, 9u);
  // A value property takes exactly four bytes, and a read needs room for them.
  const uint16_t two = 1;
  EXPECT_EQ(object.setProperty(60, &two, sizeof two), KALP_ST_BAD_ARGUMENT);
  uint8_t small[3];
  size_t size = sizeof small;
  EXPECT_EQ(object.getProperty(60, small, size), KALP_ST_BAD_ARGUMENT);
  // Reading the statistics creates nothing.
  const uint32_t before = object.properties().descriptorCount();
  EXPECT_EQ(object.getProperty32(NodeProperties::kDescriptorCount, value), KALP_ST_OK);
  EXPECT_EQ(value, before);
  // Had the read gone the way of an unknown id, it would have added a descriptor and the count
  // would be one higher.
  EXPECT_EQ(object.properties().descriptorCount(), before);
}

TEST(AudioObjectBase, AttachNeedsAnAttachableDetachedObject) {
  Plain fixed;
  EXPECT_EQ(fixed.attach(5), KALP_ST_REFUSED);
  Plain open(true);
  EXPECT_EQ(open.detach(5), KALP_ST_REFUSED);
  EXPECT_EQ(open.attach(5), KALP_ST_OK);
  // Client 5 still holds the object, so a second client is turned away until a detach.
  EXPECT_EQ(open.attach(6), KALP_ST_REFUSED);
  // Any client id detaches.
  EXPECT_EQ(open.detach(99), KALP_ST_OK);
  EXPECT_TRUE(open.isDetached());
}

// The public noOperation() takes the lock, calls the virtual _noOperation() and releases the lock.
// The recorded vector has exactly one true, which shows both that the hook ran once and that the
// lock was held then.
TEST(AudioObjectBase, TheLockedHookRunsTheClassesOwnUnderTheLock) {
  struct Hooked : Plain {
    void _noOperation() override { heldDuringHook.push_back(GraphLock_isHeld(lock())); }
    std::vector<bool> heldDuringHook;
  } object;
  object.noOperation();
  EXPECT_EQ(object.heldDuringHook, std::vector<bool>{true});
  EXPECT_FALSE(GraphLock_isHeld(object.lock()));
  // Without an override the base class's hook runs, and the lock must be free afterwards just the
  // same.
  Plain plain;
  plain.noOperation();
  EXPECT_FALSE(GraphLock_isHeld(plain.lock()));
}

// The output is the count followed by one identifier for each node: 1 + 3 words, or 16 bytes. Room
// for exactly 16 is refused, 17 is enough, and size comes back as the 16 bytes written.
TEST(AudioNodeVector, SelectorVectorNeedsRoomBeyondItsWords) {
  Plain a, b, c;
  // The null pointer ends the list, so the vector holds three nodes.
  OrvakLumoAudioNodeBase* const objects[] = {&a, &b, &c, nullptr};
  const NodeVector vector(objects);
  uint32_t out[5] = {};
  size_t size = 16;
  EXPECT_EQ(vector.toSelector32Vec(out, size), KALP_ST_TOO_LARGE);
  size = 17;
  ASSERT_EQ(vector.toSelector32Vec(out, size), KALP_ST_OK);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(out[0], 3u);
  EXPECT_EQ(out[1], base::FourCc("plan"));
  OrvakLumoAudioNodeBase* found = nullptr;
  EXPECT_EQ(vector.find(base::FourCc("none"), found), KALP_ST_NOT_FOUND);
}

struct Listener : Plain {
  KalpStatus propertyChanged(uint32_t owner, uint32_t id, const void* data, size_t) override {
    // Reads the data as one 32-bit word whatever the size, so this listener suits four-byte value
    // properties only.
    heard.push_back({owner, id, *static_cast<const uint32_t*>(data)});
    return KALP_ST_OK;
  }
  std::vector<std::array<uint32_t, 3>> heard;
};

TEST_F(Graph, PropertyChangesReachTheirListenersOnce) {
  Listener listener;
  all.AddNode(&listener);
  ASSERT_EQ(listener.init(this, loop()), KALP_ST_OK);
  ASSERT_EQ(listener.registerPropertyChangeNotificationFrom(in0.getIdentifier(), 400), KALP_ST_OK);
  ASSERT_EQ(listener.registerPropertyChangeNotificationFrom(in0.getIdentifier(), 400), KALP_ST_OK);
  // No node has this identifier. The registration reports that as a bad argument, where
  // NodeVector::find itself answers not found.
  EXPECT_EQ(listener.registerPropertyChangeNotificationFrom(base::FourCc("none"), 400),
            KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(in0.setProperty32(400, 77), KALP_ST_OK);
  // The same registration was made twice, yet a single change is heard once.
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0], (std::array<uint32_t, 3>{in0.getIdentifier(), 400, 77}));
}

}  // namespace
}  // namespace lumo
