// The sensor-update queues: sets move through the nine FIFOs in lockstep, and an insert edits one
// unit of a queued set in place.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "irisk/capture/CImageCaptureMultiQ.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

// Queue puts a set in and HeadTag takes the oldest one out, so a test follows the order of sets by
// their tags and reads the two units it cares about from copies held in the fixture.
class UpdateQueue : public ::testing::Test {
 protected:
  /// Queues a set whose frame record carries `tag`.
  void Queue(uint16_t tag, bool rSync = false) {
    // The array holds only pointers. The fetch fills it with units from the pool, and UpdatePut
    // hands the same units to the FIFOs, so the array itself may go out of scope when Queue
    // returns.
    sUpdateUnit* set[kUpdateUnitKinds];
    queue_.UpdateFetchFromPool(set, rSync);
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    set[UPDATE_UNIT_FRAME_RECORD]->frameRecord.frameNumber = tag;
    queue_.UpdatePut(set);
  }
  // Takes the oldest set, copies its exposure and sync units by value, and only then returns the
  // set. Once UpdateReturn has run, the pointers refer to units that the pool may hand out again,
  // so everything a test wants must be copied before it.
  uint16_t HeadTag() {
    sUpdateUnit* set[kUpdateUnitKinds];
    EXPECT_TRUE(queue_.UpdateGet(set));
    const uint16_t tag = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord.frameNumber;
    last_ = *set[UPDATE_UNIT_EXPOSURE];
    lastSync_ = *set[UPDATE_UNIT_SYNC];
    queue_.UpdateReturn(set);
    return tag;
  }

  vrm::CNativeRig rig_;
  // Nine FIFOs over a pool for 64 sets. The flush test depends on the 64, as it asks for room for
  // 64 sets and then for 65.
  CImageCaptureAEMultiQ queue_{9, 64};
  sUpdateUnit last_{};
  sUpdateUnit lastSync_{};
};

TEST_F(UpdateQueue, AFetchedSetIsEmptyAndOnlyAnRSyncSetCarriesItsSyncUnit) {
  for (const bool rSync : {false, true}) {
    sUpdateUnit* set[kUpdateUnitKinds];
    queue_.UpdateFetchFromPool(set, rSync);
    // Stops short of the sync unit, the one unit whose id depends on `rSync`; it is checked
    // separately below.
    for (unsigned k = 0; k < UPDATE_UNIT_SYNC; ++k) {
      EXPECT_EQ(set[k]->id, kUpdateUnitEmpty);
    }
    EXPECT_EQ(set[UPDATE_UNIT_SYNC]->id, rSync ? UPDATE_UNIT_SYNC : kUpdateUnitEmpty);
    EXPECT_EQ(set[UPDATE_UNIT_SYNC]->sync.applyOnRSync, rSync ? 1 : 0);
    EXPECT_EQ(set[UPDATE_UNIT_SYNC]->sync.repeat, 0);
    queue_.UpdateReturn(set);
  }
}

TEST_F(UpdateQueue, SetsLeaveInOrderAndAFlushGivesEveryUnitBack) {
  sUpdateUnit* set[kUpdateUnitKinds];
  // On an empty queue a peek fails and also clears the pointers, so a caller finds null there and
  // not whatever the array held before.
  EXPECT_FALSE(queue_.UpdatePeek(set));
  EXPECT_EQ(set[0], nullptr);
  EXPECT_FALSE(queue_.UpdateGet(set));
  for (uint16_t tag = 1; tag <= 3; ++tag) {
    Queue(tag);
  }
  EXPECT_EQ(queue_.UpdateQueueSize(), 3);
  // A peek leaves the set queued: tag 1 is seen here and is still the one that HeadTag takes next,
  // which brings the size from 3 to 2.
  EXPECT_TRUE(queue_.UpdatePeek(set));
  EXPECT_EQ(set[UPDATE_UNIT_FRAME_RECORD]->frameRecord.frameNumber, 1);
  EXPECT_EQ(HeadTag(), 1);
  EXPECT_EQ(queue_.UpdateQueueSize(), 2);
  // Two sets are still queued here, so the flush has units to give back and the room check below
  // can fail if it loses some.
  queue_.UpdateFlush();
  EXPECT_EQ(queue_.UpdateQueueSize(), 0);
  // Every unit is back: the whole pool can be queued again.
  EXPECT_TRUE(queue_.HasRoom(64));
  EXPECT_FALSE(queue_.HasRoom(65));
}

// With no FIFO there is none that can be empty, so get and peek succeed without a set, whereas an
// insert has no unit to edit and fails.
TEST(UpdateQueueEmpty, AQueueOfNoFifosGivesAndPeeksTrue) {
  vrm::CNativeRig rig;
  CImageCaptureMultiQ queue(0, 4);
  sUpdateUnit* set[1] = {};
  EXPECT_TRUE(queue.UpdateGet(set));
  EXPECT_TRUE(queue.UpdatePeek(set));
  EXPECT_FALSE(queue.UpdateUnitInsert(nullptr, nullptr, nullptr, 0, UPDATE_UNIT_EXPOSURE));
}

TEST_F(UpdateQueue, AnInsertEditsOnlyTheSetAtItsOffsetAndKeepsTheOrder) {
  for (uint16_t tag = 1; tag <= 3; ++tag) {
    Queue(tag);
  }
  const uint32_t exposure[2] = {1234, 0};
  uint8_t splitPd = 0;
  uint8_t sync = 1;
  uint32_t length = 3000;
  uint32_t second = 0;
  // Outside the queue: nothing changes.
  EXPECT_FALSE(queue_.UpdateUnitInsert((void*)exposure, &splitPd, &sync, 3, UPDATE_UNIT_EXPOSURE));
  EXPECT_FALSE(queue_.UpdateUnitInsert((void*)exposure, &splitPd, &sync, -1, UPDATE_UNIT_EXPOSURE));
  // Offset 1 is the set with tag 2. The nonzero `sync` also fills that set's sync unit, which is
  // checked once the set reaches the head.
  EXPECT_TRUE(queue_.UpdateUnitInsert((void*)exposure, &splitPd, &sync, 1, UPDATE_UNIT_EXPOSURE));
  // A frame length goes to a different unit of the head set, so the exposure and sync units that
  // HeadTag copies for tag 1 must still be empty.
  EXPECT_TRUE(queue_.UpdateUnitInsert(&length, &second, nullptr, 0, UPDATE_UNIT_FRAME_LENGTH));
  EXPECT_EQ(HeadTag(), 1);
  EXPECT_EQ(last_.id, kUpdateUnitEmpty);
  EXPECT_EQ(lastSync_.id, kUpdateUnitEmpty);
  EXPECT_EQ(HeadTag(), 2);
  EXPECT_EQ(last_.id, UPDATE_UNIT_EXPOSURE);
  EXPECT_EQ(last_.exposure.integration, 1234u);
  EXPECT_EQ(lastSync_.id, UPDATE_UNIT_SYNC);
  EXPECT_EQ(lastSync_.sync.applyOnRSync, 1);
  EXPECT_EQ(HeadTag(), 3);
}

TEST_F(UpdateQueue, OverwritingAQueuedExposureIsReportedAndDoneAllTheSame) {
  Queue(1);
  const uint32_t first[2] = {100, 0};
  const uint32_t second[2] = {200, 0};
  uint8_t splitPd = 0;
  uint8_t sync = 0;
  // Discards what has been logged so far, so that the next LogTake holds only the output of the
  // first insert.
  vrm::CNativeRig::LogTake();
  // The exposure unit is still empty at this point, so the first insert replaces nothing and must
  // not be reported.
  ASSERT_TRUE(queue_.UpdateUnitInsert((void*)first, &splitPd, &sync, 0, UPDATE_UNIT_EXPOSURE));
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("Overwrite"), std::string::npos);
  ASSERT_TRUE(queue_.UpdateUnitInsert((void*)second, &splitPd, &sync, 0, UPDATE_UNIT_EXPOSURE));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("UpdateUnitInsert:211:ERROR: Overwrite settings in Q type 1"));
  HeadTag();
  // The later value wins: 200 has replaced 100, although the insert logged an error and still
  // returned true.
  EXPECT_EQ(last_.exposure.integration, 200u);
}

}  // namespace
}  // namespace irisk
