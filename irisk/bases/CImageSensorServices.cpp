// What every sensor driver shares: register lists in bursts, register-list searches, the CRC-8,
// the calibration-memory copy, the module data, the user's register overrides, the event log, the
// information dumps, the frame counter and the values derived from the sensor's timing.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CNVStorageCalSections.h"
#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

// EventName indexes this table with the raw event type, so the entries must stay in the numeric
// order of evtType.
constexpr const char* kEventNames[] = {"RVSync",      "FVSync",    "DmaDone", "SourceGo",
                                       "Misc_Signal", "I2C_Write", "I2C_Misc"};

const char* EventName(uint32_t type) {
  // A type beyond the table yields "?" instead of reading past its end.
  return type < std::size(kEventNames) ? kEventNames[type] : "?";
}

/// The pairs from `first` that one burst takes: consecutive registers, at most the burst limit.
uint32_t BurstLength(const uint16_t* pairs, uint32_t first, uint32_t count) {
  // The count starts at one without a check, so `first` must be below `count`. In return a caller
  // that advances by the result moves on with each burst and its loop ends.
  uint32_t length = 1;
  // Addresses 0x0100, 0x0101, 0x0103 give a burst of 2 and then one of 1. The cast back to 16 bits
  // makes 0x0000 count as the successor of 0xFFFF; without it the sum would be 0x10000 and never
  // match.
  while (first + length < count && length < CImageSensor::kBurstRegisters &&
         pairs[2 * (first + length)] ==
             static_cast<uint16_t>(pairs[2 * (first + length - 1)] + 1)) {
    ++length;
  }
  return length;
}

/// Two bytes as the event log reads them: the first in the low half.
uint32_t LittleEndian16(const uint8_t* bytes, uint32_t length) {
  // A register address is sent high byte first, so 0x0160 arrives here as 01 60 and is logged as
  // 0x6001. At least one byte must be present, which holds because a burst is never empty.
  return length >= 2 ? uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 : bytes[0];
}

// Keeps the earliest non-zero status: a later success does not hide a failure, and a later failure
// does not replace it.
uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

}  // namespace

// `count` is in pairs, so `pairs` holds twice as many words: address, value, address, value. A
// failed burst does not stop the ones after it; the result is the first failure, or 0 for an empty
// list.
uint32_t CImageSensor::sendSensorConfig(uint32_t count, const uint16_t* pairs) {
  CSMBusController* bus = Bus();
  uint32_t result = 0;
  for (uint32_t first = 0; first < count;) {
    const uint32_t length = BurstLength(pairs, first, count);
    const uint16_t address = pairs[2 * first];
    const uint8_t subAddr[2] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    uint8_t data[kBurstRegisters];
    for (uint32_t i = 0; i < length; ++i) {
      // Only the low byte of the value word goes out.
      data[i] = static_cast<uint8_t>(pairs[2 * (first + i) + 1]);
    }
    // Without a bus the burst counts as failed with status 1, but the loop goes on, so the event
    // log still shows what would have been written.
    const uint32_t status =
        bus != nullptr ? bus->Write(deviceAddress, subAddr, 2, data, length, kTimeout) : 1;
    EventLog(kEvtI2CWrite, LittleEndian16(subAddr, 2), LittleEndian16(data, length));
    result = FirstFailure(result, status);
    first += length;
  }
  return result;
}

// Uses up the caller's list: afterwards the pairs hold packed bytes and can't be sent or searched
// again. The memory has to stay valid until the controller has sent the batch. Without a bus it
// returns before it touches the list.
uint32_t CImageSensor::sendSensorConfigQueued(uint32_t count, uint16_t* pairs) {
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return 1;
  }
  uint32_t result = 0;
  for (uint32_t first = 0; first < count;) {
    // The length has to be taken before packing, which overwrites the addresses that it compares.
    const uint32_t length = BurstLength(pairs, first, count);
    // The burst is packed over its own pairs (address most significant first, then the values),
    // where the controller still finds it when the trigger sends the batch. Each byte is read
    // before anything is written over it.
    auto* packed = reinterpret_cast<uint8_t*>(pairs + 2 * first);
    const uint16_t address = pairs[2 * first];
    packed[0] = static_cast<uint8_t>(address >> 8);
    packed[1] = static_cast<uint8_t>(address);
    // Value i is read from byte 4i + 2 or later and written to byte 2 + i, so the writes never
    // overtake the reads. A burst of n pairs fills 2 + n of its 4n bytes and leaves the next
    // burst's pairs untouched.
    for (uint32_t i = 0; i < length; ++i) {
      packed[2 + i] = static_cast<uint8_t>(pairs[2 * (first + i) + 1]);
    }
    result = FirstFailure(
        result, bus->EnqueueWrite(deviceAddress, packed, 2, packed + 2, length, kTimeout));
    EventLog(kEvtI2CWrite, LittleEndian16(packed, 2), LittleEndian16(packed + 2, length));
    first += length;
  }
  // The trigger runs even if a burst could not be queued, so those that were queued still go out.
  // A queueing failure takes precedence over the trigger's own status in the result.
  return FirstFailure(result, bus->Trigger(true, kI2CUpdateNone, 0));
}

// Results line up with `entries`: out[i] answers entries[i], so `out` needs room for `count`
// bytes. An address that is not in the list leaves its byte as the caller set it, unless
// `useDefaults` is given.
void CImageSensor::RegisterListSearch(const sRegSearchEntry* entries, uint16_t count,
                                      const uint16_t* list, uint32_t listCount, uint8_t* out,
                                      bool useDefaults) {
  // A list record is four bytes: the address, the value byte and a spare byte.
  for (uint16_t i = 0; i < count; ++i) {
    bool found = false;
    // The search stops at the first match, so of two records with the same address the earlier one
    // counts.
    for (uint32_t j = 0; j < listCount && !found; ++j) {
      if (list[2 * j] == entries[i].address) {
        out[i] = static_cast<uint8_t>(list[2 * j + 1]);
        found = true;
      }
    }
    if (!found && useDefaults) {
      out[i] = entries[i].defaultValue;
    }
  }
}

// The register starts at 0 and the bits go in most significant first, with no final inversion.
// Empty data therefore gives 0, and leading zero bytes do not change the result.
uint8_t CImageSensor::ComputeCRC8(const uint8_t* data, uint32_t length, uint8_t polynomial) {
  // The polynomial is passed with its top term included and its constant term left out. 0x83
  // becomes 0x107, and the cast drops the top bit to leave 0x07; with that divisor the single byte
  // 0x01 gives a CRC of 0x07.
  const auto divisor = static_cast<uint8_t>(polynomial << 1 | 1);
  uint8_t crc = 0;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) != 0 ? static_cast<uint8_t>(crc << 1 ^ divisor)
                              : static_cast<uint8_t>(crc << 1);
    }
  }
  return crc;
}

// Returns the number of bytes in range, which may be less than `length`, and 0 if there is no
// buffer or the offset lies at or past its end.
uint32_t CImageSensor::NVMDataGet(uint32_t offset, uint8_t* destination, uint32_t length,
                                  bool reload) {
  if (nvmData == nullptr || offset >= nvmSize) {
    return 0;
  }
  // The check above keeps this subtraction from wrapping. With a size of 100, an offset of 90 and
  // a length of 32, n is 10.
  const uint32_t n = std::min(length, nvmSize - offset);
  // The buffered copy is used as it stands only if the caller asks for no reload and skipNvmReload
  // is set.
  if (reload || skipNvmReload == 0) {
    NVMDataLoadFromSensor(offset, n);
  }
  // A null destination is allowed: the call then refreshes the buffer, if a reload is due, and
  // reports the length.
  if (destination != nullptr) {
    std::memcpy(destination, static_cast<const uint8_t*>(nvmData) + offset, n);
  }
  return n;
}

void CImageSensor::NVStorageInit(CNVStorageSerialNumber* serial, CNVStorageColorCal* colour,
                                 CNVStorageLscCal* lsc, CNVStorageDpc*, CNVStorageCilCal*) {
  // A section counts only when it is given and its current bank validates. The base keeps nothing
  // of the defect list (a driver with a defect table reads it) and leaves the indicator-LED
  // section to the LED driver.
  if (serial != nullptr && serial->Validate() != 0) {
    // Zeroed first, so that what is not filled in below reads as absent when ModuleSerialTake
    // tests it.
    sModuleSerialData data{};
    data.moduleId = serial->GetModuleID();
    data.serial = serial->GetSerialNumString();
    CNVStorageSerialNumber::stDate date{};
    data.hasDate = serial->GetDate(&date) != 0;
    data.year = date.year;
    // The month and day fields carry the work week and the day of the week, not a calendar date.
    data.month = date.workWeek;
    data.day = date.dayOfWeek;
    CNVStorageSerialNumber::stModuleConfig config{};
    data.hasConfig = serial->GetModuleConfig(&config) != 0;
    data.lensId = config.lensID;
    data.irFilterId = config.irFilterID;
    data.config = config.integrator;
    data.configExtra = config.build;
    data.actuatorId = config.byte7High;
    data.nvmRevision = serial->GetNVMRevision();
    ModuleSerialTake(data);
  }
  if (colour != nullptr && colour->Validate() != 0) {
    ModuleColourTake({.mode = static_cast<uint32_t>(colour->GetMode()),
                      .scaleShift = colour->GetScaleFactor(),
                      .rgA = colour->GetRgA(),
                      .bgA = colour->GetBgA(),
                      .rgD50 = colour->GetRgD50(),
                      .bgD50 = colour->GetBgD50()});
  }
  // The pointer itself is kept, so the section must outlive its use here. A missing or invalid
  // section clears the one from an earlier call.
  lscCal = lsc != nullptr && lsc->Validate() != 0 ? lsc : nullptr;
}

// Merges field by field: whatever the section lacks keeps its earlier value in the module
// information.
void CImageSensor::ModuleSerialTake(const sModuleSerialData& serial) {
  sCImageSensorModuleInfo& info = *moduleInfo;
  // Zero and negative ids count as absent; the test comes before the cast, which would turn a
  // negative id into a huge one.
  if (serial.moduleId > 0) {
    info.moduleId = static_cast<uint32_t>(serial.moduleId);
  }
  if (serial.serial != nullptr) {
    // strncpy adds no terminator when the source fills the space, so the last byte is set by hand.
    std::strncpy(info.serial, serial.serial, sizeof info.serial - 1);
    info.serial[sizeof info.serial - 1] = '\0';
  }
  if (serial.hasDate) {
    info.year = serial.year;
    info.month = serial.month;
    info.day = serial.day;
  }
  if (serial.hasConfig) {
    // This flag is what makes Info print the lens id.
    info.lensPresent = 1;
    info.lensId = serial.lensId;
    info.irFilterId = serial.irFilterId;
    info.moduleConfig = serial.config;
    info.moduleConfigExtra = serial.configExtra;
    info.actuatorId = serial.actuatorId;
    info.moduleConfigLoaded = 1;
  }
  if (serial.nvmRevision > 0) {
    info.nvmRevision = static_cast<uint32_t>(serial.nvmRevision);
  }
}

// The mode picks which of the two sets is filled and is recorded beside it. Any other mode leaves
// both sets and the recorded mode alone.
void CImageSensor::ModuleColourTake(const sModuleColourData& colour) {
  sCImageSensorModuleInfo& info = *moduleInfo;
  uint16_t* set = nullptr;
  if (colour.mode == 1) {
    set = info.colourSet1;
    info.colourCalMode = 1;
  } else if (colour.mode == 0) {
    set = info.colourSet0;
    info.colourCalMode = 0;
  } else {
    return;
  }
  // This order is the layout of a stored set: A red and blue first, then D50 red and blue.
  const int32_t ratios[4] = {colour.rgA, colour.bgA, colour.rgD50, colour.bgD50};
  for (int i = 0; i < 4; ++i) {
    // A ratio of zero or less leaves the old entry in place. A ratio of 150 with a scale shift of
    // 2 is stored as 600.
    if (ratios[i] > 0) {
      set[i] = static_cast<uint16_t>(
          base::ShiftLeft(static_cast<uint32_t>(ratios[i]), colour.scaleShift));
    }
  }
}

// Copies from the module information already in memory and does not read the storage again.
void CImageSensor::NVStorageModSerialNumReloadModule(
    sCImageSensorModuleSerialNumberInfo* info) const {
  if (info == nullptr) {
    return;
  }
  info->moduleConfig = moduleInfo->moduleConfig;
  // The length is the destination's, so the serial in the module information must be at least as
  // long.
  std::memcpy(info->serial, moduleInfo->serial, sizeof info->serial);
  info->nvmRevision = moduleInfo->nvmRevision;
}

void CImageSensor::CustomSettingsSet(uint16_t count, const uint16_t* addresses,
                                     const uint8_t* values) {
  // The host gives the count; the table holds 64.
  if (count > kCustomSettings) {
    VRM_WARNING("%s: %u custom settings, keeping the first %d\n", Name(), unsigned{count},
                kCustomSettings);
    count = kCustomSettings;
  }
  // Missing arrays are treated as an empty list, which clears the table.
  if (count > 0 && (addresses == nullptr || values == nullptr)) {
    count = 0;
  }
  // A call replaces the whole table; entries beyond the new count stay in memory but are no longer
  // read.
  customCount = count;
  for (uint16_t i = 0; i < count; ++i) {
    custom[i] = {.address = addresses[i], .value = values[i]};
  }
}

// Writes one register at a time in table order, so if an address is listed twice the later value
// is the one that stays.
void CImageSensor::CustomSettingsProgram() {
  CSMBusController* bus = Bus();
  for (uint16_t i = 0; i < customCount; ++i) {
    vrm::CLogger::Print("%s: sensor setting overwritten! address=%#x, value=%#x.\n", Name(),
                        unsigned{custom[i].address}, unsigned{custom[i].value});
    if (bus != nullptr) {
      bus->Write(deviceAddress, custom[i].address, custom[i].value, kTimeout);
    }
  }
}

void CImageSensor::EventLog(evtType type, uint64_t value, uint32_t word) {
  // The log is a ring: the counter is the running total and its remainder picks the slot, so a
  // full log overwrites its oldest event.
  sEvent& event = events[eventCounter % eventCapacity];
  event.type = type;
  // The type decides which form of the payload is stored. EventDump makes the same comparison to
  // read it back, so the two must change together.
  if (type <= kEvtSourceGo) {
    event.frame = {.timestamp = value, .frameCount = word};
  } else {
    // Only the low 32 bits of `value` are kept for these events.
    event.words = {.first = static_cast<uint32_t>(value), .second = word};
  }
  ++eventCounter;
}

void CImageSensor::EventDump() const {
  vrm::CLogger::Print("  Sensor Name = %s, evtCounter %d\n", Name(),
                      static_cast<int>(eventCounter));
  if (eventCounter == 0) {
    vrm::CLogger::Print("    No events issued so far.\n");
    return;
  }
  const uint32_t shown = std::min(eventCounter, eventCapacity);
  const float frequency = static_cast<float>(IspTimestampFrequency());
  for (uint32_t k = 0; k < shown; ++k) {
    // Walks from the oldest kept event to the newest. With a capacity of 4 and 6 events logged,
    // the slots come out as 2, 3, 0, 1.
    const uint32_t slot = (eventCounter - shown + k) % eventCapacity;
    const sEvent& event = events[slot];
    const char* name = EventName(event.type);
    if (event.type <= kEvtSourceGo) {
      const float seconds =
          frequency > 0.0f ? static_cast<float>(event.frame.timestamp) / frequency : 0.0f;
      vrm::CLogger::Print("%s -%02d:     [%s] \t->         ts: [%f] fc= %d\n", Name(),
                          static_cast<int>(slot), name, static_cast<double>(seconds),
                          static_cast<int>(event.frame.frameCount));
    } else if (event.type == kEvtMiscSignal) {
      vrm::CLogger::Print("%s -%02d: [%s] \t-> words: %#x, %#x\n", Name(), static_cast<int>(slot),
                          name, event.words.first, event.words.second);
    } else {
      vrm::CLogger::Print("%s -%02d: [%s] \t-> reg: %#04x, value: %d, %#04x\n", Name(),
                          static_cast<int>(slot), name, event.words.first,
                          static_cast<int>(event.words.second), event.words.second);
    }
  }
}

void CImageSensor::Info() const {
  CDeviceDriver::Info();
  auto* self = const_cast<CImageSensor*>(this);
  const float frameTime = FrameTimeGet();
  const float readOut = self->ReadOutTimeGet();
  // Widened before multiplying, since the product of the two can exceed 32 bits. A pixel rate of
  // 7663872 over 640 x 480 = 307200 clocks gives about 24.95 frames per second.
  const uint64_t clocksPerFrame = uint64_t{lineLength} * frameLength;
  const float frameRate = clocksPerFrame != 0
                              ? static_cast<float>(pixelRate) / static_cast<float>(clocksPerFrame)
                              : 0.0f;
  InfoPrint("  I2C: %p\n", static_cast<void*>(controller_));
  InfoPrint("  Main Clock: %d\n", static_cast<int>(pixelRate));
  InfoPrint("  TotalH: %d, microsecondPerHLine (us) %f\n", int{lineLength},
            static_cast<double>(lineTime));
  InfoPrint("  TotalV: %d, OneFrameTime (us) %f\n", static_cast<int>(frameLength),
            static_cast<double>(frameTime));
  // The blanking time is what remains of the frame time after the readout.
  InfoPrint("  ReadOutTime (us): %f, VBlank (us) %f \n", static_cast<double>(readOut),
            static_cast<double>(frameTime - readOut));
  InfoPrint("  Frame rate %f, Sensor Temperature %d\n", static_cast<double>(frameRate),
            int{temperature});
  InfoPrint("  NVM data size: %d\n", static_cast<int>(nvmSize));
  InfoPrint("  numTestPatterns %d\n", static_cast<int>(testPatternCount));
  const sCImageSensorModuleInfo& info = *moduleInfo;
  // Pairs a presence flag with its own format string and id, so that a part not marked present is
  // left out of the dump.
  const struct {
    uint16_t present;
    const char* format;
    uint16_t id;
  } ids[] = {{info.actuatorPresent, "  Actuator Id: %d\n", info.actuatorId},
             {info.lensPresent, "  Lens Id: %d\n", info.lensId},
             {info.irFilterPresent, "  IRFilter Id: %d\n", info.irFilterId},
             {info.ledPresent, "  LED Id: %d\n", info.ledId},
             {info.focusPresent, "  Focus Id: %d\n", info.focusId}};
  for (const auto& id : ids) {
    if (id.present != 0) {
      InfoPrint(id.format, int{id.id});
    }
  }
}

void CImageSensor::SensorConfigsPrint() {
  if (pCfgRegSettings == nullptr) {
    VRM_ERROR("%s: pCfgRegSettings must point to active sensor config table.\n",
              "SensorConfigsPrint");
    return;
  }
  // The version is packed one byte per part: 0x010203 prints as v1.2.3.
  vrm::CLogger::Print("**** Sensor ID: %x, Config Version: v%x.%x.%x ****\n",
                      static_cast<unsigned>(IDGet()), (configVersion >> 16) & 0xFF,
                      (configVersion >> 8) & 0xFF, configVersion & 0xFF);
  for (size_t i = 0; i < configCount; ++i) {
    const char* name = pCfgRegSettings[i].name;
    vrm::CLogger::Print("Cfg%zu:\t%s\n", i, name != nullptr ? name : "");
  }
}

// The driver names the register through GetFrameCntRegAddr. The counter read is a single byte, so
// it runs from 0 to 255 and wraps; a difference between two readings has to be taken modulo 256.
uint32_t CImageSensor::GetFrameCount() {
  const uint16_t reg = GetFrameCntRegAddr();
  if (reg == kNoFrameCountRegister) {
    VRM_WARNING("%s not implemented for %s\n", "GetFrameCount", Name());
    return kNoValue;
  }
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  uint8_t count = 0;
  CSMBusController* bus = Bus();
  // A missing bus is handled like a failed read, and the short circuit keeps the null pointer from
  // being used.
  if (bus == nullptr || bus->Read(deviceAddress, subAddr, 2, &count, 1, kTimeout) != 0) {
    VRM_WARNING("%s: i2c access failed\n", "GetFrameCount");
    return kNoValue;
  }
  return count;
}

// Recovers two 16-bit values from the mode's own register list, without reading the sensor. Both
// are 0 if the mode is unknown or its list has none of the four registers, and either output may
// be null.
void CImageSensor::ScanWindowGet(uint32_t configuration, uint16_t* first, uint16_t* second) {
  uint16_t scan[2] = {};
  if (pCfgRegSettings != nullptr && configuration < configCount) {
    const sCfgRegSetting& setting = pCfgRegSettings[configuration];
    // Only the low half of the count word is the number of pairs.
    const uint32_t count = setting.count & 0xFFFF;
    for (uint32_t i = 0; i < count && setting.list != nullptr; ++i) {
      const sRegPair& pair = setting.list[i];
      if (pair.address >= 0x0160 && pair.address <= 0x0163) {
        // The even address holds the high byte and the odd one the low byte. 0x0160 = 0x01 and
        // 0x0161 = 0x40 give scan[0] = 0x0140, or 320; 0x0162 and 0x0163 fill scan[1] the same
        // way.
        const unsigned which = (pair.address - 0x0160) / 2;
        const unsigned shift = (pair.address & 1) == 0 ? 8 : 0;
        scan[which] |= static_cast<uint16_t>((pair.value & 0xFF) << shift);
      }
    }
  }
  if (first != nullptr) {
    *first = scan[0];
  }
  if (second != nullptr) {
    *second = scan[1];
  }
}

uint32_t CImageSensor::PixelMaxValueGet(uint32_t configuration) {
  const sCImageSensorConfig* config = ConfigGet(configuration);
  const uint32_t bits =
      config != nullptr ? RawPixelCountGet(static_cast<eFEPixelFormat>(config->pixelFormat)) : 0;
  // Ten bits give 1023, and an unknown mode, with 0 bits, gives 0. The shift is done in 64 bits so
  // that a depth of 32 still yields 0xFFFFFFFF.
  return static_cast<uint32_t>(base::ShiftLeft(uint64_t{1}, bits) - 1);
}

void CImageSensor::HDRConfigGet(uint32_t configuration, uint32_t, sSensorHDRInfo* info) {
  if (info == nullptr) {
    return;
  }
  const sCImageSensorConfig* config = ConfigGet(configuration);
  // Both white levels get this same value, the largest raw pixel of the mode.
  const uint32_t white = PixelMaxValueGet(configuration);
  *info = {.reserved = 0,
           .ratio = kUnityRatio,
           .hdrInfo = config != nullptr ? config->hdrInfo : uint16_t{0},
           .whiteLevel = {white, white}};
}

int CImageSensor::UpdateHdrRatio(uint16_t requested) {
  const auto current = static_cast<uint32_t>(static_cast<int32_t>(currentConfig));
  // Outside an HDR mode the request is dropped and the earlier ratio stays; the return value is 0
  // either way.
  if (IsHDRConfiguration(current) == 0) {
    return 0;
  }
  const sCImageSensorConfig* config = ConfigGet(current);
  const int bits =
      config != nullptr
          ? static_cast<int>(RawPixelCountGet(static_cast<eFEPixelFormat>(config->pixelFormat)))
          : 0;
  const int tenBit = static_cast<int>(RawPixelCountGet(static_cast<eFEPixelFormat>(1)));
  // At the depth of pixel format 1 the exponent is 8 and the cap 256; two bits deeper it is 10 and
  // the cap 1024. The floor of 0 keeps the shift count from going negative when the mode is
  // unknown and its depth reads as 0.
  const int exponent = std::max(bits - tenBit + 8, 0);
  const auto cap =
      static_cast<uint16_t>(base::ShiftLeft(uint32_t{1}, static_cast<uint64_t>(exponent)));
  hdrRatioRequested = std::min(requested, cap);
  return 0;
}

// Fills `columns` values in `xs` and `rows` in `ys`, with both ends of the range included. If
// either array is missing, neither is written.
void CImageSensor::PerModuleComputeUniformLSCGridPos(uint8_t columns, uint8_t rows, float x0,
                                                     float x1, float y0, float y1, float* xs,
                                                     float* ys) {
  if (xs == nullptr || ys == nullptr) {
    return;
  }
  // A single column or row stands at the start.
  const float columnSteps = columns > 1 ? static_cast<float>(columns - 1) : 1.0f;
  const float rowSteps = rows > 1 ? static_cast<float>(rows - 1) : 1.0f;
  // Five columns from 0 to 1 land on 0, 0.25, 0.5, 0.75 and 1. Computing from the index rather
  // than adding a step keeps rounding errors from building up.
  for (int i = 0; i < columns; ++i) {
    xs[i] = x0 + static_cast<float>(i) * (x1 - x0) / columnSteps;
  }
  for (int j = 0; j < rows; ++j) {
    ys[j] = y0 + static_cast<float>(j) * (y1 - y0) / rowSteps;
  }
}

}  // namespace irisk
