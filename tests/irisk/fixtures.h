#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "base/fourcc.h"
#include "irisk/abi/commands.h"
#include "irisk/abi/global_commands.h"
#include "sim/boards/irisk/board_file.h"
#include "sim/core/random.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/images/irisk_probe/abi/commands.h"
#include "vrm/abi/shared_memory.h"

namespace sim {

using irisk_probe::Id;

/// The oldest frame that came back, taken off the list, each of its buffers lent again at once
/// as a host that keeps the stream going does. The list must not be empty.
inline IriskStreams::Frame FrameTakeAndRelend(IriskStreams& streams) {
  IriskStreams::Frame frame = std::move(streams.frames().front());
  streams.frames().pop_front();
  for (const IriskStreams::Returned& buffer : frame.buffers) {
    streams.Relend(buffer);
  }
  return frame;
}

/// Takes what comes back until `count` previews have, each within two seconds of the one before,
/// and hands `each` every buffer of every frame, then lends it again as a host that keeps the
/// stream going does; false (and a failure) when a preview does not come.
inline bool StreamPreviews(
    IriskStreams& streams, Chip& chip, int count,
    const std::function<void(const IriskStreams::Frame&, const IriskStreams::Returned&)>& each) {
  for (int n = 0; n < count; ++n) {
    const Time deadline = chip.Now() + 2 * kSecond;
    bool preview = false;
    while (!preview) {
      if (!streams.AwaitFrames(1, deadline - std::min(deadline, chip.Now()))) {
        ADD_FAILURE() << "preview " << n << " did not come";
        return false;
      }
      const IriskStreams::Frame frame = std::move(streams.frames().front());
      streams.frames().pop_front();
      for (const IriskStreams::Returned& buffer : frame.buffers) {
        preview = preview || IriskStreams::KindOf(buffer.pool) == IriskStreams::kPreviewKind;
        each(frame, buffer);
        streams.Relend(buffer);
      }
    }
  }
  return true;
}

/// The size of the buffers of a channel's host-metadata pool, as the channel lists its pools; 0
/// when it lists none. `status` takes the list's answer.
inline uint32_t MetadataPoolBytes(IriskStreams& streams, uint32_t channel, uint16_t* status) {
  uint32_t bytes = 0;
  for (const auto& pool : streams.Pools(channel, status)) {
    if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
      bytes = pool.size;
    }
  }
  return bytes;
}

/// Lays out a channel's host-metadata pool with buffers of `meta_bytes`, configures its preview
/// (back-end output 0) as NV12 of `width` x `height`, lends `count` buffers to each and waits
/// until the channel has taken them; false when a configuration is refused.
inline bool PreviewStreamPrepare(IriskStreams& streams, uint32_t channel, uint32_t meta_bytes,
                                 uint32_t width, uint32_t height, uint32_t count) {
  return streams.PreparePreview(channel, meta_bytes, width, height, count) ==
         irisk::kCIspCmdStatusDone;
}

/// A copy of the boards' folder, their memories with it, in the test's temporary folder under
/// `name`, for a test to change before the host boots from it.
inline std::filesystem::path BoardsCopy(const std::string& name) {
  const std::filesystem::path boards = std::filesystem::path(::testing::TempDir()) / name;
  std::filesystem::remove_all(boards);
  std::filesystem::copy(DefaultBoardDirectory(), boards, std::filesystem::copy_options::recursive);
  return boards;
}

/// A tag word as the firmware sends it: four characters, or five bits a character with the cache
/// mode beside them when the packed bit is set ('0' is 0, letters count from 1).
inline std::string SharedTagText(uint32_t word) {
  if (!vrm::shared_tag::kPacked.Get(word)) {
    return base::FourCcText(word).text;
  }
  const uint32_t characters = vrm::shared_tag::kCharacters.Get(word);
  std::string text;
  for (int i = 3; i >= 0; --i) {
    const uint32_t code = characters >> (i * vrm::shared_tag::kBitsPerCharacter) & 31;
    text += code == 0 ? '0' : static_cast<char>('A' + code - 1);
  }
  return text;
}

class IriskImage : public testing::Test {
 protected:
  explicit IriskImage(std::string image = "irisk") : host_(chip_, std::move(image)) {}

  const std::vector<std::string>& Log() const { return host_.board.core.log(); }
  bool HasLogged(std::string_view text) const { return host_.board.core.HasLogged(text); }

  std::vector<uint8_t> RandomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    std::ranges::generate(bytes, [this] { return random_.Next(); });
    return bytes;
  }
  static std::vector<uint8_t> Inverted(std::vector<uint8_t> bytes) {
    std::ranges::transform(bytes, bytes.begin(), std::bit_not<uint8_t>());
    return bytes;
  }
  /// CISP_CMD_START or CISP_CMD_STOP of the streams in the mask (mode 1: the streams named).
  uint16_t StreamsStartStop(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart command{};
    command.word = streams << 4 | 1;
    return host_.commands.Send(id, command).header.status;
  }
  /// CISP_CMD_CH_PROPERTY_WRITE of `value` to the channel's `property`.
  uint16_t ChannelPropertyWrite(uint32_t channel, uint32_t property, uint32_t value) {
    const uint32_t words[] = {property, value};
    std::vector<uint8_t> payload(sizeof words);
    std::memcpy(payload.data(), words, sizeof words);
    return host_.commands.SendChannel(irisk::CISP_CMD_CH_PROPERTY_WRITE, channel, payload).status;
  }
  /// A channel command whose payload is one word.
  uint16_t ChannelCommand(uint16_t id, uint32_t channel, uint32_t word = 0,
                          Time timeout = Chip::kDefaultTimeout) {
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.SendChannel(id, channel, payload, 64, timeout).status;
  }
  std::vector<uint8_t> BytesAt(uint64_t address, size_t count) {
    const std::span<uint8_t> bytes = chip_.host_memory().Bytes(address, count);
    return {bytes.begin(), bytes.end()};
  }

  Chip chip_;
  IriskHost host_;
  ChannelHost& channels_ = host_.channels;
  Random random_;
};

/// The probe image, booted, with page wiring on.
class IriskProbe : public IriskImage {
 protected:
  using Command = irisk_probe::Command;

  IriskProbe() : IriskImage("irisk_probe") { host_.Boot(); }

  static Command Make(Id id, std::initializer_list<uint64_t> words = {}) {
    Command command{.header = {.id = id}};
    std::ranges::copy(words, command.words);
    return command;
  }
  bool Succeeds(Id id, std::initializer_list<uint64_t> words = {}) {
    return channels_.Command(Make(id, words)).header.status == irisk_probe::kDone;
  }
  /// A command that must succeed.
  Command Do(Id id, std::initializer_list<uint64_t> words = {}) {
    const Command answer = channels_.Command(Make(id, words));
    EXPECT_EQ(answer.header.status, irisk_probe::kDone) << "command " << static_cast<int>(id);
    return answer;
  }

  /// Posts without waiting for the answer, and returns the message's address.
  uint32_t Post(Id id, std::initializer_list<uint64_t> words = {}) {
    const uint32_t address = chip_.host_allocator().Allocate(sizeof(Command));
    chip_.host_memory().Store(address, Make(id, words));
    channels_.Post("IO", {address, sizeof(Command), sizeof(Command)});
    return address;
  }
  Command Await(uint32_t address) {
    channels_.Await("IO", address);
    return chip_.host_memory().Load<Command>(address);
  }

  /// That reading the address takes the firmware down with a fault there.
  void ExpectFaultAt(uint64_t address) {
    Post(Id::kPeek, {address});
    host_.CollectCoreDump();
    EXPECT_TRUE(HasLogged(fmt::format("FAR: 0x{:016X}", address)));
  }
};

}  // namespace sim
