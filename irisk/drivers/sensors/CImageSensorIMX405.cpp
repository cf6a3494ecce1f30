// The IMX405's probe, rails, construction and start-up settings.

#include "irisk/drivers/sensors/CImageSensorIMX405.h"

#include <iterator>

#include "irisk/abi/sensor_imx405.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/sensors/imx405_tables.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint32_t kBootArgCameraFlags = 0;
// Bit 30 of the camera flags. InitSettingsSet looks at it only for second-revision samples.
constexpr uint32_t k24MHzInput = 1u << 30;
/// The platforms whose sensors run on a 24 MHz input clock.
constexpr uint32_t kPlatform24MHzA = 0xC2;
constexpr uint32_t kPlatform24MHzB = 0xC3;
constexpr uint16_t kInputClock24MHzA = 0x1800;
constexpr uint8_t kInputClock24MHzB = 2;

// Both Probe and the family constructor take this one table, so detection and the running driver
// share the same identity, modes and offsets. The count comes from std::size, so it follows the
// frequency array when entries are added.
const sIMX405FamilyTables kTables = {
    .sensorId = CImageSensorIMX405::kSensorId,
    .busAddress = imx405::kBusAddress,
    .chipId = imx405::kChipIdImx405,
    .logName = "IMX405",
    .eccOffMessage = "ECC_OFF camFWArg0 (405): 0x%x\n",
    .modes = imx405::kModes,
    .modeCount = imx405::kModeCount,
    .fineIntegration = imx405::kFineIntegration,
    .crops = imx405::kCrops,
    .linkFrequencies = imx405::_IMX405_Narvo_Freq,
    .linkFrequencyCount = std::size(imx405::_IMX405_Narvo_Freq),
    .binnedModes = {6, 7},
    .fixedReadoutTimingMode = 6,
    .defectRowOffset = -44,
    .defectColumnOffset = -8,
    .windowRowOffset = 0,
    .windowColumnOffset = 0,
};

// Factory handed to Probe, which can't name the concrete class itself. The driver is
// heap-allocated and the caller receives the pointer.
CImageSensorIMX405Family* Make(const char* name, vrm::CObject* owner, CSMBusController* bus,
                               const sSensorModuleDeviceData* moduleData) {
  return new CImageSensorIMX405(name, owner, bus, moduleData);
}

// A free function because Probe has to switch rails before a driver object exists. PowerSequence
// uses it too, so both paths run the same order.
void Sequence(const sPowerRailInfo& rails, bool on) {
  on ? CImageSensorIMX405::PowerOnSequence(rails) : CImageSensorIMX405::PowerOffSequence(rails);
}

}  // namespace

CImageSensor* CImageSensorIMX405::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  return Probe(kTables, Sequence, Make, bus, name, owner, moduleRecord, channel);
}

void CImageSensorIMX405::PowerOnSequence(const sPowerRailInfo& rails) {
  // The order matters: these four rails come up first, and rails 1 and 2 follow only after the
  // delay.
  for (uint32_t token : {6u, 5u, 3u, 4u}) {
    RailSwitch(rails, token, true);
  }
  ISP_delay(0, 2);
  RailSwitch(rails, 1, true);
  RailSwitch(rails, 2, true);
  ISP_delay(0, 5);
}

// Exact reverse of power-on: 2, 1, then 4, 3, 5, 6.
void CImageSensorIMX405::PowerOffSequence(const sPowerRailInfo& rails) {
  RailSwitch(rails, 2, false);
  // The wait belongs to rail 1, so a board without that rail skips both the switch and the delay.
  if (RailPresent(rails, 1)) {
    RailSwitch(rails, 1, false);
    ISP_delay(0, 1);
  }
  for (uint32_t token : {4u, 3u, 5u, 6u}) {
    RailSwitch(rails, token, false);
  }
  ISP_delay(0, 1);
}

void CImageSensorIMX405::PowerSequence(const sPowerRailInfo& rails, bool on) {
  Sequence(rails, on);
}

CImageSensorIMX405::CImageSensorIMX405(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorIMX405Family(name, parent, bus, moduleData, kTables) {
  // Value-initialised, so the record reads as zeros until calibration fills it. This object owns
  // it; the descriptor below is only borrowed and is not deleted in the destructor.
  distortionCal = new sDistortionCalData{};
  pdafDescriptor = PDAF::SensorDescr::Get(PDAF::kSensorEQ_IMX405_2x1HHC);
  instance = this;
}

CImageSensorIMX405::~CImageSensorIMX405() {
  delete distortionCal;
  delete pdafUnit;
  // A newer driver may have replaced the pointer. If A is built, then B, destroying A must leave B
  // registered.
  if (instance == this) {
    instance = nullptr;
  }
}

// Order is what makes this work: register lists first, then the output level, link and clock
// writes that must override them, with the timing read back from the sensor in between. Returns 1
// for an index out of range, before any register is touched, and 0 otherwise.
int CImageSensorIMX405::InitSettingsSet(uint32_t index) {
  if (index >= imx405::kModeCount) {
    return 1;
  }
  Reset();
  const uint32_t build = uint32_t{Nvm(37)} << 8 | Nvm(38);
  // Picks one byte of a packed version: 0x210101 gives 0x21, 1 and 1, printed as 21.1.1.
  const auto version = [](uint32_t v, int byte) { return (v >> (8 * byte)) & 0xFF; };
  if (chipVersion >= 2) {
    // The common list goes before the mode's list, so the mode wins wherever both write the same
    // register.
    SendList(_sSensorRegCfgIMX405_ES2_Ptrs[imx405::kCommonList]);
    SendList(_sSensorRegCfgIMX405_ES2_Ptrs[index]);
    if ((BootArgument(kBootArgCameraFlags) & k24MHzInput) != 0) {
      vrm::CLogger::Print("IMX%x ES2 Sensor 24MHz C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                          kSensorId, build, version(_IMX405_VERSION_24MHZ_ES2, 2),
                          version(_IMX405_VERSION_24MHZ_ES2, 1),
                          version(_IMX405_VERSION_24MHZ_ES2, 0), index);
      RegOneWordUpdate(imx405::kInputClockA, kInputClock24MHzA);
      RegOneByteUpdate(imx405::kInputClockB, kInputClock24MHzB);
    } else {
      vrm::CLogger::Print("IMX%x ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", kSensorId,
                          build, version(_IMX405_VERSION_ES2, 2), version(_IMX405_VERSION_ES2, 1),
                          version(_IMX405_VERSION_ES2, 0), index);
    }
  } else {
    SendList(_sSensorRegCfgIMX405_ES1_Preamble);
    vrm::CLogger::Print("IMX%x ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", kSensorId,
                        build, version(kVersionEs1, 2), version(kVersionEs1, 1),
                        version(kVersionEs1, 0), index);
    SendList(_sSensorRegCfgIMX405_Ptrs[imx405::kCommonList]);
    SendList(_sSensorRegCfgIMX405_Ptrs[index]);
  }
  SetHSOutputReg(outputLevel);
  // The rate is chosen in order: a nonzero override, then the table entry for mipiFreqIndex, then
  // entry 0 when the index is past the table.
  if (linkFreqAgile != 0) {
    const uint32_t code = linkFreqOverride != 0 ? linkFreqOverride
                          : mipiFreqIndex < kLinkFrequencies
                              ? imx405::_IMX405_Narvo_Freq[mipiFreqIndex]
                              : imx405::_IMX405_Narvo_Freq[0];
    RegOneWordUpdate(imx405::kLinkRate, static_cast<uint16_t>(code));
    // 0xFF means plain "on" and is written as 1; other nonzero settings reach the register
    // unchanged.
    RegOneByteUpdate(imx405::kLinkAgile, linkFreqAgile == 0xFF ? 1 : linkFreqAgile);
  } else {
    // The rate register is not written here, so it keeps what the lists left in it.
    RegOneByteUpdate(imx405::kLinkAgile, 0);
  }
  uint8_t bytes[3] = {};
  Read(imx405::kSifrFrameLength, bytes, 3);
  // High byte first: 00 0C 80 becomes 0x000C80, or 3200.
  sifrFrameLength = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
  uint8_t last[2] = {};
  uint8_t first[2] = {};
  Read(imx405::kWindowLastLine, last, 2);
  Read(imx405::kWindowFirstLine, first, 2);
  // Both line numbers are inclusive, hence the +1: first 0 and last 3175 give 3176 lines.
  readoutHeight = (uint32_t{last[0]} << 8 | last[1]) - (uint32_t{first[0]} << 8 | first[1]) + 1;
  RegOneByteUpdate(imx405::kOutputPatch, 0);
  const uint32_t platform =
      vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
  // Separate from the boot flag above: this applies to both sample revisions. Without an
  // environment the platform is 0 and the clock registers stay as they are.
  if (platform == kPlatform24MHzA || platform == kPlatform24MHzB) {
    RegOneWordUpdate(imx405::kInputClockA, kInputClock24MHzA);
    RegOneByteUpdate(imx405::kInputClockB, kInputClock24MHzB);
    vrm::CLogger::Print("IMX405 running on 24.000MHz\n");
  }
  return 0;
}

// All four header bytes must match. The mask drops bit 4 of byte 38, so 0x03 and 0x13 both count
// as that build.
uint8_t CImageSensorIMX405::NvmEccChoose(const uint8_t (&header)[64]) {
  // The one module build that shipped without correction codes.
  const bool uncorrected =
      header[34] == 0x22 && header[35] == 1 && header[37] == 0x51 && (header[38] & ~0x10) == 0x03;
  return uncorrected ? 0x29 : 0x21;
}

void CImageSensorIMX405::NvmHeaderReport(const uint8_t (&h)[64], uint8_t ecc) {
  // An unknown layout revision is only reported; the dump below still runs.
  if (h[32] != 3) {
    vrm::CLogger::Print("This NVM version is not handled yet!!! buildInfoRev: 0x%02X\n", h[32]);
  }
  for (int line = 0; line < 4; ++line) {
    const uint8_t* b = h + 16 * line;
    vrm::CLogger::Print(
        "NVM Header Info:   %02x %02x %02x %02x   %02x %02x %02x %02x  %02x %02x %02x %02x   "
        "%02x %02x %02x %02x\n",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
  }
  vrm::CLogger::Print(
      "NVM Header ID %04x  CAMERA_PROJECT: %02x  PROJECT_VERSION: %02x  CAMERA_BUILD: %02x  "
      "CONFIG_NUMBER: %02x   eccReg = 0x%02x\n",
      static_cast<unsigned>(IDGet()), h[34], h[35], h[37], h[38], ecc);
}

// Any nonzero section selects the second one. The pointer refers into the calibration memory
// itself, so it is valid only as long as that buffer. The byte count runs to the end of the
// memory, not of the section: with 6144 bytes, section 0 reports 4019, so the returned count must
// bound the entries.
uint32_t CImageSensorIMX405::ExtraDefectSection(uint32_t section, const uint8_t** bits,
                                                uint32_t* bytes) {
  // Counts at 2124 and 2146, entries from the byte after each.
  const uint32_t at = section == 0 ? 2124 : 2146;
  *bits = static_cast<const uint8_t*>(nvmData) + at + 1;
  *bytes = nvmSize - (at + 1);
  return Nvm(at);
}

uint16_t CImageSensorIMX405::DefaultOutputLevel() const {
  // Modules with 12 in byte 2 get a fixed level; others take the one derived from connectivity.
  return Nvm(2) == 12 ? 275 : ConnectivityOutputLevel();
}

}  // namespace irisk
