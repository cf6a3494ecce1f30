#include "sim/host/irisk/module_colour.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"

namespace sim {
namespace {

// The colour section of a banked module memory: its mode byte (0 or 1 in bits 0-3, the rest of
// those bits clear), then four little-endian ratios; its trailer makes it 18 bytes. The memory
// query numbers the section as device 2 and hands back the bank that the firmware took.
constexpr uint32_t kColourDevice = 2;
constexpr uint32_t kColourBytes = 18;
constexpr size_t kFirstRatio = 1;
// The ratios are stored shifted right by this many bits.
constexpr unsigned kRatioScale = 3;

}  // namespace

std::optional<ColourRatios> ReadModuleColour(IriskCommands& commands, uint32_t channel) {
  const uint32_t words[] = {kColourDevice, kColourBytes, 0};
  std::vector<uint8_t> request(sizeof words);
  std::memcpy(request.data(), words, sizeof words);
  constexpr size_t kData = offsetof(irisk::sCIspCmdChNvStorageData, data);
  const IriskCommands::Answer answer = commands.SendChannel(irisk::CISP_CMD_CH_NVSTORAGE_DATA_GET,
                                                            channel, request, kData + kColourBytes);
  if (answer.status != irisk::kCIspCmdStatusDone || answer.bytes.size() < kData + kColourBytes ||
      answer.As<irisk::sCIspCmdChNvStorageData>().count < kColourBytes) {
    return std::nullopt;
  }
  const uint8_t* section = answer.bytes.data() + kData;
  if ((section[0] & 0x0E) != 0) {
    return std::nullopt;  // a mode other than 0 or 1
  }
  ColourRatios ratios{};
  for (size_t i = 0; i < ratios.size(); ++i) {
    const uint8_t* at = section + kFirstRatio + 2 * i;
    ratios[i] = static_cast<uint16_t>((at[0] | at[1] << 8) << kRatioScale);
  }
  // A section of zeros holds no measurement.
  for (const uint16_t ratio : ratios) {
    if (ratio == 0) {
      return std::nullopt;
    }
  }
  return ratios;
}

uint16_t SendModuleColour(IriskCommands& commands, uint32_t channel, const ColourRatios& module,
                          const ColourRatios& golden) {
  std::vector<uint8_t> ideal(sizeof golden);
  std::memcpy(ideal.data(), golden.data(), sizeof golden);
  const uint16_t status =
      commands.SendChannel(irisk::CISP_CMD_CH_COLOR_CAL_IDEAL_SET, channel, ideal).status;
  if (status != irisk::kCIspCmdStatusDone) {
    return status;
  }
  // The four ratios, then the switch that has the channel take them over the memory's own.
  std::vector<uint8_t> absolute(sizeof module + 1);
  std::memcpy(absolute.data(), module.data(), sizeof module);
  absolute.back() = 1;
  return commands.SendChannel(irisk::CISP_CMD_CH_COLOR_CAL_ABS_OVERRIDE, channel, absolute).status;
}

}  // namespace sim
