// irisk and lumo, both real images on one chip, with the device held in a hand: lumo lies still
// while it learns its gyro's bias, is tilted by 20 degrees and held. lumo's fused reports reach
// irisk's end of the motion link, its doorbell latched on irisk's line 103 until irisk
// acknowledges it, and decode into motion records whose gravity is the specific force that the
// camera's lens feels; irisk's doorbell reaches lumo the other way.

#include <cmath>
#include <numbers>

#include "irisk/motion/lumo_motion_sample.h"
#include "lumo/abi/record.h"
#include "tests/irisk/irisk_lumo.h"

namespace sim {
namespace {

constexpr double kTilt = 20;  // degrees about the body's x
constexpr double kDegree = std::numbers::pi / 180;

class IriskAndLumoTilted : public IriskAndLumo {
 protected:
  IriskAndLumoTilted()
      : IriskAndLumo({.rest = 3.5, .tilt_degrees = {kTilt, 0, 0}, .turn = 0.5, .hold = 2}) {}
};

TEST_F(IriskAndLumoTilted, FusedReportsReachIriskAndDecodeToTheGravityTheLensFeels) {
  SetUpLumo();
  const std::vector<Received> messages = RunAndTake(FromSeconds(hand_.Duration()));
  EXPECT_TRUE(host_.board.interrupts.lines[irisk::board::kLumoInterrupt].IsRaised());
  // lumo formatted the ring as irisk's reader expects it: the current format in the upper half of
  // the header's second word.
  EXPECT_EQ(chip_.host_memory().Load<uint32_t>(link_.to_irisk + 4) >> 16, irisk::kLumoRingFormat);

  irisk::CLumoSampleDecoder decoder;
  size_t flat = 0;
  size_t tilted = 0;
  std::optional<uint16_t> last_sequence;
  for (const Received& message : messages) {
    ASSERT_EQ(message.header.version, 2);
    ASSERT_EQ(message.header.msgType, irisk::kLumoMotionSample);
    ASSERT_EQ(message.header.payloadLength, message.body.size());
    if (last_sequence) {
      EXPECT_EQ(message.header.sequence, static_cast<uint16_t>(*last_sequence + 1));
    }
    last_sequence = message.header.sequence;
    irisk::sMotionDataMeta record{};
    ASSERT_TRUE(decoder.Decode(message.body.data(), message.body.size(), 0, &record));
    const double t = static_cast<double>(record.lumoTime) / 1e6;
    // Gravity once the first accelerometer reading has come, away from the turn.
    const bool still_flat = t > 0.5 && t < hand_.TurnStart() - 0.05;
    const bool held = t > hand_.HoldStart() + 0.1 && t < hand_.Duration() - 0.05;
    if (!still_flat && !held) {
      continue;
    }
    const Motion truth = hand_.At(t);
    const float gravity[3] = {record.gravity.x, record.gravity.y, record.gravity.z};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(gravity[i], truth.force[i] / kStandardGravity, 0.01)
          << "axis " << i << " at " << t << " s";
    }
    ++(still_flat ? flat : tilted);
  }
  ASSERT_FALSE(messages.empty());
  // One report each Torvi interval of 5 ms, from the first on.
  irisk::sMotionDataMeta first{};
  irisk::CLumoSampleDecoder().Decode(messages.front().body.data(), messages.front().body.size(), 0,
                                     &first);
  const double reporting =
      ToSeconds(chip_.clock().Now()) - static_cast<double>(first.lumoTime) / 1e6;
  EXPECT_NEAR(static_cast<double>(messages.size()), reporting / 0.005, reporting / 0.005 * 0.02);
  EXPECT_GT(flat, 100u);
  EXPECT_GT(tilted, 250u);

  // The lens module feels the same gravity: tilted about x, its y axis sags toward the ground and
  // the focus axis leans off the vertical.
  EXPECT_NEAR(plant().y.StaticPosition(), -std::sin(kTilt * kDegree) * plant().y.SagUm(), 1e-6);
  EXPECT_NEAR(plant().focus.StaticPosition(),
              (1 - std::cos(kTilt * kDegree)) * plant().focus.SagUm(), 1e-6);
  EXPECT_NEAR(plant().x.StaticPosition(), 0, 1e-9);
}

TEST_F(IriskAndLumo, EachDoorbellHoldsItsLineUntilIriskAcknowledgesIt) {
  SetUpLumo();
  chip_.RunUntil(
      "lumo's first report", [&] { return link_.rings_of_irisk > 0; }, 5 * kSecond);
  EventController& interrupts = host_.board.interrupts;
  Signal& line = interrupts.lines[irisk::board::kLumoInterrupt];
  ASSERT_TRUE(line.IsRaised());
  // The neural engine's bit leaves lumo's doorbell latched; lumo's own lowers it.
  host_.board.core.bus.Write(irisk::board::kNeuralEngineStatusRegister, 4,
                             irisk::board::kNeuralEngineStatusValue);
  EXPECT_TRUE(line.IsRaised());
  EXPECT_EQ(host_.board.core.bus.Read(irisk::board::kNeuralEngineStatusRegister, 4),
            irisk::board::kLumoStatusValue);
  host_.board.core.bus.Write(irisk::board::kNeuralEngineStatusRegister, 4,
                             irisk::board::kLumoStatusValue);
  EXPECT_FALSE(line.IsRaised());
  // Once irisk has read the ring, the next report rings again.
  const unsigned rings = link_.rings_of_irisk;
  EXPECT_FALSE(RunAndTake(50 * kMillisecond).empty());
  chip_.RunFor(20 * kMillisecond);
  EXPECT_GT(link_.rings_of_irisk, rings);
  EXPECT_TRUE(line.IsRaised());

  // A lumo that falls silent rings no more; a message that a test puts in its place does.
  SetLumoStreaming(false);
  RunAndTake(20 * kMillisecond);
  host_.board.core.bus.Write(irisk::board::kNeuralEngineStatusRegister, 4,
                             irisk::board::kLumoStatusValue);
  EXPECT_TRUE(RunAndTake(100 * kMillisecond).empty());
  EXPECT_FALSE(line.IsRaised());
  const std::vector<uint8_t> stranger(40, 0xA5);
  ASSERT_TRUE(SendToIrisk(stranger));
  EXPECT_TRUE(line.IsRaised());
  const std::vector<Received> taken = RunAndTake(10 * kMillisecond);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].header.msgType, 0xA5A5);
  EXPECT_TRUE(taken[0].body.empty());
}

TEST_F(IriskAndLumo, APingFromLumoReachesIriskAndIrisksAnswerReachesLumo) {
  SetUpLumo();
  // lumo's command to the camera: link 0, then its bytes.
  ASSERT_EQ(Torvi(lumo::torvi::kSendCommand, {0, 'p', 'i', 'n', 'g'}), lumo::KALP_ST_OK);
  std::optional<Received> ping;
  for (int tries = 0; tries < 10 && !ping; ++tries) {
    for (Received& message : RunAndTake(10 * kMillisecond)) {
      if (message.header.msgType == 0) {
        ping = std::move(message);
      }
    }
  }
  ASSERT_TRUE(ping.has_value());
  EXPECT_EQ(ping->header.version, 2);
  EXPECT_EQ(ping->header.msgClass >> 4, static_cast<unsigned>(lumo::RecordKind::kRequest));
  ASSERT_GE(ping->body.size(), 8u);
  EXPECT_EQ(std::string(ping->body.end() - 4, ping->body.end()), "ping");

  // irisk's answer on its writer ring, rung through its peer window as its ring does.
  const std::vector<uint8_t> answer = lumo_host_.MakeBuffer(
      lumo::RecordKind::kResponse, lumo::torvi::kCommandRecord | lumo::kResponseType,
      ping->header.sequence, std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 'o', 'k'});
  ASSERT_TRUE(to_lumo_.Write(0, 0, answer));
  const unsigned rings = link_.rings_of_lumo;
  host_.board.core.bus.Write(IriskLumoLink::kLumoDoorbell | IriskLumoLink::kPeerBits, 4,
                             IriskLumoLink::kDoorbellValue);
  EXPECT_EQ(link_.rings_of_lumo, rings + 1);
  chip_.RunFor(5 * kMillisecond);
  const LumoHost::Response status = lumo_host_.Request(
      lumo::mailbox::kMisc, kTorviControl, lumo::torvi::kReadStatus, std::vector<uint8_t>{0});
  ASSERT_EQ(status.status, lumo::KALP_ST_OK);
  ASSERT_EQ(status.data.size(), sizeof(lumo::torvi::StatusBlock));
  const auto block = base::LoadUnaligned<lumo::torvi::StatusBlock>(status.data.data());
  EXPECT_EQ(block.newStatus, 1);
  EXPECT_EQ(std::string(block.reply, block.reply + 2), "ok");
}

// Board 172's camera modules: a three-axis actuator chip's lens and a focus chip's.
class IriskAndLumoOnASixCameraBoard : public IriskAndLumo {
 protected:
  IriskAndLumoOnASixCameraBoard()
      : IriskAndLumo({.rest = 0.5, .tilt_degrees = {0, kTilt, 0}, .turn = 0.5, .hold = 1},
                     {.platform_id = 172}) {}
};

TEST_F(IriskAndLumoOnASixCameraBoard, EveryLensOfTheBoardFeelsTheTilt) {
  ASSERT_EQ(host_.board.lenses.size(), 2u);
  ASSERT_NE(host_.board.lenses[0].stabiliser, nullptr);
  chip_.RunFor(FromSeconds(hand_.Duration()));  // past the end, the pose holds
  for (const IriskBoard::Lens& lens : host_.board.lenses) {
    // Turned by 20 degrees about y, gravity pulls each lens toward its +x by sin(tilt) of the
    // axis's sag; y lies across it.
    EXPECT_NEAR(lens.plant->x.StaticPosition(), std::sin(kTilt * kDegree) * lens.plant->x.SagUm(),
                1e-6);
    EXPECT_NEAR(lens.plant->y.StaticPosition(), 0, 1e-9);
  }
}

}  // namespace
}  // namespace sim
