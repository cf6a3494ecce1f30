// Suspend, warm resume, cold restart and shutdown.

#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

TEST_F(IriskProbe, EverythingWorksAgainAfterAWarmResume) {
  const auto rings = [&] { return host_.board.mailbox.rings(1); };
  const uint64_t block = Do(Id::kMalloc, {100, 1}).words[0];
  chip_.host_memory().Store<uint32_t>(block, 42);
  Do(Id::kCadence, {0, 3000});

  // The second pass suspends an image that has already resumed once, and the count it expects
  // carries on from the first pass.
  for (const uint64_t hook_calls : {12, 1212}) {
    // Posted without waiting, because the answer is collected only after the resume.
    const uint32_t suspend = Post(Id::kSuspend);
    host_.PowerDown();
    chip_.RunFor(100 * kMillisecond);
    host_.Resume();
    const Command answer = Await(suspend);
    EXPECT_EQ(answer.header.status, irisk_probe::kDone) << "floating-point state was lost";
    EXPECT_EQ(answer.words[0], hook_calls);
    EXPECT_EQ(Log().back(), "------- Resumed -------");

    // The 42 was stored once, before the loop, so it has to outlive both power cycles.
    EXPECT_EQ(Do(Id::kPeek, {block}).words[0], 42u);
    const Time start = chip_.Now();
    // The delay is checked twice: by the image's own measure, and by simulated time, which must
    // advance 28 to 34 ms.
    EXPECT_NEAR(Do(Id::kDelay, {30}).words[0], 30, 1);
    EXPECT_NEAR(chip_.Now() - start, 31 * kMillisecond, 3 * kMillisecond);

    // Two commands posted back to back must raise this count by one in total, not one each.
    const uint64_t before = rings();
    const uint32_t first = Post(Id::kEmpty);
    Await(Post(Id::kEmpty));
    Await(first);
    EXPECT_EQ(rings() - before, 1u);
  }
  EXPECT_FALSE(HasLogged("Restart count : 1"));
}

TEST_F(IriskProbe, ASuspendedImageBootsColdUnlessAskedToResume) {
  Post(Id::kSuspend);
  host_.PowerDown();
  host_.Restart();
  EXPECT_TRUE(HasLogged("Restart count : 1"));
  EXPECT_NEAR(Do(Id::kDelay, {5}).words[0], 5, 1);

  // The cold start has forgotten the context, so now not even a request brings it back.
  host_.board.PowerOff();
  // Set between power-off and start, so the boot finds the resume request waiting.
  host_.board.mailbox.SetScratch(vrm::handshake::kState, 1);
  host_.board.Start();
  channels_.Handshake();
  Do(Id::kEmpty);
  EXPECT_TRUE(HasLogged("Restart count : 2"));
  EXPECT_FALSE(HasLogged("Resumed"));
}

TEST_F(IriskProbe, ShutdownParksTheCoreWithItsTimersOff) {
  Do(Id::kCadence, {0, 500});
  Post(Id::kShutdown);
  channels_.AwaitParked();
  chip_.RunUntilIdle();
  // Sampled once idle; an unchanged count afterwards shows that neither the ring nor a timer ran
  // the core.
  const uint64_t instructions = host_.board.core.instructions();
  host_.board.mailbox.RingTarget(1);
  chip_.RunFor(20 * kMillisecond);
  EXPECT_EQ(host_.board.core.instructions(), instructions);
}

}  // namespace
}  // namespace sim
