// The IMX505's probe, rails, tables, start-up and module record.

#include "irisk/drivers/sensors/CImageSensorIMX505.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "irisk/abi/sensor_imx405.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/sensors/register_lists.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/bsp/processor.h"
#include "vrm/log/CLogger.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace imx405;

/// The mode-0 window's offset in the array, (3176 - 2808) / 2 lines and (4224 - 4160) / 2
/// columns, for the tables that are built before any driver.
constexpr uint32_t kCentreY = (CImageSensorIMX505::kPixelArrayHeight - 2808) / 2;
// The two come to 184 rows and 32 columns; CentreY and CentreX repeat the sum from the driver's
// own array size.
constexpr uint32_t kCentreX = (CImageSensorIMX505::kPixelArrayWidth - 4160) / 2;

constexpr sCImageSensorConfig Row(uint16_t width, uint16_t height, bool binned, uint16_t maxFps,
                                  uint16_t minFps, uint16_t lineLength, uint32_t frameLength,
                                  uint16_t x, uint16_t y, uint32_t index) {
  return FamilyMode(CImageSensorIMX505::kSensorId, width, height, binned, maxFps, minFps,
                    lineLength, frameLength, x, y, index);
}

// 8.8 frame rates: 15360 = 60, 61440 = 240, 7680 = 30, 15344 = 59.94 frames a second.
constexpr sCImageSensorConfig kModeTable[CImageSensorIMX505::kModes] = {
    Row(4160, 2808, false, 15360, 256, 4712, 3608, 0, 0, 0),
    Row(3840, 2808, false, 15360, 256, 4712, 3608, 160, 0, 1),
    Row(4160, 2336, false, 15360, 256, 4712, 3608, 0, 236, 2),
    Row(2080, 1168, true, 61440, 512, 2556, 1664, 0, 236, 3),  // binned high speed
    Row(3840, 5600, false, 7680, 256, 4712, 7216, 160, 4, 4),  // SIFR
    Row(4160, 4672, false, 7680, 256, 4712, 7216, 0, 236, 5),  // SIFR
    Row(1920, 1404, true, 15360, 512, 2556, 6648, 160, 0, 6),  // binned
    Row(3840, 2760, false, 15344, 256, 4712, 3608, 160, 24, 7),
};
constexpr uint32_t kFineIntegration[CImageSensorIMX505::kModes] = {6128, 6128, 6128, 6128,
                                                                   6128, 6128, 6128, 6128};
// Inclusive first and last column and row, then the digital crop. The first row plus the crop
// meets the mode's window: mode 2 has 416 + 4 = 420, which is 184 + 236, and binned mode 3 gets
// there with 416 + 2 * 2.
constexpr sReadoutCrop kCrops[CImageSensorIMX505::kModes] = {
    {32, 4191, 176, 2999, 0, 8},  {192, 4031, 176, 2999, 0, 8},   {32, 4191, 416, 2759, 0, 4},
    {32, 4191, 416, 2759, 0, 2},  {32, 4191, 176, 2999, 160, 12}, {32, 4191, 416, 2759, 0, 4},
    {192, 4031, 176, 2999, 0, 4}, {0, 4223, 208, 2967, 160, 0},
};
// Picked by mipiFreqIndex in InitSettingsSet; entry 0 is the default, so its place matters.
constexpr uint16_t _IMX505_Narvo_Freq[] = {31050, 30050, 30500, 30800, 31350};

constexpr size_t kModeEntries = 48;
constexpr size_t kMode7Entries = 49;
constexpr size_t kCommonEntries = 150;
constexpr uint16_t kFiller = 0x4A00;

// The second value is the window's first row in the array, 184 + 236 = 420 for mode 2. Modes 4 and
// 5 are flagged as the SIFR ones.
constexpr sModeListSpec Spec(uint32_t mode) {
  return {&kModeTable[mode],
          kCentreY + kModeTable[mode].yOffset,
          mode == 4 || mode == 5,
          kCrops[mode].digitalX,
          kFiller,
          mode * 29u};
}
constexpr RegisterList<kModeEntries> kMode0 = ModeList<kModeEntries>(Spec(0));
constexpr RegisterList<kModeEntries> kMode1 = ModeList<kModeEntries>(Spec(1));
constexpr RegisterList<kModeEntries> kMode2 = ModeList<kModeEntries>(Spec(2));
constexpr RegisterList<kModeEntries> kMode3 = ModeList<kModeEntries>(Spec(3));
constexpr RegisterList<kModeEntries> kMode4 = ModeList<kModeEntries>(Spec(4));
constexpr RegisterList<kModeEntries> kMode5 = ModeList<kModeEntries>(Spec(5));
constexpr RegisterList<kModeEntries> kMode6 = ModeList<kModeEntries>(Spec(6));
constexpr RegisterList<kMode7Entries> kMode7 = ModeList<kMode7Entries>(Spec(7));
constexpr RegisterList<kCommonEntries> kCommon = FillerList<kCommonEntries>(0x4C00, 0x3B);

}  // namespace

// Entries 0 to 7 match the mode numbers and the last is the common list. InitSettingsSet relies on
// both.
const sCfgRegSetting _sSensorRegCfgIMX505_Ptrs[9] = {
    ListEntry(kMode0), ListEntry(kMode1), ListEntry(kMode2), ListEntry(kMode3),  ListEntry(kMode4),
    ListEntry(kMode5), ListEntry(kMode6), ListEntry(kMode7), ListEntry(kCommon),
};

namespace {

constexpr uint32_t kCommonList = 8;

// One description handed to the family code twice: to Probe, before this driver exists, and to the
// base constructor. binnedModes has to agree with the rows of kModeTable marked as binned.
const sIMX405FamilyTables kTables = {
    .sensorId = CImageSensorIMX505::kSensorId,
    .busAddress = kBusAddressImx505,
    .chipId = kChipIdImx505,
    .logName = "IMX505",
    .eccOffMessage = "ECC_OFF camFWArg0 (505): 0x%x\n",
    .modes = kModeTable,
    .modeCount = CImageSensorIMX505::kModes,
    .fineIntegration = kFineIntegration,
    .crops = kCrops,
    .linkFrequencies = _IMX505_Narvo_Freq,
    .linkFrequencyCount = std::size(_IMX505_Narvo_Freq),
    .binnedModes = {3, 6},
    .fixedReadoutTimingMode = 3,
    .defectRowOffset = -228,
    .defectColumnOffset = -40,
    .windowRowOffset = static_cast<int32_t>(kCentreY),
    .windowColumnOffset = static_cast<int32_t>(kCentreX),
};

CImageSensorIMX405Family* Make(const char* name, vrm::CObject* owner, CSMBusController* bus,
                               const sSensorModuleDeviceData* moduleData) {
  return new CImageSensorIMX505(name, owner, bus, moduleData);
}

// Lets Probe switch the rails through one callback without an object, which is why the two
// sequences take the rails as an argument.
void Sequence(const sPowerRailInfo& rails, bool on) {
  on ? CImageSensorIMX505::PowerOnSequence(rails) : CImageSensorIMX505::PowerOffSequence(rails);
}

}  // namespace

// Probes for the module through the family's shared code, passing this sensor's tables and
// callbacks. The unnamed byte is ignored.
CImageSensor* CImageSensorIMX505::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  return Probe(kTables, Sequence, Make, bus, name, owner, moduleRecord, channel);
}

// The rail order is 6, 5, 3, 4, 1, 2. The first four go on back to back, while 1 and 2 each wait
// first, with 5 and 2 as ISP_delay's second argument; if either of these is absent, its wait is
// skipped too.
void CImageSensorIMX505::PowerOnSequence(const sPowerRailInfo& rails) {
  for (uint32_t token : {6u, 5u, 3u, 4u}) {
    RailSwitch(rails, token, true);
  }
  for (uint32_t token : {1u, 2u}) {
    if (RailPresent(rails, token)) {
      ISP_delay(0, token == 1 ? 5 : 2);
      RailSwitch(rails, token, true);
    }
  }
  ISP_delay(0, 2);
}

// Exact reverse of PowerOnSequence, 2, 1, 4, 3, 5, 6, so a change to one order needs the same
// change in the other. Here the wait follows the switch instead of preceding it.
void CImageSensorIMX505::PowerOffSequence(const sPowerRailInfo& rails) {
  for (uint32_t token : {2u, 1u}) {
    if (RailPresent(rails, token)) {
      RailSwitch(rails, token, false);
      ISP_delay(0, 2);
    }
  }
  for (uint32_t token : {4u, 3u, 5u, 6u}) {
    RailSwitch(rails, token, false);
  }
  ISP_delay(0, 2);
}

void CImageSensorIMX505::PowerSequence(const sPowerRailInfo& rails, bool on) {
  Sequence(rails, on);
}

CImageSensorIMX505::CImageSensorIMX505(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorIMX405Family(name, parent, bus, moduleData, kTables) {
  instance = this;
}

CImageSensorIMX505::~CImageSensorIMX505() {
  // A later object may have taken instance over; clearing it then would lose the live one.
  if (instance == this) {
    instance = nullptr;
  }
  // calParser is made on demand in ModuleInfoGet and belongs to this object; it may still be null,
  // which delete allows.
  delete calParser;
}

void CImageSensorIMX505::LinkTrainingExtraWrite() { RegOneByteUpdate(kLinkLaneSetting, 0x18); }

// Brings the sensor from reset to a mode, ready for StreamingStart. Returns 1 for an index outside
// the table before anything is touched, else 0.
int CImageSensorIMX505::InitSettingsSet(uint32_t index) {
  if (index >= kModes) {
    return 1;
  }
  Reset();
  vrm::CLogger::Print("IMX%x ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", kSensorId,
                      uint32_t{Nvm(37)} << 8 | Nvm(38), kVersion >> 16 & 0xFF, kVersion >> 8 & 0xFF,
                      kVersion & 0xFF, index);
  // Common list first, so that the mode's list wins wherever both write a register.
  SendList(_sSensorRegCfgIMX505_Ptrs[kCommonList]);
  SendList(_sSensorRegCfgIMX505_Ptrs[index]);
  SetHSOutputReg(outputLevel);
  RegOneWordUpdate(kLinkRateApply, 0x0101);
  // 0xFF stands for no choice made and is sent as 1; it also passes the test below, so the link
  // rate is written.
  RegOneByteUpdate(kLinkAgile, linkFreqAgile == 0xFF ? 1 : linkFreqAgile);
  RegOneByteUpdate(kLinkAgileA, 2);
  RegOneByteUpdate(kLinkAgileB, 2);
  if (linkFreqAgile != 0) {
    // An override wins, then the table by index; an index past the end takes entry 0.
    const uint32_t code = linkFreqOverride != 0 ? linkFreqOverride
                          : mipiFreqIndex < std::size(_IMX505_Narvo_Freq)
                              ? _IMX505_Narvo_Freq[mipiFreqIndex]
                              : _IMX505_Narvo_Freq[0];
    RegOneWordUpdate(kLinkRate, static_cast<uint16_t>(code));
  }
  // Read back after the lists, when the sensor holds this mode's values. The bytes are zeroed
  // first so that a read that delivers nothing gives 0, and the three join high byte first: 0x00,
  // 0x1C, 0x30 make 7216.
  uint8_t bytes[3] = {};
  Read(kSifrFrameLength, bytes, 3);
  sifrFrameLength = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
  uint8_t last[2] = {};
  uint8_t first[2] = {};
  Read(kWindowLastLine, last, 2);
  Read(kWindowFirstLine, first, 2);
  // Both lines are inclusive: 176 to 2999 make 2824.
  readoutHeight = (uint32_t{last[0]} << 8 | last[1]) - (uint32_t{first[0]} << 8 | first[1]) + 1;
  RegOneByteUpdate(kOutputPatch, 0);
  return 0;
}

// Does the family's start, then logs the time; the overload with exposures ends here too.
int CImageSensorIMX505::StreamingStart() {
  CImageSensorIMX405Family::StreamingStart();
  vrm::CLogger::Print("IMX505: [%u us] %s %d\n",
                      ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())),
                      "StreamingStart", 847);
  return 0;
}

// Exposure and gain are written before the stream starts, so that the first frame can already use
// them. SIFR modes take both exposures and the frame length read by InitSettingsSet, which must
// therefore have run.
int CImageSensorIMX505::StreamingStart(uint32_t lines, uint32_t exposure, uint32_t gain,
                                       uint32_t exposure2) {
  if (IsSifrMode(static_cast<uint32_t>(int32_t{currentConfig}))) {
    ExposureWithTotalVUpdate(lines, sifrFrameLength, exposure, exposure2);
  } else {
    ExposureWithTotalVUpdate(lines, exposure);
  }
  uBTColorEntry16 entry{};
  entry.channel.r = static_cast<uint16_t>(gain);
  AnalogGainUpdate(entry);
  return StreamingStart();
}

// Limits the second exposure to the lines it has, less exposureMarginLines. With lines2 = 1000 and
// a margin of 20, 970 lines pass as they are and 990 are cut to 980.
uint32_t CImageSensorIMX505::SecondExposureLines(uint32_t exposure, int64_t ceiling,
                                                 uint32_t lines2) {
  const uint32_t lines = ExposureLines(exposure, ceiling);
  // Signed 64-bit, since lines2 can be below the margin; the result then falls to the minimum of 2
  // instead of wrapping.
  const int64_t limit = int64_t{lines2} - exposureMarginLines;
  if (int64_t{lines2} - lines < exposureMarginLines) {
    vrm::CLogger::Print("FDTO_WRN: IMX505: SIFR Exposure too short %d, limit to %d\n",
                        static_cast<int>(lines), static_cast<int>(limit));
    // What the warning announces is what the sensor gets: at least the minimum, even.
    return static_cast<uint32_t>(std::max<int64_t>(limit, 2)) & 0x7FFFE;
  }
  return lines;
}

// Rows above mode 0's window when it sits in the middle of the array, (3176 - 2808) / 2 = 184 for
// the full array. Each mode's yOffset counts from there.
uint32_t CImageSensorIMX505::CentreY() const {
  return (pixelArrayHeight - uint32_t{kModeTable[0].height}) / 2;
}

uint32_t CImageSensorIMX505::CentreX() const {
  return (pixelArrayWidth - uint32_t{kModeTable[0].width}) / 2;
}

uint32_t CImageSensorIMX505::ModeWindowY(const sCImageSensorConfig& mode) const {
  return CentreY() + mode.yOffset;
}

// Compares the passed window with kCrops in the log alone; a mismatch changes nothing. A negative
// currentConfig turns into a large number and returns early.
void CImageSensorIMX505::ModeWindowReport(uint32_t start, uint32_t end, uint32_t fine) {
  const auto mode = static_cast<uint32_t>(int32_t{currentConfig});
  if (mode >= kModes) {
    return;
  }
  vrm::CLogger::Print("%s: yAddSta: expected %u, actual %u\n", Name(), kCrops[mode].yStart, start);
  vrm::CLogger::Print("%s: yAddEnd: expected %u, actual %u\n", Name(), kCrops[mode].yEnd, end);
  vrm::CLogger::Print("%s: digScopeYSta: expected %u, actual %u\n", Name(), kCrops[mode].digitalY,
                      fine);
}

// kNoValue asks for the current mode. Either pointer may be null, and a mode without a record
// gives 0. Mode 1 gives x = 160 + 32 = 192 and y = 184.
void CImageSensorIMX505::ReadOutOffsetGet(uint16_t* x, uint16_t* y, uint32_t mode) {
  const sCImageSensorConfig* config =
      Mode(mode == kNoValue ? static_cast<uint32_t>(int32_t{currentConfig}) : mode);
  if (x != nullptr) {
    *x = config != nullptr ? static_cast<uint16_t>(config->xOffset + CentreX()) : 0;
  }
  if (y != nullptr) {
    *y = config != nullptr ? static_cast<uint16_t>(config->yOffset + CentreY()) : 0;
  }
}

uint8_t CImageSensorIMX505::NvmEccChoose(const uint8_t (&header)[64]) {
  // The new layout's modules store their memory without correction codes.
  return header[0] == 0xFE && header[1] == 0x00 ? 0x29 : 0x21;
}

void CImageSensorIMX505::NvmHeaderReport(const uint8_t (&h)[64], uint8_t) {
  for (int line = 0; line < 4; ++line) {
    const uint8_t* b = h + 16 * line;
    vrm::CLogger::Print(
        "NVM Header Info:   %02x %02x %02x %02x   %02x %02x %02x %02x  %02x %02x %02x %02x   "
        "%02x %02x %02x %02x\n",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
  }
}

// Returns how many defects the list holds. Both sections share hermitDefectBuffer, so one call's
// list must be used before the next call wipes it.
uint32_t CImageSensorIMX505::ExtraDefectSection(uint32_t section, const uint8_t** bits,
                                                uint32_t* bytes) {
  // The hermit lists (section 0 under D50 light, 1 in the dark) come from the calibration
  // parser; without it there are none.
  *bits = hermitDefectBuffer;
  *bytes = sizeof hermitDefectBuffer;
  if (calParser == nullptr) {
    return 0;
  }
  std::memset(hermitDefectBuffer, 0, sizeof hermitDefectBuffer);
  if (section == 0) {
    calParser->GetD50HermitDefecList(hermitDefectBuffer);
    return calParser->GetD50HermitDefectCount();
  }
  calParser->GetDarkHermitDefecList(hermitDefectBuffer);
  return calParser->GetDarkHermitDefectCount();
}

// Reads the chip revision and the module's memory, then fills moduleInfo. The order matters: the
// parser works on nvmData, and the defect table comes last because ExtraDefectSection asks the
// parser.
int CImageSensorIMX505::ModuleInfoGet() {
  vrm::os::TaskDelay(40);
  uint8_t version = 0;
  Read(kChipVersion, &version, 1);
  chipVersion = version & 0x0F;
  Read(kChipRevisionExtra, &chipVersionExtra, 1);
  // The extra byte goes on top: version 1 with extra 2 gives 0x0201.
  moduleInfo->chipRevision = static_cast<uint16_t>(chipVersion | chipVersionExtra << 8);
  NVMDataLoadFromSensor(0, kNvmBytes);
  pixFreqCount = 2;
  mipiFreqCount = 5;
  // Once a parser exists, later calls keep it and skip the steps that fill the record.
  if (calParser == nullptr) {
    char name[vrm::CObject::kNameSize];
    calParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, nvmData,
                                                  static_cast<uint32_t>(IDGet()), 0, nvmSize);
    // SysCfgParse uses calParser unchecked, so it is called only with one, and only until a
    // payload has been taken.
    if (calParser != nullptr && sysCfgPayload == nullptr) {
      SysCfgParse();
    }
    ModuleInfoGet_New();
  }
  outputLevel = ConnectivityOutputLevel();
  if (calParser != nullptr) {
    uint8_t revision = moduleInfo->lscVersion;
    calParser->GetLSCRevision(&revision);
    moduleInfo->lscVersion = revision & 0x1F;
  }
  LoadDefectTable();
  return 0;
}

// Maps the header to learn the payload's length, releases it, then maps header and payload
// together. No boot argument, no MMU object or a failed mapping ends it quietly with sysCfgPayload
// unset.
void CImageSensorIMX505::SysCfgParse() {
  constexpr uint32_t kBootArgSysCfg = 18;
  // A 36-byte header whose word at 32 gives the length of the payload that follows.
  constexpr uint32_t kHeaderBytes = 36;
  constexpr uint32_t kLengthAt = 32;
  const uint32_t address = BootArgument(kBootArgSysCfg);
  vrm::CMMU* mmu = vrm::CMMU::instance;
  if (address == 0 || mmu == nullptr) {
    return;
  }
  const auto* header = base::ToPointer<const uint8_t>(address);
  if (mmu->WireShared(header, kHeaderBytes, 0, 0, false) != 0) {
    return;
  }
  uint32_t length = 0;
  std::memcpy(&length, header + kLengthAt, sizeof(length));
  mmu->UnwireShared(header, kHeaderBytes, 0, 0);
  // Added in 64 bits so that a large length cannot wrap the sum. This mapping stays, because
  // sysCfgPayload points into it.
  if (mmu->WireShared(header, uint64_t{kHeaderBytes} + length, 0, 0, false) != 0) {
    return;
  }
  // Stale cache lines must go before the parser reads the payload from memory.
  vrm::InvalidateDataCacheRange(header, uint64_t{kHeaderBytes} + length);
  sysCfgPayload = header + kHeaderBytes;
  vrm::CLogger::Print("Parse syscfg data\n");
  calParser->ParseSyscfgData(sysCfgPayload, length);
}

// Fills the module record by byte offset. The parser's own update runs first, so that the fixed
// values written afterwards stand.
void CImageSensorIMX505::ModuleInfoGet_New() {
  if (calParser != nullptr) {
    calParser->UpdateModuleBuildInfo(moduleInfo);
  }
  auto* record = reinterpret_cast<uint8_t*>(moduleInfo);
  const auto put16 = [record](uint32_t at, uint16_t value) {
    std::memcpy(record + at, &value, sizeof value);
  };
  const uint32_t moduleType = 0x00010001;
  std::memcpy(record + 28, &moduleType, sizeof moduleType);
  put16(8, 0);
  put16(16, 1);
  put16(20, 1);
  put16(24, 0);
  put16(88, 0);
  if (calParser != nullptr && apsCal != nullptr) {
    calParser->GetAPSCalData(apsCal, eLensApsCalibrationSource{0});
  }
  record[58] = Nvm(4044);
  const uint32_t serialBytes[7] = {4045, 4047, 4048, 4049, 4050, 4051, 4052};
  for (uint32_t i = 0; i < 7; ++i) {
    record[59 + i] = Nvm(serialBytes[i]);
  }
  record[48] = 1;
  uint16_t colour[4] = {};
  if (calParser != nullptr) {
    calParser->GetABSColorCal(&colour[0], &colour[1], &colour[2], &colour[3]);
  }
  // The record keeps the third, first, fourth and second values.
  const uint16_t order[4] = {colour[2], colour[0], colour[3], colour[1]};
  // Parser values 10, 20, 30, 40 land at offsets 40 to 46 as 30, 10, 40, 20; without a parser they
  // are zeros.
  for (uint32_t i = 0; i < 4; ++i) {
    put16(40 + 2 * i, order[i]);
  }
  if (calParser != nullptr) {
    sDualColorReCalData recal = {};
    calParser->GetDualColorReCalData(&recal);
    static_assert(sizeof(recal) == sizeof(moduleInfo->dualColourRecal));
    std::memcpy(moduleInfo->dualColourRecal, &recal, sizeof(recal));
  }
  // Must come before the date digits below, which are cut from serial.
  getSensorSerialNumString();
  if (calParser != nullptr) {
    // Build number in the high byte, configuration in the low: 2 and 5 give 0x0205.
    moduleInfo->buildConfig = static_cast<uint16_t>(calParser->GetBuildInfoCameraBuild() << 8 |
                                                    (calParser->GetBuildInfoConfigNumber() & 0xFF));
  }
  // The low four bits of an ASCII digit are its value: 0x37 gives 7. For characters 5, 2, 3, 8 at
  // places 3 to 6, year is 5, month 23 and day 8.
  const auto digit = [this](int i) { return static_cast<uint16_t>(serial[i] & 0x0F); };
  moduleInfo->year = digit(3);
  moduleInfo->month = static_cast<uint16_t>(digit(4) * 10 + digit(5));
  moduleInfo->day = digit(6);
}

int CImageSensorIMX505::getSensorSerialNumString() {
  // The three numbers are the parser's; without it, zeros.
  sSerialNumbers numbers = {0, 0, 0};
  if (calParser != nullptr) {
    numbers = {calParser->GetBuildInfoPPPYWW(), calParser->GetBuildInfoDSSSS(),
               calParser->GetBuildInfoEEEERX()};
  }
  return SerialTextBuild(numbers, serial, sizeof serial, eSerialOverflow::kQuestionMark);
}

// 1140 is 4 planes of 19 * 15 = 285 bytes. PerModuleLSCGet works with the same numbers, so the two
// must change together.
void CImageSensorIMX505::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  if (columns != nullptr) {
    *columns = 19;
  }
  if (rows != nullptr) {
    *rows = 15;
  }
  if (bytes != nullptr) {
    *bytes = 1140;
  }
}

// The positions go out when both x and y are given, even if no grid is wanted. valid is cleared
// before the parser is asked, so it reads 0 without a parser or a buffer.
void CImageSensorIMX505::PerModuleLSCGet(uint8_t* valid, uint8_t* gains, float* x, float* y) {
  constexpr float kX[19] = {0.01f, 0.03f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                            0.58f, 0.66f, 0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.97f, 0.99f};
  constexpr float kY[15] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                            0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};
  if (x != nullptr && y != nullptr) {
    std::copy(std::begin(kX), std::end(kX), x);
    std::copy(std::begin(kY), std::end(kY), y);
  }
  // The grid itself comes from the calibration parser: without it there is none.
  if (valid == nullptr) {
    return;
  }
  *valid = 0;
  if (calParser == nullptr || gains == nullptr) {
    return;
  }
  constexpr uint32_t kColumns = 19;
  constexpr uint32_t kRows = 15;
  constexpr uint32_t kPlaneBytes = kColumns * kRows;
  *valid = static_cast<uint8_t>(calParser->GetLSC(gains, 4 * kPlaneBytes));
  // The module leaves its grids' corners unmeasured: each is filled from its inner neighbours,
  // in this order and from the values already filled, with 8-bit wrap-around.
  for (uint32_t plane = 0; plane < 4; ++plane) {
    uint8_t* grid = gains + plane * kPlaneBytes;
    for (int corner = 0; corner < 4; ++corner) {
      const bool bottom = corner >= 2;
      const bool right = corner % 2 == 1;
      // Mirrors rows and columns so that one set of steps serves the four corners: cell(0, 0) at
      // bottom right is 14 * 19 + 18 = 284, a plane's last byte.
      const auto cell = [&](int row, int column) -> uint8_t& {
        const int r = bottom ? static_cast<int>(kRows) - 1 - row : row;
        const int c = right ? static_cast<int>(kColumns) - 1 - column : column;
        return grid[r * static_cast<int>(kColumns) + c];
      };
      // Continues the slope of the neighbours: 100 + 104 - 98 = 106. A result past 255 wraps, 200
      // + 100 - 20 ending as 24.
      const auto fill = [&](int row, int column, int ar, int ac, int br, int bc, int dr, int dc) {
        cell(row, column) = static_cast<uint8_t>(cell(ar, ac) + cell(br, bc) - cell(dr, dc));
      };
      // The first two cells use values outside the filled corner; (1, 0) needs both of them, and
      // (0, 0) needs (0, 1), (1, 0) and (1, 1), so it has to come last.
      fill(2, 0, 2, 1, 3, 0, 3, 1);
      fill(1, 1, 2, 1, 1, 2, 2, 2);
      fill(1, 0, 1, 1, 2, 0, 2, 1);
      fill(0, 1, 1, 1, 0, 2, 1, 2);
      fill(0, 0, 0, 1, 1, 0, 1, 1);
    }
  }
}

void CImageSensorIMX505::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  if (a != nullptr) {
    *a = false;
  }
  if (b != nullptr) {
    *b = true;
  }
  if (d != nullptr) {
    *d = false;
  }
  if (type != nullptr) {
    *type = eSensorType{0};
  }
}

// Returns 1 when there is no parser, and out is then left as it was.
int CImageSensorIMX505::DistCalDataGet(sDistortionCalData* out) {
  return calParser != nullptr ? calParser->GetDistortionCalData(out) : 1;
}

int CImageSensorIMX505::ExtBaseCalDataGet(sExtBaseCalData* out) {
  return calParser != nullptr ? calParser->GetExtBaseCalData(out) : 1;
}

uint32_t CImageSensorIMX505::GetProjectID() {
  return calParser != nullptr ? calParser->GetBuildInfoCameraProject() : 0;
}

uint32_t CImageSensorIMX505::GetProjectVer() {
  return calParser != nullptr ? calParser->GetBuildInfoProjectVersion() : 0;
}

// Sets valid only when there is a record, so the caller has to start it at false.
float CImageSensorIMX505::GetFixedPinHoleFocalLength(bool& valid) {
  if (apsCal == nullptr) {
    return 0.0f;
  }
  valid = true;
  return apsCal->dynamicDistortionFactor_b;
}

// Logs the record as it stands; ModuleInfoGet_New is what has the parser fill it.
void CImageSensorIMX505::FocusCalibrationPrint() {
  // The focus limits are the parser's; without it only the APS record's items are printed.
  if (apsCal == nullptr) {
    return;
  }
  const sApsCalData& aps = *apsCal;
  vrm::CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", Name(),
                      aps.infdPeak);
  vrm::CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", Name(),
                      aps.mcupPeak);
  vrm::CLogger::Print("%s APS_sensor_infinity_temp:                                 %8.8f\n",
                      Name(), static_cast<double>(aps.calTempA));
  vrm::CLogger::Print("%s APS_sensor_macro_temp:                                    %8.8f\n",
                      Name(), static_cast<double>(aps.calTempB));
  vrm::CLogger::Print("%s APS_infinity_ChartDistance:                               %8.8f\n",
                      Name(), static_cast<double>(aps.chartDistanceA));
  vrm::CLogger::Print("%s APS_macro_ChartDistance:                                  %8.8f\n",
                      Name(), static_cast<double>(aps.chartDistanceB));
  vrm::CLogger::Print("%s vcm sag                                                   %8.8f\n",
                      Name(), static_cast<double>(aps.vcmSagUm));
}

}  // namespace irisk
