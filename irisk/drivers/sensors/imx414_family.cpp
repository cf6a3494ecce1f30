// The IMX414 and IMX514 drivers' shared pieces: bus access, the secure start-up's upload and keys,
// the state word and status dump, the AUX bridge, the calibration-memory window, defects and the
// lens-shading grid positions.

#include "irisk/drivers/sensors/imx414_family.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk::imx414 {
namespace {

constexpr uint32_t kTicksPerUs = 6;  // of the ISP time code
constexpr uint32_t kUsPerTick = 1000;

uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value = value << 8 | p[i];
  }
  return value;
}

}  // namespace

uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

int TicksOf(uint64_t microseconds) { return static_cast<int>(microseconds / kUsPerTick); }

uint64_t NowUs() { return IspTimeCodeGet() / kTicksPerUs; }

uint32_t sBus::Read(uint16_t reg, uint8_t* data, uint32_t length, uint32_t timeout) const {
  const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(address, sub, sizeof sub, data, length, timeout) : 1;
}

uint32_t sBus::Write8(uint16_t reg, uint8_t value) const {
  return bus != nullptr ? bus->Write(address, reg, value, CIOController::kDefaultTimeout) : 1;
}

uint32_t sBus::Write16(uint16_t reg, uint16_t value) const {
  return bus != nullptr ? bus->Write(address, reg, value, CIOController::kDefaultTimeout) : 1;
}

uint32_t sBus::WriteBytes(uint16_t reg, const uint8_t* data, uint32_t length) const {
  const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr
             ? bus->Write(address, sub, sizeof sub, data, length, CIOController::kDefaultTimeout)
             : 1;
}

uint32_t sBus::Queue(uint16_t reg, uint32_t length, uint32_t value) const {
  return bus != nullptr ? bus->EnqueueQuickWrite(address, reg, 2, value, length,
                                                 CIOController::kDefaultTimeout)
                        : 1;
}

uint32_t sBus::Trigger(bool checkTime, eDeviceI2CUpdateType type) const {
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

bool sBus::IsDummy() const { return bus != nullptr && bus->IsDummy(); }

// The secure start-up.

sSecureBoot::sSecureBoot() {
  if (vrm::CResourcePool::instance != nullptr) {
    lock = vrm::CResourcePool::instance->Acquire();
  }
}

sSecureBoot::~sSecureBoot() {
  if (lock != 0 && vrm::CResourcePool::instance != nullptr) {
    vrm::CResourcePool::instance->Return(lock);
  }
}

void sSecureBoot::Lock() const {
  if (lock != 0) {
    vrm::os::ResourceLock(lock);
  }
}

void sSecureBoot::Unlock() const {
  if (lock != 0) {
    vrm::os::ResourceUnlock(lock);
  }
}

int sSecureBoot::Upload(const void* blob, uint32_t size, const sList& clockList) {
  if (Uploaded()) {
    vrm::CLogger::Print("ERR: boot sequence already uploaded.\n");
    return 1;
  }
  if (!CSecureBootUpload::Acceptable(blob, size)) {
    vrm::CLogger::Print("ERR: boot sequence of %u bytes refused.\n", static_cast<unsigned>(size));
    return 1;
  }
  if (!provisioned) {
    vrm::CLogger::Print("WRN: attempt to secure boot a non-provisioned sensor!\n");
  }
  // The certificate section of a provisioned part takes the host's key and the boot triggers;
  // a section that already ends with the triggers has them only once, after the key.
  auto finish = [](void* context, uint32_t index, CSecureBootUpload::CSectionEditor& editor) {
    auto& boot = *static_cast<sSecureBoot*>(context);
    if (index != 1 || !boot.provisioned || editor.Count() < 2) {
      return;
    }
    editor.DropLastIf(kBootTriggerB);
    editor.DropLastIf(kBootTriggerA);
    if (boot.hostKeySet) {
      uint16_t registers[kKeyBytes];
      for (uint32_t k = 0; k < kKeyBytes; ++k) {
        registers[k] = static_cast<uint16_t>(kHostKey + k);
      }
      boot.hostKeyMerged = editor.AppendBytes(registers, boot.hostKey, kKeyBytes);
    } else {
      vrm::CLogger::Print("ERR: no host key for the secure boot.\n");
    }
    editor.Append(kBootTriggerA, 1);
    editor.Append(kBootTriggerB, 1);
  };
  if (upload.Load(blob, size, kKeyBytes + 2, finish, this) != CSecureBootUpload::eResult::kLoaded) {
    vrm::CLogger::Print("ERR: boot sequence of %u bytes refused.\n", static_cast<unsigned>(size));
    return 1;
  }
  clock = clockList;
  totalCount = clock.count;
  for (uint32_t i = 0; i < 3; ++i) {
    section[i] = upload.Section(i);
    totalCount += section[i].count;
  }
  return 0;
}

int sSecureBoot::KeySet(const uint8_t* key, uint32_t length) {
  if (key != nullptr && length == kKeyBytes) {
    std::memcpy(hostKey, key, kKeyBytes);
    hostKeySet = true;
  }
  return 0;
}

int sSecureBoot::KeyGet(uint8_t* destination, uint32_t length, uint8_t* aux,
                        uint32_t auxLength) const {
  if (aux != nullptr) {
    std::memset(aux, 0, auxLength);
  }
  if (destination != nullptr && length >= kKeyBytes && provisioned && sensorKeyAvailable) {
    const uint32_t n = length >= kSensorKeyBytes ? kSensorKeyBytes : kKeyBytes;
    std::memcpy(destination, sensorKey, n);
    return static_cast<int>(n);
  }
  if (destination != nullptr) {
    std::memset(destination, 0, length);
  }
  vrm::CLogger::Print("PublicKeyGet: Not Available. %d %d %d\n", static_cast<int>(length),
                      provisioned ? 1 : 0, sensorKeyAvailable ? 1 : 0);
  return 0;
}

uint64_t SensorState(const sBus& sensor, bool wide) {
  uint8_t a[12] = {};
  uint8_t b[8] = {};
  sensor.Read(kStateA, a, sizeof a);
  sensor.Read(kStateB, b, wide ? 8 : 4);
  uint64_t state = uint64_t{a[3]} << 56 | uint64_t{a[7]} << 48 | uint64_t{a[11]} << 40;
  state |= BigEndian(b, 4);
  if (wide) {
    state |= uint64_t{b[7]} << 32;
  }
  return state;
}

void StatusDump(const sBus& sensor) {
  constexpr uint32_t kStatusBytes = 61;
  constexpr int kLinesPerPause = 4;
  constexpr int kPauseTicks = 5;
  uint8_t status[64] = {};
  sensor.Read(kStateA, status, kStatusBytes);
  uint8_t keys[128] = {};
  sensor.Read(kSensorKeyB, keys + 64, 64);
  sensor.Read(kSensorKeyA, keys, 64);
  vrm::CLogger::Print("\nstatus dump:\n");
  int lines = 0;
  auto dump = [&lines](uint16_t start, const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 8) {
      const uint8_t* p = data + i;
      vrm::CLogger::Print("%04x : %02x %02x %02x %02x %02x %02x %02x %02x\n",
                          static_cast<unsigned>(start + i), p[0], p[1], p[2], p[3], p[4], p[5],
                          p[6], p[7]);
      if (++lines % kLinesPerPause == 0) {
        vrm::os::TaskDelay(kPauseTicks);
      }
    }
  };
  dump(kStateA, status, kStatusBytes);
  dump(kSensorKeyA, keys, sizeof keys);
}

// Calibration memory.

bool NvmAccessible(const sBus& sensor) {
  const sRegisterByte writes[] = {
      {kLinkControl, 0}, {kLinkStart, 0}, {kLinkEnable, 0}, {kNvmPage, 0}, {kNvmControl, 1}};
  for (const sRegisterByte& w : writes) {
    if (sensor.Write8(w.address, w.value) != 0) {
      vrm::CLogger::Print("ERR: Sensor NVM Data not accessible\n");
      return false;
    }
  }
  return true;
}

namespace {

bool NvmRead(const sBus& sensor, uint8_t* image, uint32_t offset, uint32_t size, bool pageFirst) {
  bool ok = true;
  if (offset % kNvmPageBytes == 0 && size % kNvmPageBytes == 0) {
    for (uint32_t at = offset; at < offset + size; at += kNvmPageBytes) {
      ok = sensor.Write8(kNvmPage, static_cast<uint8_t>(at / kNvmPageBytes)) == 0 && ok;
      ok = sensor.Read(kNvmWindow, image + at, kNvmPageBytes) == 0 && ok;
    }
    return ok;
  }
  for (uint32_t at = offset; at < offset + size;) {
    if (at % kNvmPageBytes == 0 || (pageFirst && at == offset)) {
      ok = sensor.Write8(kNvmPage, static_cast<uint8_t>(at / kNvmPageBytes)) == 0 && ok;
    }
    // A step never passes the range asked for, nor the page it starts in.
    const uint32_t step = std::min({4u, offset + size - at, kNvmPageBytes - at % kNvmPageBytes});
    const auto reg = static_cast<uint16_t>(kNvmWindow + at % kNvmPageBytes);
    ok = sensor.Read(reg, image + at, step) == 0 && ok;
    at += step;
  }
  return ok;
}

}  // namespace

uint32_t BootArgument0() {
  uint32_t value = 0;
  if (vrm::CEnvironment::instance != nullptr) {
    vrm::CEnvironment::instance->BootArg(0, &value);
  }
  return value;
}

bool NvmLoad(const sBus& sensor, const sNvmOpen& open, uint8_t* image, uint32_t offset,
             uint32_t size, uint32_t bootArg) {
  constexpr uint32_t kEccOffBit = 1u << 2;
  sensor.Write8(kLinkControl, 0);
  sensor.Write8(kLinkStart, 0);
  sensor.Write8(kLinkEnable, 0);
  if (open.settleTicks != 0) {
    vrm::os::TaskDelay(open.settleTicks);
  }
  sensor.Write8(kNvmEcc, open.ecc);
  sensor.Write8(kNvmPage, 0);
  sensor.Write8(kNvmControl, 1);
  for (int i = 0; i < open.polls; ++i) {
    uint8_t status = 0;
    sensor.Read(kNvmStatus, &status, 1);
    if ((status & 1) != 0) {
      break;
    }
    vrm::CLogger::Print(open.missText, status, i);
    if (open.pauseTicks != 0) {
      vrm::os::TaskDelay(open.pauseTicks);
    }
  }
  uint8_t header[4] = {};
  sensor.Read(kNvmWindow, header, sizeof header);
  if (open.printHeader) {
    vrm::CLogger::Print("NVM Header %02x %02x %02x %02x eccReg = 0x%02x\n", header[0], header[1],
                        header[2], header[3], 0x21);
  }
  if ((bootArg & kEccOffBit) != 0) {
    vrm::CLogger::Print(open.eccOffText, bootArg);
  }
  sensor.Write8(kNvmControl, 1);
  vrm::os::TaskDelay(2);
  if (offset >= kNvmBytes) {
    return false;  // the unique id behind the memory is not in the window
  }
  size = std::min(size, kNvmBytes - offset);
  return NvmRead(sensor, image, offset, size, open.pageFirst) && offset == 0 && size == kNvmBytes;
}

// Test patterns.

void TestPatternOff(const sBus& sensor) {
  for (const sRegisterByte& u : kUnlock) {
    sensor.Write8(u.address, u.value);
  }
  sensor.Write8(kTestPatternOff, 0x1F);
  sensor.Write16(kTestPattern, 0);
}

void TestPatternWindow(const sBus& sensor, uint16_t x, uint16_t width, uint16_t height) {
  sensor.Write16(kTestWindowX, x);
  sensor.Write16(kTestWindowY, 0);
  sensor.Write16(kTestWindowWidth, width);
  sensor.Write16(kTestWindowHeight, height);
}

bool TestPatternBasic(const sBus& sensor, uint32_t pattern) {
  constexpr uint16_t kFull = 0x3FF;
  constexpr uint16_t kGrey = 0x200;
  auto solid = [&sensor](uint16_t r, uint16_t gr, uint16_t b, uint16_t gb) {
    sensor.Write16(kTestRed, r);
    sensor.Write16(kTestGreenR, gr);
    sensor.Write16(kTestBlue, b);
    sensor.Write16(kTestGreenB, gb);
    sensor.Write16(kTestPattern, 1);
  };
  switch (pattern) {
    case 0:
      sensor.Write16(kTestPattern, 2);
      return true;
    case 1:
      solid(kGrey, kGrey, kGrey, kGrey);
      return true;
    case 2:
      solid(kFull, 0, 0, 0);
      return true;
    case 3:
      solid(0, kFull, 0, kFull);
      return true;
    case 4:
      solid(0, 0, kFull, 0);
      return true;
    case 5:
      sensor.Write16(kTestPattern, 0x100);
      return true;
    case 6:
      sensor.Write16(kTestPattern, 9);
      return true;
    default:
      return false;
  }
}

// The link rate.

int sLinkRate::Select(uint32_t selection, bool streaming, const sBus& sensor) {
  constexpr uint32_t kOverrideFloor = 4096;
  constexpr uint32_t kNone = 0xFFFF;
  constexpr uint16_t kApply = 0x0101;
  if (selection >= count && selection <= kOverrideFloor) {
    return 1;
  }
  if (selection < count) {
    update = 0;
    if (streaming && selection != index) {
      sensor.Queue(kLinkRate, 2, table[selection] & 0xFFFF);
      sensor.Queue(kLinkRateApply, 2, kApply);
    }
    index = static_cast<uint16_t>(selection);
    override = 0;
  } else if (selection == kNone) {
    update = 0;
    override = 0;
  } else {
    vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                        static_cast<long long>(uint64_t{selection} * 200000));
    update = 0;
    if (streaming) {
      sensor.Queue(kLinkRate, 2, selection & 0xFFFF);
      sensor.Queue(kLinkRateApply, 2, kApply);
    }
    override = selection;
  }
  if (!streaming) {
    return 0;
  }
  sensor.Queue(kLinkRateUpdate, 1, update);
  return static_cast<int>(sensor.Trigger(false, kI2CUpdateNone));
}

uint32_t sLinkRate::MipiGet(uint32_t n, bool raw10) const {
  if (raw10) {
    return n < count ? table[n] * 100000u : 0;
  }
  return override * 100000u;
}

uint64_t sLinkRate::LpdpGet(uint32_t n) const {
  const uint64_t overridden = uint64_t{override} * 200000;
  if (index >= count) {
    return overridden;
  }
  if (n >= count) {
    vrm::CLogger::Print("%s: Invalid out of bound index %zi\n", "LpdpFreqGet",
                        static_cast<std::ptrdiff_t>(n));
    return overridden;
  }
  return uint64_t{table[n]} * 200000;
}

// Answers that both drivers give alike.

uint32_t DerivedClock(uint32_t clockConfig) {
  const uint32_t d0 = clockConfig & 0xFF;
  const uint32_t d1 = clockConfig >> 8 & 0xFF;
  const uint32_t source = clockConfig >> 24 & 0xFF;
  const uint64_t base = source == 1 || source == 2 ? 1056000000u : 1600000000u;
  return d0 != 0 && d1 != 0 ? static_cast<uint32_t>(base / d1 / d0) : 0;
}

uint32_t BinningSupport(const sCImageSensorConfig* c) {
  return c != nullptr && (c->binH != 0 || c->binV != 0) ? 3 : 0;
}

uint32_t MinEit(uint32_t fine, const sCImageSensorConfig* c) {
  return fine + (c != nullptr ? 4u * c->lineLength : 0u);
}

uint64_t SecondReadoutBytes(const sCImageSensorConfig* c, bool twoExposures) {
  if (c == nullptr || !twoExposures) {
    return 0;
  }
  return 2ull * ((c->width / 8u) & ~1u) * ((c->height / 8u) & ~1u);
}

void Thumbnail(const sCImageSensorConfig* c, uint32_t* dx, uint32_t* dy, uint64_t* width,
               uint64_t* height) {
  *dx = 8;
  *dy = 8;
  *width = c != nullptr ? c->width / 8u : 0;
  *height = c != nullptr ? c->height / 8u : 0;
}

void InverseBinning(uint16_t factor, uint16_t& gain, uint32_t& binning) {
  if (factor == 256) {
    gain = 256;
    binning = 1;
  } else if (factor == 64) {
    gain = 1024;
    binning = 2;
  } else {
    binning = 1;
  }
}

bool TemperatureRead(const sBus& sensor, float* celsius) {
  constexpr uint32_t kTemperatureTimeout = 2;
  uint8_t code[2] = {};
  if (sensor.Read(kTemperature, code, sizeof code, kTemperatureTimeout) != 0) {
    return false;
  }
  *celsius = static_cast<float>((code[0] * 256.0 + code[1]) * 105.0 / 2047.0 - 10.0);
  return true;
}

uint32_t ContextRequired(uint32_t from, uint32_t to, uint32_t* out, uint32_t current) {
  if ((from == 0 && to == 4) || (from == 4 && to == 0)) {
    *out = to;
    return current;
  }
  *out = from;
  return 0xFFFF;
}

uint32_t ShutterValue(uint32_t exposure, uint32_t fine, uint32_t lineLength) {
  const uint32_t lines = exposure < fine ? 0 : base::DivideOrZero(exposure - fine, lineLength);
  return fine + std::max<uint32_t>(lines & ~3u, 4) * lineLength;
}

uint32_t CoarseLines(uint32_t exposure, uint32_t lineLength, int64_t limit) {
  const int64_t lines = std::min<int64_t>(base::DivideOrZero(exposure, lineLength), limit);
  return static_cast<uint32_t>(std::max<int64_t>(lines, 2)) & ~1u;
}

bool ModeFieldsRead(const sList& list, sCImageSensorConfig& c, bool startX) {
  const uint16_t* p = list.pairs;
  const uint32_t n = p != nullptr ? list.count : 0;
  auto value = [p](uint32_t i) { return static_cast<uint32_t>(p[2 * i + 1] & 0xFF); };
  auto word = [&value](uint32_t i) { return static_cast<uint16_t>(value(i) << 8 | value(i + 1)); };
  bool sifr = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t reg = p[2 * i];
    // A multi-byte field takes the entries after it; a list that ends inside one stops there.
    auto following = [&](uint32_t extra) { return i + extra < n; };
    if (reg == kFrameLength && following(2)) {
      c.frameLength = value(i) << 16 | value(i + 1) << 8 | value(i + 2);
      i += 2;
    } else if (reg == kLineLength && following(1)) {
      c.lineLength = word(i++);
    } else if (startX && reg == kStartX && following(1)) {
      c.xOffset = word(i++);
    } else if (reg == kStartY && following(1)) {
      c.yOffset = word(i++);
    } else if (reg == kBinningH) {
      c.binH = static_cast<uint8_t>(value(i));
    } else if (reg == kBinningV) {
      c.binV = static_cast<uint8_t>(value(i));
    } else if (reg == kOutputWidth && following(1)) {
      c.width = word(i++);
    } else if (reg == kOutputHeight && following(1)) {
      c.height = word(i++);
    } else if (reg == kSecondReadout) {
      sifr = value(i) == 4;
      if (sifr) {
        c.height = static_cast<uint16_t>(c.height * 2);
      }
    }
  }
  return sifr;
}

void ConfigTableDump(const char* model, const sCImageSensorConfig* configs, const bool* sifr,
                     uint32_t count) {
  vrm::CLogger::Print("%s Config Table: num %lu\n\n", model, static_cast<unsigned long>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const sCImageSensorConfig& c = configs[i];
    vrm::CLogger::Print("index: %u\n", c.settingsIndex);
    vrm::CLogger::Print("   ID: %x\n", c.sensorId);
    vrm::CLogger::Print("width: %d\n", c.width);
    vrm::CLogger::Print("height: %d\n", c.height);
    vrm::CLogger::Print(" SIFR: %x\n", sifr[i] ? 1 : 0);
    vrm::CLogger::Print(" binW: %x\n", c.binH);
    vrm::CLogger::Print(" binH: %x\n", c.binV);
    vrm::CLogger::Print(" gain: 0x%x\n", c.gain);
    vrm::CLogger::Print("max fps: %f\n", c.maxFrameRate / 256.0);
    vrm::CLogger::Print("min fps: %f\n", c.minFrameRate / 256.0);
    vrm::CLogger::Print("line length: %d\n", c.lineLength);
    vrm::CLogger::Print("frame length: %d\n", static_cast<int>(c.frameLength));
    vrm::CLogger::Print("pix clk: %u\n", c.pixelRate);
    vrm::CLogger::Print("black lvl: 0x%x\n", c.blackLevel);
    vrm::CLogger::Print("settle time: 0x%x\n", c.settleTime);
    vrm::CLogger::Print("lanes: %d\n", static_cast<int>(c.lanes));
    vrm::CLogger::Print("X offset: 0x%x\n", c.xOffset);
    vrm::CLogger::Print("Y offset: 0x%x\n", c.yOffset);
    vrm::CLogger::Print("clk divisor: 0x%x\n", c.clockConfig);
    vrm::CLogger::Print("RAW format: %d\n\n", static_cast<int>(c.pixelFormat));
  }
}

int AnalogGainPair(const sBus& sensor, uint16_t gainLong, uint16_t gainShort, int16_t (&last)[2],
                   bool secondReadout) {
  uint16_t value = gainLong;
  const auto codeLong = static_cast<int16_t>(AnalogGainCodeQuery(value));
  int16_t codeShort = last[1];
  uint32_t result = 0;
  if (codeLong != last[0]) {
    result = sensor.Queue(kAnalogGain, 1, static_cast<uint32_t>(codeLong));
  }
  if (gainShort != 0) {
    value = gainShort;
    codeShort = static_cast<int16_t>(AnalogGainCodeQuery(value));
    if (codeShort != last[1]) {
      result = FirstFailure(result,
                            sensor.Queue(kSecondAnalogGain, 1, static_cast<uint32_t>(codeShort)));
    }
  }
  result = FirstFailure(result, sensor.Queue(kSecondReadout, 1, secondReadout ? 4 : 0));
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateAnalogGain));
  if (result == 0) {
    last[0] = codeLong;
    last[1] = codeShort;
  }
  return static_cast<int>(result);
}

int DigitalGains(const sBus& sensor, uint32_t first, uint32_t second, bool withSecond) {
  constexpr uint32_t kMaxDigital = 4095;
  uint32_t result = sensor.Queue(kDigitalGain, 2, std::min(first, kMaxDigital));
  if (withSecond) {
    result =
        FirstFailure(result, sensor.Queue(kSecondDigitalGain, 2, std::min(second, kMaxDigital)));
  }
  return static_cast<int>(FirstFailure(result, sensor.Trigger(true, kI2CUpdateDigitalGain)));
}

int BlackClamp(const sBus& sensor, bool on) {
  uint32_t result = sensor.Queue(kBlackClampOff, 1, on ? 0 : 1);
  result = FirstFailure(result, sensor.Queue(kBlackClampOn, 1, on ? 1 : 0));
  return static_cast<int>(FirstFailure(result, sensor.Trigger(false, kI2CUpdateNone)));
}

void InfoFill(sCImageSensorInfo* info, uint32_t firstPixel, sCImageSensorModuleInfo& module,
              const char* serial) {
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = 16;
  info->busSpeedHz = 400000;
  info->testPatternCount = 9;
  info->firstPixel = firstPixel;
  info->maxAnalogGain = 2048;
  info->timeUs = 1000000;
  std::memcpy(module.serial, serial, sizeof module.serial);
  info->module = module;
  info->driverWords[0] = 0x0178;
  info->driverWords[1] = 0x0100;
  info->driverValue = 0;
}

int StreamStop(const sBus& sensor) {
  const uint32_t result = sensor.Write8(kModeSelect, 0);
  uint8_t mode[4] = {};
  sensor.Read(kOperationMode, mode, sizeof mode);
  return static_cast<int>(result);
}

// Black level.

namespace {

int Signed16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

int Signed24(const uint8_t* p) {
  const int value = p[0] << 16 | p[1] << 8 | p[2];
  // A set top bit marks a negative value held in the low 16 bits.
  return (p[0] & 0x80) != 0 ? static_cast<int16_t>(value & 0xFFFF) : value;
}

}  // namespace

void BlackLevelRead(const sBus& sensor, int* ev0, int* evm, bool readA, bool readB, bool readEvm) {
  std::fill(ev0, ev0 + 5, 0);
  if (evm != nullptr) {
    std::fill(evm, evm + 5, 0);
  }
  if (readA) {
    uint8_t b[2] = {};
    if (sensor.Read(kBlackAverageA, b, sizeof b) == 0) {
      ev0[4] = Signed16(b);
    }
  }
  if (readB) {
    uint8_t b[8] = {};
    if (sensor.Read(kBlackAverageB, b, sizeof b) == 0) {
      ev0[0] = Signed16(b + 2);
      ev0[1] = Signed16(b + 0);
      ev0[2] = Signed16(b + 6);
      ev0[3] = Signed16(b + 4);
    }
  }
  if (readEvm && evm != nullptr) {
    uint8_t a[3] = {};
    if (sensor.Read(kBlackEvmWideA, a, sizeof a) == 0) {
      const int magnitude = (a[0] & 1) << 16 | a[1] << 8 | a[2];
      evm[4] = a[0] != 0 ? -magnitude : magnitude;
    }
    uint8_t b[15] = {};
    if (sensor.Read(kBlackEvmWideB, b, sizeof b) == 0) {
      evm[0] = Signed24(b + 4);
      evm[1] = Signed24(b + 0);
      evm[2] = Signed24(b + 12);
      evm[3] = Signed24(b + 8);
    }
  }
}

// Dumps.

void SectionsDump(const sSecureBoot& boot) {
  const sList* lists[4] = {&boot.clock, &boot.section[0], &boot.section[1], &boot.section[2]};
  const char* heads[4] = {"\nClk: %d\n", "\nCert: %d\n", "\nPatch: %d\n", "\nvtPatch: %d\n"};
  for (int l = 0; l < 4; ++l) {
    vrm::CLogger::Print(heads[l], static_cast<int>(lists[l]->count));
    for (uint32_t i = 0; i < lists[l]->count; ++i) {
      vrm::CLogger::Print("  %04x: %x\n", lists[l]->pairs[2 * i], lists[l]->pairs[2 * i + 1]);
      vrm::os::TaskDelay(1);
    }
  }
  vrm::CLogger::Print("\ndone.\n");
}

void KeysDump(const uint8_t* u, const char* heading, const uint8_t* keys) {
  vrm::CLogger::Print(
      "    UID: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n\n", u[0], u[1],
      u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  vrm::CLogger::Print("%s", heading);
  for (uint32_t i = 0; i < sSecureBoot::kSensorKeyBytes; i += 16) {
    const uint8_t* k = keys + i;
    vrm::CLogger::Print(
        "    0x%04x: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x "
        "%02x %02x\n",
        static_cast<unsigned>(i), k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10],
        k[11], k[12], k[13], k[14], k[15]);
  }
}

// Defects.

namespace {

struct sDefectClass {
  uint32_t id;
  uint8_t bits;
  uint8_t shift;
  uint8_t typeMask;
  uint8_t derived;
};

constexpr sDefectClass kClasses[] = {
    {0, 24, 12, 0, 8}, {1, 26, 14, 3, 2}, {2, 26, 14, 3, 2}, {3, 25, 13, 1, 2}, {4, 24, 12, 0, 1},
    {5, 24, 12, 0, 1}, {7, 24, 12, 0, 1}, {8, 24, 12, 0, 1}, {9, 24, 12, 0, 1}, {10, 24, 12, 0, 1},
};
constexpr sDefectClass kClass11 = {11, 24, 12, 0, 1};

constexpr int kMirrorColumn = 4031;
constexpr int kMirrorRow = 3023;

}  // namespace

void DerivedDefect(uint32_t defectClass, uint32_t j, uint32_t type, int column, int row,
                   int* columnOut, int* rowOut) {
  *columnOut = column;
  *rowOut = row;
  if (defectClass == 0) {
    *columnOut = column + static_cast<int>(j & 1);
    *rowOut = row + static_cast<int>(j / 2);
  } else if ((defectClass == 1 || defectClass == 2) && j == 1) {
    const int step = defectClass == 1 ? 2 : 4;
    constexpr int kColumn[4] = {1, 1, 0, -1};
    constexpr int kRow[4] = {0, 1, 1, 1};
    *columnOut = column + kColumn[type & 3] * step;
    *rowOut = row + kRow[type & 3] * step;
  } else if (defectClass == 3 && j == 1) {
    if (type == 1) {
      *columnOut = column + 4;
    } else if (type == 0) {
      *rowOut = row + 4;
    }
  }
}

void CDefectList::Add(int column, int row, bool mirror) {
  if (mirror) {
    column = kMirrorColumn - column;
    row = kMirrorRow - row;
    if (column > kMirrorColumn - 1 || row > kMirrorRow - 1) {
      return;
    }
  }
  list_.Add(row, column);  // refuses negative coordinates, repeats and a full list
}

void CDefectList::Load(const uint8_t* image, uint32_t imageBytes, uint32_t counts, uint32_t class11,
                       bool mirror) {
  list_.Clear();
  CNvmBitReader reader(image, imageBytes);
  // The counts come from the memory: a count past the image's end stops at the end.
  auto decode = [&](const sDefectClass& c, uint32_t n) {
    for (uint32_t e = 0; e < n && !list_.Full(); ++e) {
      uint32_t entry = 0;
      if (!reader.Read(c.bits, entry)) {
        return false;
      }
      const int column = static_cast<int>((entry >> c.shift) & 0xFFF) - 8;
      const int row = static_cast<int>(entry & 0xFFF) - 16;
      const uint32_t type = entry & c.typeMask;
      for (uint32_t j = 0; j < c.derived; ++j) {
        int dc = 0;
        int dr = 0;
        DerivedDefect(c.id, j, type, column, row, &dc, &dr);
        Add(dc, dr, mirror);
      }
    }
    return true;
  };
  if (counts + 11 <= imageBytes) {
    reader.Seek(counts + 11);
    for (const sDefectClass& c : kClasses) {
      const uint32_t n =
          c.id == 5 ? uint32_t{image[counts + 5]} << 8 | image[counts + 6] : image[counts + c.id];
      if (!decode(c, n)) {
        break;
      }
    }
  }
  if (class11 != 0 && class11 + 1 <= imageBytes) {
    reader.Seek(class11 + 1);
    decode(kClass11, image[class11]);
  }
  list_.Sort();
}

void CDefectList::TableGet(const sCImageSensorConfig& config, const uint16_t window[6], int originX,
                           int originY, sCImageSensorStaticDefecTableInfo* info, uint32_t* count,
                           sCIspStaticDPCData* dpc) {
  DefectTableMake(list_, table_, config, window, originX, originY, info, count, dpc);
}

void DefectTableMake(const CDefectPixelList& list, CStaticDefectTable& table,
                     const sCImageSensorConfig& config, const uint16_t window[6], int originX,
                     int originY, sCImageSensorStaticDefecTableInfo* info, uint32_t* count,
                     sCIspStaticDPCData* dpc) {
  table.Begin();
  for (uint32_t i = 0; i < list.Count(); ++i) {
    int row = list[i].row - window[2] + originY;
    int column = list[i].column - window[0] + originX;
    if (row < 0 || column < 0) {
      continue;
    }
    if (config.binV != 0) {
      row = DefectBinnedCoordinate(row);
    }
    if (config.binH != 0) {
      column = DefectBinnedCoordinate(column);
    }
    table.Emit(row - window[5], column - window[4], config.width, config.height);
  }
  table.Finish(info, count, dpc);
}

void LscPositions(float* x, float* y) {
  constexpr float kX[kLscColumns] = {0.01f,  0.04f,  0.092f, 0.173f, 0.255f, 0.337f, 0.418f, 0.5f,
                                     0.582f, 0.663f, 0.745f, 0.827f, 0.908f, 0.96f,  0.99f};
  constexpr float kY[kLscRows] = {0.01f,  0.05f,  0.133f, 0.255f, 0.378f, 0.5f,
                                  0.623f, 0.745f, 0.868f, 0.95f,  0.99f};
  std::copy(std::begin(kX), std::end(kX), x);
  std::copy(std::begin(kY), std::end(kY), y);
}

}  // namespace irisk::imx414
