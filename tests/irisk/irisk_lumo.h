// irisk's product image and lumo's on one chip, the device held in a hand as a script says: both
// booted, with a lens module on irisk's board that feels lumo's gravity, and lumo's end of the
// motion link ready to be set up. irisk's end is the host's to give through its own commands.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/motion/lumo_messages.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/status.h"
#include "lumo/abi/torvi.h"
#include "sim/boards/irisk_lumo/irisk_lumo_link.h"
#include "sim/devices/lens/lens_judge.h"
#include "sim/devices/lumo_motion/hand_motion.h"
#include "sim/host/lumo/host_queue.h"
#include "sim/host/lumo/lumo_host.h"
#include "tests/irisk/fixtures.h"

namespace sim {

class IriskAndLumo : public IriskImage {
 protected:
  static constexpr uint32_t kTorviControl = 1;  // its slot on lumo's "misc"

  /// A message as irisk's reader ring holds it: the 40-byte header, then the body.
  struct Received {
    irisk::sLumoMsgHeader header;
    std::vector<uint8_t> body;
  };

  /// Lying still for 3.5 s (lumo's reports begin once its gyro's bias is learnt, some 2 s after
  /// its boot), then as the script goes on; irisk boots as `options` say, on the default board
  /// unless they name one.
  explicit IriskAndLumo(HandScript script = {.rest = 3.5}, const BootOptions& options = {})
      : hand_(std::move(script)) {
    lumo_board_.motion = hand_.Source();
    lumo_host_.Boot();
    host_.Boot(options);
    if (host_.board.lenses.empty()) {
      // A bare lens of a camera module, fitted after the boot, which fits the board file's.
      IriskBoard::Lens lens;
      lens.plant = std::make_unique<LensPlant>(chip_.clock());
      host_.board.lenses.push_back(std::move(lens));
    }
  }

  /// The first lens of the board.
  LensPlant& plant() { return *host_.board.lenses.front().plant; }

  uint32_t Torvi(uint16_t operation, std::vector<uint8_t> input) {
    return lumo_host_.Request(lumo::mailbox::kMisc, kTorviControl, operation, input).status;
  }
  static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * sizeof(uint32_t));
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
  }

  /// lumo's end of the link, and its motion client on at the Torvi interval.
  void SetUpLumo() {
    ASSERT_EQ(lumo_host_.SetUpTorvi(link_.LumoSetup()), lumo::KALP_ST_OK);
    ASSERT_EQ(Torvi(lumo::KALP_OP_SET_PROPERTY, Words({lumo::torvi::kMotionConfig, 0, 1})),
              lumo::KALP_ST_OK);
  }
  /// irisk's end of the link, given by the host's endpoint command; its status.
  uint16_t Wire() {
    const IriskLumoLink::IriskEndpoint e = link_.IriskSetup();
    irisk::sCIspCmdLumoEndpoint command{};
    command.endpoint = e.endpoint;
    command.readRing = e.readerAddress;
    command.readLength = e.readerLength;
    command.writeRing = e.writerAddress;
    command.writeLength = e.writerLength;
    command.notifierRegister = e.doorbellAddress;
    command.notifierValue = e.doorbellValue;
    return host_.commands.Send(irisk::CISP_CMD_CH_MC_LUMO_ISP_ENDPOINT_INFO_SET, command)
        .header.status;
  }
  /// Stops or restarts lumo's reports, as a lumo that falls silent.
  void SetLumoStreaming(bool on) {
    ASSERT_EQ(Torvi(lumo::KALP_OP_SET_PROPERTY, Words({lumo::torvi::kStreaming, 0, on ? 1u : 0u})),
              lumo::KALP_ST_OK);
  }

  /// Runs for `duration` and takes what reached irisk's reader ring, as its reader would: for
  /// tests in which the image does not read the ring itself.
  std::vector<Received> RunAndTake(Time duration) {
    std::vector<Received> messages;
    for (Time run = 0; run < duration; run += 50 * kMillisecond) {
      chip_.RunFor(50 * kMillisecond);
      while (const std::optional<HostQueue::Entry> entry = to_irisk_.Read()) {
        const std::vector<uint8_t>& bytes = entry->payload;
        EXPECT_GE(bytes.size(), sizeof(irisk::sLumoMsgHeader));
        if (bytes.size() < sizeof(irisk::sLumoMsgHeader)) {
          continue;
        }
        Received message;
        std::memcpy(&message.header, bytes.data(), sizeof message.header);
        message.body.assign(bytes.begin() + sizeof message.header, bytes.end());
        messages.push_back(std::move(message));
      }
    }
    return messages;
  }
  /// Puts a message of the test's own into irisk's reader ring beside lumo's and rings irisk, as
  /// a lumo that sends something else would; false when the ring is full.
  bool SendToIrisk(std::span<const uint8_t> message) {
    if (!to_irisk_.Write(0, 0, message)) {
      return false;
    }
    link_.RingIrisk();
    return true;
  }

  /// How far the picture moved from the hand's shake on, until now, with the lens where `log`
  /// has it, for a module of focal length `focal_um` that sits turned half a turn about its
  /// optical axis from the bench's default mounting: in the device's axes the lens moves opposite
  /// to the plant's.
  ImageMotion HalfTurnedImageMotion(std::vector<LensPlant::Sample> log, double focal_um) {
    for (LensPlant::Sample& sample : log) {
      sample.x = -sample.x;
      sample.y = -sample.y;
    }
    return MeasureImageMotion(
        log, [&](Time t) { return hand_.Attitude(ToSeconds(t)); }, Quaternion{}, focal_um,
        FromSeconds(hand_.ShakeStart() + 0.2), chip_.clock().Now());
  }

  const HandMotion hand_;
  LumoBoard lumo_board_{chip_};
  LumoHost lumo_host_{lumo_board_};
  IriskLumoLink link_{host_.board, lumo_board_};
  HostQueue to_irisk_{chip_.host_memory(), link_.to_irisk, IriskLumoLink::kRingBytes};
  HostQueue to_lumo_{chip_.host_memory(), link_.to_lumo, IriskLumoLink::kRingBytes};
};

}  // namespace sim
