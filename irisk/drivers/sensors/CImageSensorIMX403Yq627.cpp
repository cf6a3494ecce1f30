// The IMX403 on the Yq627 boards: its modes and start-up, the pair's master and slave, the combined
// exposure and frame-length update, and the embedded-data line.

#include "irisk/drivers/sensors/CImageSensorIMX403Yq627.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/abi/sensor_imx403.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_gpio.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/sensors/CImageSensorIMX403Tables.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

// The module byte that tells a calibrated module, and the camera build without focus pixels.
constexpr uint32_t kCalibrationByte = 32;
constexpr uint32_t kBuildWithoutFocusPixels = 131;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint32_t kSlowBusHz = 400000;
constexpr uint32_t kFastBusHz = 1000000;
// Keeps 18 bits and clears bit 0, so the second exposure is written as an even line count: 1001
// lines goes out as 1000.
constexpr uint32_t kSifrExposureMask = 0x3FFFE;
constexpr uint32_t kNvmHeadBytes = 256;

}  // namespace

CImageSensorIMX403Yq627::CImageSensorIMX403Yq627(const char* name, vrm::CObject* parent,
                                                 CSMBusController* bus,
                                                 const sSensorModuleDeviceData* moduleData)
    : CImageSensorIMX403(name, parent, bus, moduleData) {
  // These run after the base constructor so that they replace whatever tables it set. The three
  // belong together: a mode index is looked up in both tables, and configCount has to match their
  // six entries.
  modeTable = imx403_tables::_IMX403Yq627_Configs;
  readoutPositions = imx403_tables::_IMX403Yq627_Readout_Position;
  configCount = imx403_tables::kYq627Modes;
  frameLength = 0;
  syncDelay = 0;
  vrm::CLogger::Print("%s IMX403 on Yq627 created.\n", Name());
}

// The table is allocated in ModuleInfoGet only when the channel has a sideband lane, so the
// pointer may still be null here, which delete[] accepts.
CImageSensorIMX403Yq627::~CImageSensorIMX403Yq627() { delete[] embeddedTable; }

// Clearing bit 0 makes boards 90 and 91 both match, while 92 stays 92 and does not.
bool CImageSensorIMX403Yq627::PairBoard() { return (BoardIdentityGet().board & ~1u) == 90; }

void CImageSensorIMX403Yq627::GpioSet(uint32_t row, bool on) {
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance; configurator != nullptr) {
    configurator->GpioSet(row, on);
  }
}

// Power and pair control.

void CImageSensorIMX403Yq627::PowerOn() {
  // The role is read here because SpecialFn later drives this same line as an output on the
  // master. Once the broadcast has been switched, its level no longer tells which sensor is which.
  if (PairBoard()) {
    CSystemConfigurator* configurator = CSystemConfigurator::instance;
    const sGPIOMapEntry* strap =
        configurator != nullptr ? configurator->GpioEntryGet(kGpioBroadcastA) : nullptr;
    const bool readable =
        strap != nullptr && strap->driverGet != nullptr && strap->driverGet() != nullptr;
    // A strap that cannot be read makes the sensor a slave. The readable test must come first,
    // since it also proves that configurator is not null.
    master = readable && configurator->GpioRead(kGpioBroadcastA) != 0 ? 1 : 0;
    vrm::CLogger::Print("%s Sovik %s\n", Name(), master != 0 ? "master" : "slave");
  }
  CImageSensorIMX403::PowerOn();
}

// Each request acts only on a pair board and for one role: type 0 switches the broadcast and type
// 1 slows the bus, both on the master, and type 2 resets the pair's logic from the slave. A
// request that does not apply is ignored, and the result is 0 in every case.
uint64_t CImageSensorIMX403Yq627::SpecialFn(uint64_t type, uint64_t a, uint64_t b, uint64_t) {
  const bool pair = PairBoard();
  if (type == 0 && pair && master != 0) {
    vrm::CLogger::Print("enabling i2c broadcast...\n");
    GpioSet(kGpioBroadcastA, a != 0);
    GpioSet(kGpioBroadcastB, a != 0);
    // The comparison keeps the unsigned subtraction from wrapping. When b is not above the margin,
    // the broadcast still goes on but the earlier clamp stays in force. Limiting the result to
    // kNoClamp - 1 stops a real clamp from being mistaken for the value that means none.
    if (a != 0 && b > kExposureMargin) {
      shutterClamp = static_cast<uint32_t>(std::min<uint64_t>(b - kExposureMargin, kNoClamp - 1));
      vrm::CLogger::Print("%s: shutter clamped to %d - %f ms\n", Name(),
                          static_cast<int>(shutterClamp),
                          static_cast<double>(shutterClamp) * lineTime / 1000.0);
    } else if (a == 0) {
      shutterClamp = kNoClamp;
    }
  } else if (type == 1 && pair && master != 0 && CameraChannelGet() == 0) {
    // The bus is restored before Bus() is asked for, so the new clock goes to the restored
    // controller and not to the dummy one that StreamingStart may have put in its place.
    BusRestore();
    if (CSMBusController* bus = Bus(); bus != nullptr) {
      vrm::CLogger::Print("lower i2c speed of %s to 400KHz...\n", bus->Name());
      bus->SetOutputClockFrequency(kSlowBusHz);
    }
  } else if (type == 2 && pair && master == 0) {
    // The pair's logic resets on a low pulse of its reset line.
    GpioSet(kGpioPairReset, false);
    // Holds the line low between the two writes; without it the pulse would last only as long as
    // the calls themselves take.
    vrm::os::TaskDelay(1);
    vrm::CLogger::Print("%s: CPLD reset\n", Name());
    GpioSet(kGpioPairReset, true);
  }
  return 0;
}

// Start-up.

void CImageSensorIMX403Yq627::NvmHeadPrint() const {
  // Prints 16 bytes a row, stopping at 256 bytes or at the end of the image. Each byte takes three
  // characters, and the terminator that snprintf adds is overwritten by the next byte, so 16 * 3 +
  // 1 characters hold a full row.
  for (uint32_t at = 0; at < kNvmHeadBytes && at < nvmSize; at += 16) {
    char line[16 * 3 + 1] = {};
    for (uint32_t i = 0; i < 16; ++i) {
      std::snprintf(&line[3 * i], 4, "%02x ", ImageByte(at + i));
    }
    vrm::CLogger::Print("NVM -  %04llx: %s\n", static_cast<unsigned long long>(at), line);
  }
}

int CImageSensorIMX403Yq627::ModuleInfoGet() {
  const connectivity* wiring =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  // The channel's sideband lane carries the sensor's embedded-data line.
  sSensorStreamInfo& line = streamInfo[kSensorDataThumbnail];
  if (wiring != nullptr && wiring->sidebandLane[0] != -1) {
    line.enabled = 1;
    line.dataType = kEmbeddedDataType;
    line.bytes = kEmbeddedLineBytes;
    // Allocated once and kept when the module information is read again; the destructor frees it.
    if (embeddedTable == nullptr) {
      embeddedTable = new uint16_t[kEmbeddedPairs * 2];
    }
    // 0xFFFF is a register address that the decoding in ParseEmbeddedData does not handle, so
    // entries no line has filled yet are passed over.
    std::fill(embeddedTable, embeddedTable + kEmbeddedPairs * 2, 0xFFFF);
  } else {
    line.enabled = 0;
  }
  const bool turned = wiring != nullptr && wiring->flagA == 4;
  pdafDescriptor = PDAF::SensorDescr::Get(turned ? PDAF::kSensorYF_IMX403_1x1HVD_ROT180
                                                 : PDAF::kSensorYF_IMX403_1x1HVD);
  // This has to come before the dump, the calibration byte and the choice of parser, which all
  // look at the memory image.
  IdentityAndMemoryRead();
  NvmHeadPrint();
  // These boards' modules have a calibration parser only when byte 32 names a calibrated one,
  // unless they are of the older family with its own.
  const uint8_t calibration = ImageByte(kCalibrationByte);
  // The older family is tested first, so for its modules byte 32 has no say in which parser is
  // created.
  if (OlderFamilyImage()) {
    OlderFamilyParserCreate();
  } else if (calibration == 2 || calibration == 3) {
    SectionedAndWholeImageParsersCreate();
  }
  if (pdafUnit == nullptr) {
    pdafUnit = new (std::nothrow) PDAF::SensorUnit{};
  }
  if (wholeImageParser != nullptr &&
      wholeImageParser->GetBuildInfoCameraBuild() != kBuildWithoutFocusPixels) {
    PdafUnitDecode();
  }
  ModuleRecordFill();
  return 0;
}

bool CImageSensorIMX403Yq627::FocusPixelBuild() {
  if (wholeImageParser == nullptr) {
    return false;
  }
  const uint32_t build = wholeImageParser->GetBuildInfoCameraBuild();
  // Bit 7 set and a value below 131 leaves just 128, 129 and 130. This is narrower than the test
  // in ModuleInfoGet, which decodes the unit for any build other than 131.
  return (build & 0x80) != 0 && build < kBuildWithoutFocusPixels;
}

int CImageSensorIMX403Yq627::InitSettingsSet(uint32_t registerListIndex) {
  using namespace imx403_tables;
  Reset();
  linkLanes = 2;
  if (SecondRevision()) {
    // Variant 3 takes the TY lists and every other variant the TN ones.
    const bool ty = chipVariant == 3;
    const sCfgRegSetting* table =
        ty ? _sSensorRegCfgIMX403Yq627_TY_Ptrs : _sSensorRegCfgIMX403Yq627_TN_Ptrs;
    pCfgRegSettings = table;
    vrm::CLogger::Print(ty ? "IMX%x ES2 TY Sensor C%04X Config, Cfg#: %d\n"
                           : "IMX%x ES2 TN Sensor C%04X Config, Cfg#: %d\n",
                        static_cast<unsigned>(kSensorId), unsigned{ConfigurationValue()},
                        static_cast<int>(registerListIndex));
    // The common list sits after the six mode lists, at entry 6, and is sent before the mode's own
    // list so that the mode's values win where both write a register. Only the low 16 bits of
    // count are the length.
    const sCfgRegSetting& common = table[kYq627CommonEntry];
    RegisterListSend(common.list, common.count & 0xFFFF);
    if (registerListIndex < kYq627ListEntries) {
      const sCfgRegSetting& list = table[registerListIndex];
      RegisterListSend(list.list, list.count & 0xFFFF);
    }
  } else {
    VRM_ERROR("IMX403 ES1 not supported on Yq627\n");
  }
  if (const sCImageSensorConfig* record = ConfigGet(registerListIndex); record != nullptr) {
    // Records the length the mode's list has just programmed, 4724 lines for mode 0, so that
    // ExposureWithTotalVUpdate queues a frame length only when it differs from this one.
    frameLength = record->frameLength;
  }
  CurrAgileFreqArraySet(0, nullptr, 0);
  RegOneWordUpdate(imx403::kClockControl, 0x0C00, kTimeout);
  RegOneByteUpdate(imx403::kClockMode, 1, kTimeout);
  RegOneByteUpdate(imx403::kLinkLanesA, linkLanes, kTimeout);
  RegOneByteUpdate(imx403::kLinkLanesB, linkLanes, kTimeout);
  if (CPowerSupply* supply = CPowerSupply::instance; supply != nullptr) {
    supply->MiscOutputSet(kOutputSecondAnalog, 0.0f, 0, 0);
  }
  LinkAndReadoutSetUp();
  const uint32_t value = OrientationRegValGet(static_cast<eImageSensorOrientation>(orientation));
  RegOneByteUpdate(imx403::kOrientation, static_cast<uint8_t>(value & 0xFF), kTimeout);
  return 0;
}

// Per-frame updates: every form is the combined one.

int CImageSensorIMX403Yq627::ExposureUpdate(uint32_t exposure) {
  // A zero exposure or offset means "leave as it is" in the combined update, which is how the
  // shorter forms pass what they do not change.
  return ExposureWithTotalVUpdate(0, 0, exposure, 0);
}

int CImageSensorIMX403Yq627::ExposureUpdate(uint32_t exposure, uint32_t sifrExposure) {
  return ExposureWithTotalVUpdate(0, 0, exposure, sifrExposure);
}

int CImageSensorIMX403Yq627::ExposureWithTotalVUpdate(uint32_t frameLines, uint32_t exposure) {
  return ExposureWithTotalVUpdate(frameLines, 0, exposure, 0);
}

int CImageSensorIMX403Yq627::TotalVSizeSet(uint32_t frameLines) {
  return ExposureWithTotalVUpdate(frameLines, 0, 0, 0);
}

int CImageSensorIMX403Yq627::TotalVSizeSet(uint32_t frameLines, uint32_t sifrOffset) {
  return ExposureWithTotalVUpdate(frameLines, sifrOffset, 0, 0);
}

// Queues whatever has to change and sends it with one Trigger, so that frame length and exposure
// go out as a single update. The remembered values are changed only after the Trigger succeeds.
// With nothing queued it returns 0 without triggering.
int CImageSensorIMX403Yq627::ExposureWithTotalVUpdate(uint32_t frameLines, uint32_t sifrOffset,
                                                      uint32_t exposure, uint32_t sifrExposure) {
  const uint32_t lines = FrameSizeQuery(frameLines, false);
  bool queued = false;
  bool frameWritten = false;
  if (lines != 0 && lines != frameLength) {
    // While the master's broadcast is on, the pair's frame length is the other sensor's to set.
    const bool held = PairBoard() && master != 0 && CSystemConfigurator::instance != nullptr &&
                      CSystemConfigurator::instance->GpioRead(kGpioBroadcastA) == 1;
    if (!held) {
      Queue(imx343::kFrameLength, 3, lines);
      queued = true;
      frameWritten = true;
    }
  }
  if (sifrOffset != 0) {
    Queue(imx403::kSifrBaseOffset, 3, sifrOffset & 0xFFFFFF);
    queued = true;
  }
  // Without a frame length the exposure has no frame to stay inside.
  const int64_t cap = lines != 0 ? int64_t{lines} - kExposureMargin : INT64_MAX;
  if (exposure != 0) {
    const uint32_t shortest = LinesOf(exposure, cap);
    // The exposure is held first to the frame, through cap, and then to the limit set with the
    // broadcast. The second exposure below is held to the frame alone.
    Queue(imx343::kCoarseIntegration, 3, std::min(shortest, shutterClamp) & exposureMask);
    queued = true;
  }
  if (sifrExposure != 0) {
    Queue(imx343::kSecondIntegration, 3, LinesOf(sifrExposure, cap) & kSifrExposureMask);
    queued = true;
    UpdateSifrQuietTime();
  } else if (sifrOffset != 0) {
    UpdateSifrQuietTime();
  }
  if (!queued) {
    return 0;
  }
  const uint32_t result = Trigger(true, kI2CUpdateExposureAndFrameLength);
  // Returning before the members are updated means that a failed frame length still differs from
  // frameLength, so the next call queues it again.
  if (result != 0) {
    return static_cast<int>(result);
  }
  if (sifrOffset != 0) {
    sifrReadoutOffset = sifrOffset;
  }
  // A length held back by the broadcast is not recorded either, so asking for it again once the
  // broadcast is off does write it.
  if (frameWritten) {
    frameLength = lines;
  }
  return 0;
}

// Streaming.

int CImageSensorIMX403Yq627::StreamingStart() {
  // Clears valid, so temperature, frame count and exposure are not answered from the previous
  // stream before a new line has been parsed.
  embedded = {};
  if (const int result = CImageSensorIMX403::StreamingStart(); result != 0) {
    return result;
  }
  vrm::CLogger::Print("%s IMX403: StreamingStart pID %x, syncMode %d\n", Name(),
                      BoardIdentityGet().board, static_cast<int>(syncMode));
  const auto sync = static_cast<uint32_t>(syncMode);
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // The switch follows the base start, which therefore still talks over the bus as it was. From
  // here on register traffic goes to the dummy controller, until StreamingStop or SpecialFn type 1
  // restores the bus.
  if (PairBoard() && (sync == 2 || sync == 3) && configurator != nullptr &&
      configurator->DummyInstanceGet() != nullptr) {
    CSMBusController* own = Bus();
    vrm::CLogger::Print("switch from %s to dummy i2c\n", own != nullptr ? own->Name() : "-");
    BusReplace(configurator->DummyInstanceGet());
    if (CameraChannelGet() == 0) {
      // Type 2 acts only on the slave, so this call does nothing if the sensor on channel 0 is the
      // master.
      SpecialFn(2, 0, 0, 0);
    }
  }
  shutterClamp = kNoClamp;
  return 0;
}

int CImageSensorIMX403Yq627::StreamingStop() {
  if (PairBoard()) {
    // The bus must be back before the base class stops the stream, or its writes would go to the
    // dummy controller. The master then ends the broadcast and returns to 1 MHz, undoing the 400
    // kHz of SpecialFn type 1.
    BusRestore();
    if (master != 0 && static_cast<uint32_t>(syncMode) == 1) {
      GpioSet(kGpioBroadcastA, false);
      GpioSet(kGpioBroadcastB, false);
      if (CSMBusController* bus = Bus(); bus != nullptr) {
        bus->SetOutputClockFrequency(kFastBusHz);
      }
    }
  }
  return CImageSensorIMX403::StreamingStop();
}

// Readings.

float CImageSensorIMX403Yq627::SensorTemperatureReadGet() {
  if (streaming != 0 && embedded.valid != 0) {
    RegOneByteUpdate(imx403::kThermalControl, 1, kTimeout);
    // Maps code 0 to -10 and code 2047 to 95; code 780 gives 780 * 105 / 2047 - 10, about 30.0.
    // The int16_t copy drops the fraction.
    lastTemperature = static_cast<float>(EmbeddedTemperatureGet() * 105 / 2047.0 - 10.0);
    temperature = static_cast<int16_t>(lastTemperature);
    return lastTemperature;
  }
  if (PairBoard() && static_cast<uint32_t>(syncMode) != 0) {
    return 0.0f;  // the pair's sensors are not read one by one
  }
  return CImageSensorIMX403::SensorTemperatureReadGet();
}

uint32_t CImageSensorIMX403Yq627::GetFrameCount() {
  if (streaming != 0 && embedded.valid != 0) {
    // The embedded count is a single register byte, so it goes from 255 back to 0.
    return embedded.frameCount;
  }
  return CImageSensor::GetFrameCount();
}

void CImageSensorIMX403Yq627::ThumbnailSet(uint64_t hDivisor, uint64_t vDivisor) {
  const sCImageSensorConfig* mode = CurrentModeGet();
  // Saturating matters: plain truncation would turn a divisor of 2^32 into 0, whereas the
  // saturated one simply gives a quotient of 0.
  const uint32_t h = static_cast<uint32_t>(std::min<uint64_t>(hDivisor, UINT32_MAX));
  const uint32_t v = static_cast<uint32_t>(std::min<uint64_t>(vDivisor, UINT32_MAX));
  const uint32_t e = mode != nullptr ? base::DivideOrZero(uint32_t{mode->width}, h) : 0;
  const uint32_t g = mode != nullptr ? base::DivideOrZero(uint32_t{mode->height}, v) : 0;
  sSensorStreamInfo& record = streamInfo[kSensorDataEmbedded];
  record.width = e / 2;
  record.height = g / 2;
  // Comes to 8 bytes for each output position. For mode 0, 4224 x 3176, with both divisors 4, e is
  // 1056 and g is 794, giving 528 x 397 and 1676928 bytes. The masks drop an odd last column or
  // row, as the halving above does.
  record.bytes = uint64_t{2} * (e & 0xFFFE) * (g & 0xFFFE);
}

void CImageSensorIMX403Yq627::PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) {
  // The geometry is given only for a module whose calibration parser names a camera build that
  // carries focus pixels.
  if (FocusPixelBuild()) {
    CImageSensorIMX403::PDAFInfoGet(mode, out);
  } else if (out != nullptr) {
    *out = {};
  }
}

void CImageSensorIMX403Yq627::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) {
  if (type != nullptr) {
    *type = {};
  }
  if (a != nullptr) {
    *a = false;
  }
  if (b != nullptr) {
    *b = true;
  }
  if (c != nullptr) {
    *c = FocusPixelBuild();
  }
}

// Embedded data.

int CImageSensorIMX403Yq627::ParseEmbeddedData(const void* line, uint64_t length, uint16_t* table,
                                               uint32_t pairs) {
  const auto* bytes = static_cast<const uint8_t*>(line);
  // An empty line counts as parsed and leaves the table alone; this is tested before the pointers,
  // so a null line of length 0 succeeds as well.
  if (length == 0) {
    return 1;
  }
  if (bytes == nullptr || table == nullptr) {
    return 0;
  }
  uint16_t address = 0;
  uint32_t n = 0;
  // The line is read as tag and value byte pairs, and a lone last byte is ignored. Address high
  // 0x01, address low 0x4D, then data 0x12 and data 0x34 store {0x014D, 0x12} and {0x014E, 0x34}.
  for (uint64_t at = 0; at + 1 < length;) {
    const uint8_t tag = bytes[at];
    const uint8_t next = bytes[at + 1];
    switch (tag) {
      case imx403::kTagSkipA:
      case imx403::kTagSkipB:
        // A skip tag stands alone without a value byte, so the scan moves one byte and the
        // continue bypasses the step of two below.
        at += 1;
        continue;
      case imx403::kTagAddressHigh:
        address = static_cast<uint16_t>((address & 0x00FF) | next << 8);
        break;
      case imx403::kTagAddressLow:
        address = static_cast<uint16_t>((address & 0xFF00) | next);
        break;
      case imx403::kTagData:
        // The table has a fixed room: a longer line is not one this sensor sends.
        if (n >= pairs) {
          vrm::CLogger::Print("ERR: embedded data past %u registers @ offset 0x%llx!\n", pairs,
                              static_cast<unsigned long long>(at));
          return 0;
        }
        table[2 * n] = address;
        table[2 * n + 1] = next;
        ++n;
        ++address;
        break;
      case imx403::kTagSkipData:
        // No value is stored, but the address still advances so that the data after it lands on
        // the right register.
        ++address;
        break;
      default: {
        vrm::CLogger::Print("ERR: unrecognized embedded data tag %02x @ offset 0x%llx!\n", tag,
                            static_cast<unsigned long long>(at));
        for (uint64_t row = 0; row < length; row += 16) {
          char text[16 * 3 + 1] = {};
          for (uint64_t i = 0; i < 16 && row + i < length; ++i) {
            std::snprintf(&text[3 * i], 4, "%02x ", bytes[row + i]);
          }
          vrm::CLogger::Print("emb -  %04llx: %s\n", static_cast<unsigned long long>(row), text);
        }
        return 0;
      }
    }
    at += 2;
  }
  return 1;
}

// Decodes the table only after the whole line has parsed, so a rejected line leaves the embedded
// record as it was.
int CImageSensorIMX403Yq627::ParseEmbeddedData(void* line, uint64_t length) {
  if (embeddedTable == nullptr) {
    return 0;
  }
  if (ParseEmbeddedData(line, length, embeddedTable, kEmbeddedPairs) == 0) {
    return 0;
  }
  for (uint32_t i = 0; i < kEmbeddedPairs; ++i) {
    const uint16_t reg = embeddedTable[2 * i];
    const auto value = static_cast<uint8_t>(embeddedTable[2 * i + 1]);
    switch (reg) {
      case 0x0018:
        embedded.frameCount = value;
        break;
      case 0x012A:
        embedded.temperature[0] = value;
        break;
      case 0x012B:
        embedded.temperature[1] = value;
        // Set with the second temperature byte, when both are present. It stays set until
        // StreamingStart clears the record, and the readings taken from embedded data depend on
        // it.
        embedded.valid = 1;
        break;
      case 0x0149:
        embedded.analogCode = value;
        break;
      case 0x014B:
        embedded.digitalCode = value;
        break;
      case 0x014D:
      case 0x014E:
      case 0x014F:
        // The highest byte comes first: registers holding 0x00, 0x12 and 0x34 are put together as
        // 0x1234, or 4660 lines, in GetExpoSettingFromEmbeddedData.
        embedded.exposure[reg - 0x014D] = value;
        break;
      default:
        break;
    }
  }
  return 1;
}

int CImageSensorIMX403Yq627::GetExpoSettingFromEmbeddedData(uBTColorEntry16* analog,
                                                            uBTColorEntry16* digital,
                                                            uint32_t* exposure) {
  // On a 0 return the outputs are left untouched, so the caller must check the result before using
  // them.
  if (!PairBoard() || streaming == 0 || embedded.valid == 0) {
    return 0;
  }
  // The gain is 256 / (256 - code), scaled so that 256 stands for 1.0: code 0 gives 256, code 128
  // gives 512 and code 192 gives 1024.
  const auto gain = static_cast<uint16_t>(256.0 / (256 - embedded.analogCode) * 256);
  const auto digitalGain = static_cast<uint16_t>(embedded.digitalCode * 8);
  if (analog != nullptr) {
    analog->channel = {gain, gain, gain, gain};
  }
  if (digital != nullptr) {
    digital->channel = {digitalGain, digitalGain, digitalGain, digitalGain};
  }
  if (exposure != nullptr) {
    const uint32_t lines = uint32_t{embedded.exposure[0]} << 16 |
                           uint32_t{embedded.exposure[1]} << 8 | embedded.exposure[2];
    *exposure = lines * lineLength;
  }
  return 1;
}

}  // namespace irisk
