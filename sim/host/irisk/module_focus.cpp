#include "sim/host/irisk/module_focus.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"

namespace sim {
namespace {

constexpr uint8_t kSectionedHeaderRevision = 2;
constexpr size_t kHeaderRevisionAt = 2;
constexpr size_t kBuildInfoPointerAt = 6;
constexpr size_t kColourFocusPointerAt = 8;
constexpr size_t kHeaderBytes = 10;  // as far as the two pointers reach

constexpr size_t kProjectAt = 2;  // of the build information
constexpr uint8_t kLimitsRevision = 1;
constexpr size_t kFirstLimitAt = 14;  // of the colour-and-focus block; the second follows
constexpr size_t kBlockBytes = 18;

constexpr uint16_t kNoCurrentCode = 1024;
constexpr std::array<uint16_t, 3> kBothWaysProjects = {44, 54, 63};

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

/// `length` bytes of the sensor's memory from `offset`; none unless the channel gave them all.
std::optional<std::vector<uint8_t>> ReadMemory(IriskCommands& commands, uint32_t channel,
                                               uint32_t offset, uint32_t length) {
  // The count word carries the offset in and the bytes read back.
  const uint32_t words[] = {length, offset};
  std::vector<uint8_t> request(sizeof words);
  std::memcpy(request.data(), words, sizeof words);
  constexpr size_t kData = offsetof(irisk::sCIspCmdChNvmGet, data);
  const IriskCommands::Answer answer =
      commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_NVM_GET, channel, request, kData + length);
  if (answer.status != irisk::kCIspCmdStatusDone || answer.bytes.size() < kData + length ||
      answer.As<irisk::sCIspCmdChNvmGet>().count < length) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(answer.bytes.begin() + kData, answer.bytes.begin() + kData + length);
}

}  // namespace

std::optional<FocusLimits> ReadModuleFocusLimits(IriskCommands& commands, uint32_t channel) {
  const std::optional<std::vector<uint8_t>> header = ReadMemory(commands, channel, 0, kHeaderBytes);
  if (!header || ((*header)[0] != 0xFE && (*header)[0] != 0xFF) || (*header)[1] != 0 ||
      (*header)[kHeaderRevisionAt] != kSectionedHeaderRevision) {
    return std::nullopt;
  }
  const uint16_t build_at = Word(*header, kBuildInfoPointerAt);
  const uint16_t block_at = Word(*header, kColourFocusPointerAt);
  if (build_at == 0 || block_at == 0) {
    return std::nullopt;
  }
  const std::optional<std::vector<uint8_t>> build =
      ReadMemory(commands, channel, build_at, kProjectAt + 2);
  const std::optional<std::vector<uint8_t>> block =
      ReadMemory(commands, channel, block_at, kBlockBytes);
  if (!build || !block || (*block)[0] != kLimitsRevision) {
    return std::nullopt;
  }
  const uint16_t project = Word(*build, kProjectAt);
  const uint16_t base =
      std::ranges::find(kBothWaysProjects, project) != kBothWaysProjects.end() ? kNoCurrentCode : 0;
  const FocusLimits limits = {
      .low = static_cast<uint16_t>(Word(*block, kFirstLimitAt) + base),
      .high = static_cast<uint16_t>(Word(*block, kFirstLimitAt + 2) + base)};
  if (limits.low >= limits.high) {
    return std::nullopt;
  }
  return limits;
}

std::optional<uint16_t> SendModuleFocusLimits(IriskCommands& commands, uint32_t channel,
                                              const FocusLimits& limits) {
  const IriskCommands::Answer actuator =
      commands.SendChannel(irisk::CISP_CMD_CH_FOCUS_NATIVE_LIMITS_GET, channel, {},
                           sizeof(irisk::sCIspCmdChNativeFocusLimits));
  if (actuator.status != irisk::kCIspCmdStatusDone ||
      actuator.bytes.size() < sizeof(irisk::sCIspCmdChNativeFocusLimits)) {
    return std::nullopt;
  }
  const uint16_t bits = actuator.As<irisk::sCIspCmdChNativeFocusLimits>().bits;
  if (bits == 0 || bits > 16 || limits.high >= (uint32_t{1} << bits)) {
    return std::nullopt;
  }
  const uint16_t words[] = {limits.low, limits.high};
  std::vector<uint8_t> payload(sizeof words);
  std::memcpy(payload.data(), words, sizeof words);
  return commands
      .SendChannel(irisk::CISP_CMD_CH_FOCUS_NATIVE_LIMITS_SET, channel, payload,
                   sizeof(irisk::sCIspCmdChNativeFocusLimits))
      .status;
}

}  // namespace sim
