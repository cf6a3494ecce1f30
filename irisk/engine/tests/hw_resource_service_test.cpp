// The hardware resource service over the real top-level driver and a model of its registers:
// bank and section reservations, the gated domain's power, source-done forwarding, and the pool
// whose element positions serve as identifiers.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/tests/top_level_model.h"
#include "irisk/engine/CIspHwResourceService.h"
#include "irisk/engine/CPoolSecured.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing_model::CTopLevelModel;
using testing_model::kIsp;

// The low word reports a source at its own bit number, so source 3 is bit 3. The high word starts
// at source 22, so source 24 is bit 2 there.
constexpr uint32_t kDoneLowStatus = 0x094;
constexpr uint32_t kDoneHighStatus = 0x098;
constexpr int kDoneLine = 86;
// There is one go word for each source, 4 bytes apart: source 24 has its word at 0x2D4 + 0x60 =
// 0x334.
constexpr uint32_t kSourceGoWord = 0x2D4;

/// Records what the state asks of the power-control service.
class CPowerRecorder final : public CPowerControlService {
 public:
  CPowerRecorder() : CPowerControlService("Power", nullptr) {}
  int PowerControl(_ePowerDomainId domain, bool on) override {
    calls.push_back({domain, on});
    return 1;
  }
  // The answer is 1 even after an off call, so tests read the power state from the service's own
  // record and from the calls, not from here.
  int GetPowerStatus(_ePowerDomainId) override { return 1; }
  int Resume() override { return 1; }

  struct sCall {
    uint32_t domain;
    bool on;
    bool operator==(const sCall&) const = default;
  };
  std::vector<sCall> calls;
};

class HwResourceService : public testing::Test {
 protected:
  HwResourceService() {
    // The bus comes first, so that register accesses made while the driver and the service are
    // constructed reach the model. The destructor goes the other way round and detaches the bus
    // last.
    base::port::AttachBus(&model_);
    driver_ = new CConfigDrvWexa("WexaConfigDrv", nullptr, kIsp);
    service_ = new CIspHwResourceServiceWexa(CIspHwResourceServiceWexa::kName, nullptr, 45, true);
  }
  ~HwResourceService() override {
    // A null service is fine here, which the test that deletes the service itself relies on.
    delete service_;
    delete driver_;
    base::port::AttachBus(nullptr);
  }

  uint64_t User(uint32_t tag, vrm::CInterruptBuffer* buffer = nullptr, vrm::Semaphore signal = 0,
                vrm::Semaphore notification = 0) {
    // The record wants the notification before the signal, while this helper takes the signal
    // first. Both are of the same type, so a swap would compile and raise the wrong one.
    return service_->RegisterOneUser({tag, notification, signal, buffer});
  }
  /// The hardware says that the sources of `bits` are done, as its status register and line do.
  void Done(uint32_t statusOffset, uint32_t bits) {
    // The status must be set before the interrupt, since the handler reads it to learn which
    // sources ended.
    model_.Isp(statusOffset) = bits;
    rig_.Interrupt(kDoneLine);
  }

  vrm::CNativeRig rig_;
  CTopLevelModel model_{{kDoneLowStatus, kDoneHighStatus}};
  CConfigDrvWexa* driver_ = nullptr;
  CIspHwResourceServiceWexa* service_ = nullptr;
};

TEST_F(HwResourceService, JobsOnOneSectionTakeBankZeroThenBankOneThenWaitForARelease) {
  const uint64_t server = User(kUserTagServer);
  const uint8_t sections[] = {24, 25, 26};
  std::array<uint8_t, 3> first{}, second{}, third{};
  // The last two arguments say whether to wait for the resources and whether to mark the user as
  // pending when they are refused. A bank number is written for each section.
  ASSERT_TRUE(service_->AcquireBanks(sections, 3, first.data(), server, false, true));
  ASSERT_TRUE(service_->AcquireBanks(sections, 3, second.data(), server, false, true));
  EXPECT_FALSE(service_->AcquireBanks(sections, 3, third.data(), server, false, true));
  EXPECT_EQ(first, (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(second, (std::array<uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(service_->State().Bank(25, 1).owner, server);

  // The release takes the bank array that the acquire filled. Only the first job's banks come
  // free, so the third attempt gets bank 0 while the second job still holds bank 1.
  service_->ReleaseBanks(sections, 3, first.data(), server);
  ASSERT_TRUE(service_->AcquireBanks(sections, 3, third.data(), server, false, true));
  EXPECT_EQ(third, (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(HwResourceService, ABankMustBeFreeInEverySectionOfTheRequest) {
  const uint64_t server = User(kUserTagServer);
  const uint8_t one[] = {5};
  const uint8_t both[] = {5, 6};
  const uint8_t other[] = {6};
  uint8_t banks[2] = {};
  ASSERT_TRUE(service_->AcquireBanks(one, 1, banks, server, false, false));  // bank 0 of 5
  // Section 5 has only bank 1 left and section 6 has both. The request needs the same bank in
  // both, so it gets 1 and 1, and bank 0 of section 6 stays free.
  ASSERT_TRUE(service_->AcquireBanks(both, 2, banks, server, false, false));
  EXPECT_EQ(banks[0], 1);
  EXPECT_EQ(banks[1], 1);
  EXPECT_EQ(service_->State().Bank(6, 0).state, CIspHWState::kFree);

  ASSERT_TRUE(service_->AcquireBanks(other, 1, banks, server, false, false));  // bank 0 of 6
  // Both banks of section 5 are now taken, and so are both of section 6.
  EXPECT_FALSE(service_->AcquireBanks(both, 2, banks, server, false, false));
  EXPECT_TRUE(service_->AcquireBanks(both, 0, banks, server, false, false));  // nothing asked
}

TEST_F(HwResourceService, ASectionRunsOneJobAtATimeAndPowersNothingOn) {
  CPowerRecorder power;
  const uint64_t loop = User(kUserTagExecutionLoop);
  uint32_t count = 0;
  // The domain is switched off first, because only then can a missing power-on call be seen.
  // Clearing the record drops the off call itself.
  ASSERT_NE(service_->PowerOffOneDomain(1, count), nullptr);
  power.calls.clear();
  const uint8_t sections[] = {30, 31};
  // Sections 30 and 31 belong to the domain that is now off, and the reservation still succeeds.
  // It is a bank reservation, not this one, that brings the power back.
  ASSERT_TRUE(service_->AcquireSections(sections, 2, loop, false, false));
  // The request for section 31 alone fails, since the pair above holds it. Once both are released
  // it succeeds.
  EXPECT_FALSE(service_->AcquireSections(sections + 1, 1, loop, false, false));
  EXPECT_TRUE(power.calls.empty());
  EXPECT_EQ(service_->State().Section(31).owner, loop);
  service_->ReleaseSections(sections, 2, loop);
  EXPECT_EQ(service_->State().Section(31).owner, kUserTagFree);
  EXPECT_TRUE(service_->AcquireSections(sections + 1, 1, loop, false, false));
}

TEST_F(HwResourceService, TheGatedDomainGoesOffOnlyWhenIdleAndComesBackWithABank) {
  CPowerRecorder power;
  const uint64_t server = User(kUserTagServer);
  const uint64_t loop = User(kUserTagExecutionLoop);
  const uint8_t running[] = {53};
  ASSERT_TRUE(service_->AcquireSections(running, 1, loop, false, false));
  // 99 is a value the call would not write here, so a count set to 0 can be told from one left
  // untouched.
  uint32_t count = 99;
  EXPECT_EQ(service_->PowerOffOneDomain(1, count), nullptr);
  EXPECT_EQ(count, 0u);
  service_->ReleaseSections(running, 1, loop);

  count = 99;
  EXPECT_EQ(service_->PowerOffOneDomain(2, count), nullptr);
  EXPECT_EQ(count, 99u);  // another domain: not handled, count untouched
  const uint32_t* list = service_->PowerOffOneDomain(1, count);
  ASSERT_NE(list, nullptr);
  // The comparison also fixes the order, in which 33 stands before 31 and 39 to 42 come last.
  // Section 38 is not in the list and stays powered.
  const std::vector<uint32_t> expected = {24, 25, 26, 27, 28, 29, 30, 33, 31, 32, 34, 35,
                                          36, 37, 43, 53, 54, 55, 56, 39, 40, 41, 42};
  EXPECT_EQ(std::vector<uint32_t>(list, list + count), expected);
  EXPECT_EQ(power.calls, (std::vector<CPowerRecorder::sCall>{{7, false}}));
  // A domain that is already off gives null and a count of 0, the same answer as a busy one, and
  // makes no second power call.
  EXPECT_EQ(service_->PowerOffOneDomain(1, count), nullptr);
  EXPECT_EQ(count, 0u);
  for (uint32_t section : expected) {
    EXPECT_EQ(service_->State().Power(section).state, CIspHWState::kPoweredOff);
  }
  EXPECT_EQ(service_->State().Power(38).state, CIspHWState::kPowered);

  // One bank in one section powers the whole domain, so all the sections in the list change state
  // together.
  const uint8_t one[] = {30};
  uint8_t bank = 9;
  ASSERT_TRUE(service_->AcquireBanks(one, 1, &bank, server, false, false));
  EXPECT_EQ(power.calls.back(), (CPowerRecorder::sCall{7, true}));
  for (uint32_t section : expected) {
    EXPECT_EQ(service_->State().Power(section).state, CIspHWState::kPowered);
  }
  EXPECT_EQ(service_->PowerOffOneDomain(1, count), nullptr);  // a bank is held in 30
}

// Section 43 is one of the domain's: a face-detection job powers it on like any other.
TEST_F(HwResourceService, ABankInSectionFortyThreePowersTheDomainOn) {
  CPowerRecorder power;
  const uint64_t server = User(kUserTagServer);
  uint32_t count = 0;
  // The domain has to be off beforehand; otherwise the reservation below would have no reason to
  // make a power call.
  ASSERT_NE(service_->PowerOffOneDomain(1, count), nullptr);
  const uint8_t section[] = {43};
  uint8_t bank = 9;
  ASSERT_TRUE(service_->AcquireBanks(section, 1, &bank, server, false, false));
  EXPECT_EQ(power.calls.back(), (CPowerRecorder::sCall{7, true}));
  EXPECT_EQ(service_->State().Power(43).state, CIspHWState::kPowered);
  EXPECT_EQ(service_->State().Power(24).state, CIspHWState::kPowered);
}

TEST_F(HwResourceService, SourceDoneReachesTheSourcesOwnerOneBitARecord) {
  vrm::CInterruptBuffer records("LoopBuffer", nullptr, 100);
  const vrm::Semaphore signal = vrm::SignalAcquire();
  const uint64_t loop = User(kUserTagExecutionLoop, &records, signal);
  // Source 22 is only configured and never started by this test. The configuration alone makes the
  // loop its owner, which is why its done record arrives below.
  service_->DataDestinationConfig(loop, eDataSource{22}, kDataDestinationNone, kRegisterBank0);
  service_->SourceGo(loop, eDataSource{24}, kRegisterBank1);
  EXPECT_EQ(model_.Isp(kSourceGoWord + 4 * 24) & 1, 1u);  // the go bit
  service_->SourceGo(loop, eDataSource{3}, kRegisterBank0);
  EXPECT_EQ(service_->SourceOwner(eDataSource{24}), loop);

  // Two bits in one status word become two records, lowest bit first: 0x1 for source 22, then 0x4
  // for source 24, both with interrupt 68.
  Done(kDoneHighStatus, 0x5);  // sources 22 and 24
  EXPECT_TRUE(vrm::os::SemaphoreWait(signal, 0));
  vrm::sInterruptBufferNode node{};
  ASSERT_TRUE(records.Read(&node));
  EXPECT_EQ(node.interrupt, 68u);
  EXPECT_EQ(node.status, 0x1u);
  ASSERT_TRUE(records.Read(&node));
  EXPECT_EQ(node.status, 0x4u);
  EXPECT_FALSE(records.Read(&node));
  // Telling the owner also ends the ownership, so a source has to be configured or started again
  // before its next end is reported to anyone.
  EXPECT_EQ(service_->SourceOwner(eDataSource{22}), CIspHwResourceServiceWexa::kNoUser);
  EXPECT_EQ(service_->SourceOwner(eDataSource{24}), CIspHwResourceServiceWexa::kNoUser);

  // A second end of a source whose owner has been told reaches nobody.
  Done(kDoneHighStatus, 0x1);
  EXPECT_FALSE(records.Read(&node));

  Done(kDoneLowStatus, 1u << 3);
  ASSERT_TRUE(records.Read(&node));
  EXPECT_EQ(node.interrupt, 67u);
  EXPECT_EQ(node.status, 1u << 3);
  // The last Done raised the signal and nobody waited for it, so it is cleared before it goes back
  // to the pool.
  vrm::os::SemaphoreClear(signal);
  // The service outlives this test body, while the record buffer is a local here. The user must be
  // gone before the buffer is.
  service_->UnRegisterOneUser(loop);
  vrm::SignalReturn(signal);
}

TEST_F(HwResourceService, TheSourceDoneLineIsUnmaskedWhileTheServiceLivesAndItsHandlersGoWithIt) {
  EXPECT_TRUE(rig_.IsUnmasked(kDoneLine));
  delete service_;
  // Keeps the fixture's destructor from deleting the same object twice.
  service_ = nullptr;
  EXPECT_FALSE(rig_.IsUnmasked(kDoneLine));
  Done(kDoneHighStatus, 0x1);  // reaches no handler of the service that is gone
  // The last argument is now false, which leaves the state with one bank; with true, as in the
  // fixture, there are banks 0 and 1.
  service_ = new CIspHwResourceServiceWexa(CIspHwResourceServiceWexa::kName, nullptr, 45, false);
  EXPECT_EQ(service_->State().BankCount(), 1u);
  EXPECT_STREQ(service_->State().Name(), "WexaHemrik");
}

TEST_F(HwResourceService, AFullUserBufferDropsTheRecordButStillRaisesTheSignal) {
  vrm::CInterruptBuffer records("Small", nullptr, 1);
  const vrm::Semaphore signal = vrm::SignalAcquire();
  const uint64_t loop = User(kUserTagExecutionLoop, &records, signal);
  service_->SourceGo(loop, eDataSource{0}, kRegisterBank0);
  service_->SourceGo(loop, eDataSource{1}, kRegisterBank0);
  // Sources 0 and 1 end together and need two records, but the buffer has room for one. The signal
  // is raised all the same, so the reader wakes and can see the overflow.
  Done(kDoneLowStatus, 0x3);
  EXPECT_TRUE(records.Overflowed());
  EXPECT_TRUE(vrm::os::SemaphoreWait(signal, 0));
  service_->UnRegisterOneUser(loop);
  vrm::SignalReturn(signal);
}

TEST_F(HwResourceService, SixteenUsersAtMostAndAnUnknownUserChangesNothing) {
  std::vector<uint64_t> users;
  for (uint32_t n = 0; n < kResourceUserCount; ++n) {
    users.push_back(User(0x1000 + n));
    // A user's handle is below the user count, which is what makes 16 an unknown user below and
    // lets a freed handle be given out again.
    ASSERT_LT(users.back(), kResourceUserCount);
  }
  EXPECT_EQ(User(0x2000), CIspHwResourceServiceWexa::kNoUser);
  service_->UnRegisterOneUser(users[4]);
  EXPECT_EQ(User(0x2000), users[4]);

  const uint8_t section[] = {9};
  uint8_t bank = 0;
  EXPECT_FALSE(service_->AcquireBanks(section, 1, &bank, 16, false, true));
  service_->UnRegisterOneUser(users[7]);
  // Unlike 16, this handle is in range but no longer registered. The request fails in the same
  // way, and the source start below leaves source 5 without an owner.
  EXPECT_FALSE(service_->AcquireSections(section, 1, users[7], false, true));
  service_->SourceGo(users[7], eDataSource{5}, kRegisterBank0);
  EXPECT_EQ(service_->SourceOwner(eDataSource{5}), CIspHwResourceServiceWexa::kNoUser);
  EXPECT_EQ(service_->State().Section(9).state, CIspHWState::kFree);
}

TEST_F(HwResourceService, APendingUserIsNotifiedWhenResourcesFreeUp) {
  const vrm::Semaphore notification = vrm::SignalAcquire();
  const uint64_t server = User(kUserTagServer, nullptr, 0, notification);
  const uint64_t other = User(0x4F544852);
  const uint8_t section[] = {12};
  uint8_t bank = 0;
  ASSERT_TRUE(service_->AcquireSections(section, 1, other, false, false));
  // The refusal with the last argument true marks the server as pending. Nothing is raised yet;
  // that waits for a release, even one made by another user.
  EXPECT_FALSE(service_->AcquireSections(section, 1, server, false, true));
  EXPECT_FALSE(vrm::os::SemaphoreWait(notification, 0));
  service_->ReleaseSections(section, 1, other);
  EXPECT_TRUE(vrm::os::SemaphoreWait(notification, 0));
  // Told once: the flag is cleared with the notification.
  service_->ReleaseBanks(section, 0, &bank, other);
  EXPECT_FALSE(vrm::os::SemaphoreWait(notification, 0));
  vrm::SignalReturn(notification);
}

// Shared between the test and the task it spawns. It lives on the test's stack, so the test must
// not return before the task has died.
struct sWaiter {
  CIspHwResourceServiceWexa* service;
  uint64_t user;
  bool acquired = false;
  bool done = false;
};

TEST_F(HwResourceService, AWaitingReservationSucceedsAfterTheReleaseThatFreesIt) {
  const uint64_t holder = User(0x484F4C44);
  sWaiter waiter{service_, User(0x57414954)};
  const uint8_t section[] = {14};
  ASSERT_TRUE(service_->AcquireSections(section, 1, holder, false, false));
  // The lambda captures nothing, so that it can serve as a plain task entry; what it needs comes
  // through the argument.
  const auto entry = [](void* argument) {
    auto* self = static_cast<sWaiter*>(argument);
    const uint8_t wanted[] = {14};
    self->acquired = self->service->AcquireSections(wanted, 1, self->user, true, false);
    self->done = true;
  };
  const vrm::Task task = vrm::CTaskPool::instance->Spawn("WAITER", 20, 4096, entry, &waiter);
  // Gives the waiter time to run and block on section 14, which the holder still has.
  vrm::os::TaskDelay(10);
  EXPECT_FALSE(waiter.done);
  // Another task of the same user is refused at once while the first waits.
  EXPECT_FALSE(service_->AcquireSections(section, 1, waiter.user, true, false));
  service_->ReleaseSections(section, 1, holder);
  // Waiting for the task's end comes before the result is read, as the release only allows the
  // waiter to go on and does not mean that it has.
  vrm::CTaskPool::instance->WaitTillDie(task);
  EXPECT_TRUE(waiter.acquired);
  EXPECT_EQ(service_->State().Section(14).owner, waiter.user);
}

TEST_F(HwResourceService, AWaitThatNoReleaseEndsGivesUpAfterItsLimit) {
  const uint64_t holder = User(0x484F4C44);
  sWaiter waiter{service_, User(0x57414954)};
  const uint8_t section[] = {14};
  ASSERT_TRUE(service_->AcquireSections(section, 1, holder, false, false));
  // Empties the log, so that the text found below comes from this attempt.
  vrm::CNativeRig::LogTake();
  // This runs on the test's own task, and no other task could release the section. The call
  // returns only because the wait has a limit.
  EXPECT_FALSE(service_->AcquireSections(section, 1, waiter.user, true, false));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("in vain"), std::string::npos);
  // The user no longer counts as waiting, so its next attempt is made.
  service_->ReleaseSections(section, 1, holder);
  EXPECT_TRUE(service_->AcquireSections(section, 1, waiter.user, true, false));
}

TEST(PoolSecured, ElementsLieAtTheStrideAndTheirPositionIsTheirIndex) {
  vrm::CNativeRig rig;
  CPoolSecured pool(20, 24, 1);
  EXPECT_EQ(pool.Stride(), 24u);
  std::vector<void*> taken;
  for (uint32_t n = 0; n < 20; ++n) {
    taken.push_back(pool.Get());
    ASSERT_NE(taken.back(), nullptr);
    // The index follows from the element's address, so it holds only while elements are handed out
    // at exact multiples of the stride.
    EXPECT_EQ(pool.IndexOf(taken.back()), n);
  }
  EXPECT_EQ(pool.Get(), nullptr);
  EXPECT_EQ(pool.Balance(), -20);
  // The first and last elements are 19 strides apart, 456 bytes, so nothing lies between
  // neighbours.
  EXPECT_EQ(static_cast<uint8_t*>(taken[19]) - static_cast<uint8_t*>(taken[0]), 19 * 24);
  int outsider = 0;
  EXPECT_EQ(pool.Return(&outsider), -1);
  // The address lies inside the pool but not at the start of an element, so it is refused like one
  // from outside. Neither refusal changes the balance, which moves from -20 to -19 with the valid
  // return only.
  EXPECT_EQ(pool.Return(static_cast<uint8_t*>(taken[3]) + 1), -1);
  EXPECT_EQ(pool.Return(taken[3]), 0);
  EXPECT_EQ(pool.Balance(), -19);
  EXPECT_EQ(pool.Get(), taken[3]);

  CPoolSecured aligned(3, 20, 64);
  // A size of 20 is rounded up to the alignment of 64, which keeps each later element aligned as
  // well as the first.
  EXPECT_EQ(aligned.Stride(), 64u);
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.ElementAt(n)) % 64, 0u);
  }
}

}  // namespace
}  // namespace irisk
