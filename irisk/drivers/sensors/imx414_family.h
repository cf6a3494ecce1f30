// What the IMX414 and IMX514 drivers share: the sensor's bus in the drivers' terms, the register
// lists, the secure start-up's uploaded sequence and keys, the calibration-memory window, the
// defect decoding and the lens-shading grid. The two drivers are separate classes (the IMX514 does
// not derive from the IMX414), so these are plain functions and records that each driver holds.

#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/sensors/CSecureBootUpload.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CSMBusController;
enum eDeviceI2CUpdateType : uint32_t;

namespace imx414 {

/// A register list: pairs {register, value} and their count.
using sList = sSensorRegisterList;

template <size_t N>
constexpr sList ListOf(const sRegPair (&list)[N]) {
  return {&list[0].address, static_cast<uint32_t>(N)};
}

/// The sensor at its address on a bus; every call answers 1 without a bus.
struct sBus {
  CSMBusController* bus;
  uint16_t address;

  uint32_t Read(uint16_t reg, uint8_t* data, uint32_t length, uint32_t timeout = 0x7FFFFFFF) const;
  uint32_t Write8(uint16_t reg, uint8_t value) const;
  uint32_t Write16(uint16_t reg, uint16_t value) const;
  uint32_t WriteBytes(uint16_t reg, const uint8_t* data, uint32_t length) const;
  /// Queues `length` bytes of `value`, most significant first, for the next trigger.
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value) const;
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type) const;
  bool IsDummy() const;
};

uint32_t FirstFailure(uint32_t sofar, uint32_t status);

/// Kernel ticks for `microseconds` (the kernel ticks each millisecond), rounded down.
int TicksOf(uint64_t microseconds);
/// The ISP time in microseconds.
uint64_t NowUs();

// The secure start-up's state, as one driver holds it.
struct sSecureBoot {
  static constexpr uint32_t kKeyBytes = 64;
  static constexpr uint32_t kSensorKeyBytes = 128;

  vrm::Resource lock = 0;
  bool provisioned = false;
  CSecureBootUpload upload;
  uint32_t totalCount = 0;
  sList clock = {};
  sList section[3] = {};
  uint8_t hostKey[kKeyBytes] = {};
  bool hostKeySet = false;
  /// Whether the uploaded sequence carries the host key: a provisioned part boots only then.
  bool hostKeyMerged = false;
  uint8_t sensorKey[kSensorKeyBytes] = {};
  bool sensorKeyAvailable = false;

  sSecureBoot();
  ~sSecureBoot();
  sSecureBoot(const sSecureBoot&) = delete;
  sSecureBoot& operator=(const sSecureBoot&) = delete;

  bool Uploaded() const { return upload.Uploaded(); }
  /// Converts the host's blob into the three sections; 0 stored, 1 refused (already uploaded, or
  /// a blob that the upload's checks refuse). `clockList` is the built-in clock list whose count
  /// joins the total.
  int Upload(const void* blob, uint32_t size, const sList& clockList);
  /// 0 and the copies, as PublicKeyGet answers.
  int KeyGet(uint8_t* destination, uint32_t length, uint8_t* aux, uint32_t auxLength) const;
  int KeySet(const uint8_t* key, uint32_t length);
  void Lock() const;
  void Unlock() const;
};

/// The state word: bytes 3, 7 and 11 of the 12 at 0x1300 in bits 56-63, 48-55 and 40-47, and the
/// bytes at 0x1330: four in bits 0-31 (first most significant), or with `wide` eight of which 0-3
/// give bits 0-31 and byte 7 bits 32-39. 0 for what a failed read leaves.
uint64_t SensorState(const sBus& sensor, bool wide);

/// The status dump of a failed start-up or training: the first 61 bytes at 0x1300, then the 128
/// key bytes from 0x1380 on.
void StatusDump(const sBus& sensor);

// Calibration memory.
inline constexpr uint32_t kNvmBytes = 5120;
inline constexpr uint32_t kUniqueIdOffset = 5120;
inline constexpr uint32_t kNvmBufferBytes = 5136;
inline constexpr uint32_t kNvmPageBytes = 64;

/// Whether the calibration memory's window takes writes; logs when it does not.
bool NvmAccessible(const sBus& sensor);
/// Reads [offset, offset + size) of the memory into `image` (kNvmBytes long) through the window,
/// once it has been opened; true when every read succeeded.
bool NvmRead(const sBus& sensor, uint8_t* image, uint32_t offset, uint32_t size, bool waitEach,
             const char* label);

// Defects.
inline constexpr uint32_t kMaxDefects = 500;

/// The positions of the memory's defect lists, kept as the driver's Part gives them.
class CDefectList {
 public:
  CDefectList() : list_(kMaxDefects), table_(kMaxDefects) {}
  /// Decodes the classes whose counts start at `counts` (entries from counts + 11 on) and, when
  /// `class11` is non-zero, the eleventh class at that offset; `mirror` gives the IMX514's
  /// mirrored positions. Stops at the end of the image and at kMaxDefects positions.
  void Load(const uint8_t* image, uint32_t imageBytes, uint32_t counts, uint32_t class11,
            bool mirror);
  uint32_t Count() const { return list_.Count(); }
  const sDefectPixel& operator[](uint32_t index) const { return list_[index]; }

  /// The defect table of a configuration: the positions inside its window, moved to its origin
  /// (`originX`, `originY` added), binned, cropped and within its output.
  void TableGet(const sCImageSensorConfig& config, const uint16_t window[6], int originX,
                int originY, sCImageSensorStaticDefecTableInfo* info, uint32_t* count,
                sCIspStaticDPCData* dpc);

 private:
  void Add(int column, int row, bool mirror);

  CDefectPixelList list_;
  CStaticDefectTable table_;
};

/// One of the derived positions of a class's entry.
void DerivedDefect(uint32_t defectClass, uint32_t j, uint32_t type, int column, int row,
                   int* columnOut, int* rowOut);

// Lens shading: 4 channels x 11 rows x 15 columns of bytes.
inline constexpr uint8_t kLscColumns = 15;
inline constexpr uint8_t kLscRows = 11;
inline constexpr uint16_t kLscBytes = 660;
void LscPositions(float* x, float* y);

/// The readout-window record of a configuration: x start, x end, y start, y end, crop x, crop y.
using Window = uint16_t[6];

}  // namespace imx414
}  // namespace irisk
