// The Torvi link: rings and doorbells from the host, commands to the camera and its replies.

#include "lumo/abi/torvi.h"

#include <cstring>
#include <string>

#include "lumo/abi/operations.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

/// The instance number of "torvi", the registry's eighth entry.
constexpr uint32_t kTorviInstance = 0x10000007;

using namespace lumo;
using namespace lumo::torvi;

constexpr uint32_t kCameraLine = 21;  // ours
constexpr uint32_t kTorviControl = 1;

struct TorviLink : Lumo {
  void SetUp() override { host.Boot(); }

  LumoHost::Response Control(uint16_t operation, std::span<const uint8_t> input = {}) {
    return host.Request(mailbox::kMisc, kTorviControl, operation, input);
  }
};

TEST_F(TorviLink, ADoorbellOutsideItsPageIsRefused) {
  EXPECT_EQ(host.SetUpCamera(kCameraLine, 0x1000), KALP_ST_BAD_ARGUMENT);
  // Nothing was installed, so the set-up may come again.
  EXPECT_EQ(host.SetUpCamera(kCameraLine), KALP_ST_OK);
}

TEST_F(TorviLink, CommandsReachTheCameraAndItsRepliesComeBack) {
  ASSERT_EQ(host.SetUpCamera(kCameraLine), KALP_ST_OK);
  const std::vector<uint8_t> command = {0, 'g', 'o'};  // link 0, then the command's bytes
  ASSERT_EQ(Control(kSendCommand, command).status, KALP_ST_OK);
  host.RunUntil("the command at the camera", [&] { return !host.camera().records.empty(); });
  EXPECT_GE(host.camera().doorbells, 1u);
  const LumoHost::Record sent = host.camera().records.at(0);
  EXPECT_EQ(sent.header.kind(), RecordKind::kRequest);
  EXPECT_EQ(sent.header.type, kCommandRecord);
  EXPECT_EQ(sent.body, Pack(0u, 'g', 'o'));

  // Nothing to read before the camera answers.
  EXPECT_EQ(Control(kReadStatus, std::vector<uint8_t>{0}).status, KALP_ST_NOT_READY);
  host.CameraSend(RecordKind::kResponse, kCommandRecord | kResponseType, sent.header.tag,
                  Pack(0u, 0u, 'o', 'k'));
  chip.RunFor(5 * kMillisecond);
  const LumoHost::Response status = Control(kReadStatus, std::vector<uint8_t>{0});
  ASSERT_EQ(status.status, KALP_ST_OK);
  ASSERT_EQ(status.data.size(), sizeof(StatusBlock));
  const auto block = base::LoadUnaligned<StatusBlock>(status.data.data());
  EXPECT_EQ(block.newStatus, 1);
  ASSERT_EQ(block.replyLength, 2);
  EXPECT_EQ(std::string(block.reply, block.reply + 2), "ok");
  EXPECT_GE(block.replyReceived, block.commandSent);
  // Once for each reply.
  EXPECT_EQ(Control(kReadStatus, std::vector<uint8_t>{0}).status, KALP_ST_NOT_READY);
  // A failed reply brings no data, and does not show the last one's.
  host.CameraSend(RecordKind::kResponse, kCommandRecord | kResponseType, sent.header.tag,
                  Pack(0u, 1u, 'n', 'o'));
  chip.RunFor(5 * kMillisecond);
  const LumoHost::Response failed = Control(kReadStatus, std::vector<uint8_t>{0});
  ASSERT_EQ(failed.status, KALP_ST_OK);
  ASSERT_EQ(failed.data.size(), sizeof(StatusBlock));
  EXPECT_EQ(base::LoadUnaligned<StatusBlock>(failed.data.data()).replyLength, 0);

  // The latency of each link in its place; only link 0 exists.
  const LumoHost::Response latency = Control(KALP_OP_GET_PROPERTY, Pack(uint32_t{kLatency}));
  ASSERT_EQ(latency.data.size(), 48u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(latency.data.data()), 1u);
  EXPECT_EQ(std::vector<uint8_t>(latency.data.begin() + 12, latency.data.end()),
            std::vector<uint8_t>(36, 0));
  EXPECT_EQ(Control(kSendCommand, std::vector<uint8_t>{2, 1}).status, KALP_ST_BAD_ARGUMENT);
}

TEST_F(TorviLink, AReplyThatRunsPastItsBufferIsDropped) {
  ASSERT_EQ(host.SetUpCamera(kCameraLine), KALP_ST_OK);
  ASSERT_EQ(Control(kSendCommand, std::vector<uint8_t>{0, 'g', 'o'}).status, KALP_ST_OK);
  host.RunUntil("the command at the camera", [&] { return !host.camera().records.empty(); });
  const uint16_t tag = host.camera().records.at(0).header.tag;
  // A reply whose header claims 100 bytes, though its buffer holds 10 of them.
  std::vector<uint8_t> buffer = host.MakeBuffer(
      RecordKind::kResponse, kCommandRecord | kResponseType, tag, Pack(0u, 0u, 'o', 'k'));
  constexpr uint32_t kClaimed = 100;
  std::memcpy(buffer.data() + sizeof(BufferHeader), &kClaimed, sizeof kClaimed);
  host.CameraPost(buffer);
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(Control(kReadStatus, std::vector<uint8_t>{0}).status, KALP_ST_NOT_READY);

  // The same reply whole is read.
  host.CameraSend(RecordKind::kResponse, kCommandRecord | kResponseType, tag,
                  Pack(0u, 0u, 'o', 'k'));
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(Control(kReadStatus, std::vector<uint8_t>{0}).status, KALP_ST_OK);
}

TEST_F(TorviLink, TheCamerasBufferRequestsAreRefusedWithoutMappingWhatTheyName) {
  ASSERT_EQ(host.SetUpCamera(kCameraLine), KALP_ST_OK);
  // A page of the host's with the request in it, and one for the answer, which the camera has no
  // right to name.
  const uint64_t pages = host.AllocatePages(2 * 4096);
  host.memory().Store<uint32_t>(pages, kLatency);
  host.memory().Fill(pages + 4096, 4096, 0xaa);
  struct Case {
    const char* what;
    uint64_t request;
    uint64_t response;
  };
  const Case cases[] = {
      {"pages of the host", pages, pages + 4096},
      {"an address off any page", pages + 3, 0x12345},
  };
  LumoHost::Camera& camera = host.camera();
  uint16_t tag = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera.records.clear();
    const BufferRequest request{.responseAddress = c.response,
                                .requestAddress = c.request,
                                .responseCapacity = 64,
                                .requestLength = sizeof(uint32_t)};
    host.CameraSend(RecordKind::kBufferRequest, KALP_OP_GET_PROPERTY, ++tag, Pack(request));
    host.RunUntil("the answer at the camera", [&] { return !camera.records.empty(); });
    const LumoHost::Record& answer = camera.records.at(0);
    EXPECT_EQ(answer.header.kind(), RecordKind::kResponse);
    EXPECT_EQ(answer.header.tag, tag);
    ASSERT_GE(answer.body.size(), sizeof(uint32_t));
    EXPECT_EQ(base::LoadUnaligned<uint32_t>(answer.body.data()), KALP_ST_UNSUPPORTED);
    EXPECT_EQ(host.memory().Load<uint32_t>(pages + 4096), 0xaaaaaaaau);
  }
  // The hub runs on.
  EXPECT_EQ(host.Request(mailbox::kMisc, 0, 0, std::vector<uint8_t>{7}).data,
            std::vector<uint8_t>{7});
}

TEST_F(TorviLink, NothingGoesOutWhileSuspendedOrStopped) {
  ASSERT_EQ(host.SetUpCamera(kCameraLine), KALP_ST_OK);
  ASSERT_EQ(Control(KALP_OP_SET_PROPERTY, Pack(uint32_t{kStreaming}, 0u, 0u)).status, KALP_ST_OK);
  EXPECT_EQ(Control(kSendCommand, std::vector<uint8_t>{0, 1}).status, KALP_ST_NO_PEER);
  // A second set-up, once the link has attached, is refused.
  EXPECT_EQ(
      Control(KALP_OP_SET_PROPERTY, Pack(uint32_t{kSharedMemory}, SharedMemorySetup{})).status,
      KALP_ST_NOT_READY);
  EXPECT_EQ(
      host.Request(mailbox::kMisc, 0, 39, Pack(kTorviInstance, 1u, uint32_t{kSuspend}, 1u)).status,
      KALP_ST_OK);
  EXPECT_EQ(Control(KALP_OP_SET_PROPERTY, Pack(uint32_t{kStreaming}, 0u, 1u)).status,
            KALP_ST_NOT_READY);
  EXPECT_TRUE(host.camera().records.empty());
}

TEST_F(TorviLink, TheCameraIsRungAsItsRingFillsAndAgainAsItPassesHalfFull) {
  ASSERT_EQ(host.SetUpCamera(kCameraLine), KALP_ST_OK);
  LumoHost::Camera& camera = host.camera();
  // Commands that the camera does not read yet: each record takes 256 bytes of the 16 KB ring.
  uint8_t next = 0;
  const auto send = [&](int count) {
    const unsigned before = camera.doorbells;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> command(1 + 180, next++);
      command[0] = 0;  // link 0
      EXPECT_EQ(Control(kSendCommand, command).status, KALP_ST_OK);
    }
    return camera.doorbells - before;
  };
  struct Step {
    const char* what;
    int commands;
    unsigned doorbells;
  };
  // Half the data area is 8096 bytes: the 32nd record passes it.
  const Step steps[] = {
      {"an empty ring gets records", 10, 1},
      {"more while it is not empty", 21, 0},
      {"past half full", 1, 1},
      {"more above the mark", 10, 0},
  };
  host.SetCameraReading(false);
  for (const Step& step : steps) {
    EXPECT_EQ(send(step.commands), step.doorbells) << step.what;
  }
  host.SetCameraReading(true);
  ASSERT_EQ(camera.records.size(), 42u);
  for (size_t i = 0; i < camera.records.size(); ++i) {
    EXPECT_EQ(camera.records[i].body.back(), static_cast<uint8_t>(i)) << i;
  }
}

}  // namespace
}  // namespace sim
