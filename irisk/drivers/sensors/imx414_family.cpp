// The IMX414 and IMX514 drivers' shared pieces: bus access, the secure start-up's upload and keys,
// the state word and status dump, the AUX bridge, the calibration-memory window, defects and the
// lens-shading grid positions.

#include "irisk/drivers/sensors/imx414_family.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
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
  if (length >= kKeyBytes && provisioned && sensorKeyAvailable) {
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

bool NvmRead(const sBus& sensor, uint8_t* image, uint32_t offset, uint32_t size, bool,
             const char*) {
  if (offset >= kNvmBytes) {
    return false;
  }
  size = std::min(size, kNvmBytes - offset);
  bool ok = true;
  if (offset % kNvmPageBytes == 0 && size % kNvmPageBytes == 0) {
    for (uint32_t at = offset; at < offset + size; at += kNvmPageBytes) {
      ok = sensor.Write8(kNvmPage, static_cast<uint8_t>(at / kNvmPageBytes)) == 0 && ok;
      ok = sensor.Read(kNvmWindow, image + at, kNvmPageBytes) == 0 && ok;
    }
    return ok;
  }
  for (uint32_t at = offset; at < offset + size; at += 4) {
    if (at % kNvmPageBytes == 0) {
      ok = sensor.Write8(kNvmPage, static_cast<uint8_t>(at / kNvmPageBytes)) == 0 && ok;
    }
    // A step never passes the range asked for, nor the page it starts in.
    const uint32_t step = std::min({4u, offset + size - at, kNvmPageBytes - at % kNvmPageBytes});
    ok = sensor.Read(static_cast<uint16_t>(kNvmWindow + at % kNvmPageBytes), image + at, step) ==
             0 &&
         ok;
    at -= 4 - step;
  }
  return ok;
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
  table_.Begin();
  for (uint32_t i = 0; i < list_.Count(); ++i) {
    int row = list_[i].row - window[2] + originY;
    int column = list_[i].column - window[0] + originX;
    if (row < 0 || column < 0) {
      continue;
    }
    if (config.binV != 0) {
      row = DefectBinnedCoordinate(row);
    }
    if (config.binH != 0) {
      column = DefectBinnedCoordinate(column);
    }
    table_.Emit(row - window[5], column - window[4], config.width, config.height);
  }
  table_.Finish(info, count, dpc);
  if (info == nullptr && count != nullptr) {
    *count = table_.PixelCount();  // the records: the separator belongs to the packed table
  }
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
