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

// Test patterns of both sensors.
/// The unlock writes, 0xD589 = 0x1F and the pattern register cleared.
void TestPatternOff(const sBus& sensor);
/// The pattern window: x start, y start 0, width and height.
void TestPatternWindow(const sBus& sensor, uint16_t x, uint16_t width, uint16_t height);
/// Patterns 0 to 6 (bars, grey, red, green, blue and the sensor's two others); false for another.
bool TestPatternBasic(const sBus& sensor, uint32_t pattern);

/// The serial link's rate: its table (units of 200 kHz), the entry in use, the debug override
/// and the update flag written to the sensor at the next mode start.
struct sLinkRate {
  const uint32_t* table = nullptr;
  uint32_t count = 0;
  uint16_t index = 0;
  uint32_t override = 0;
  uint8_t update = 0xFF;

  /// An entry, 0xFFFF (none) or a raw override above 4096; while streaming the new rate goes
  /// out at once with the update flag. The trigger's result, or 0 when not streaming; 1 for 5 up
  /// to 4096, which changes nothing.
  int Select(uint32_t selection, bool streaming, const sBus& sensor);
  /// Entry `n` x 100 kHz while the mode is 10-bit raw, else the override's.
  uint32_t MipiGet(uint32_t n, bool raw10) const;
  /// Entry `n` in Hz; the override's for an entry beyond the table or while none is in use.
  uint64_t LpdpGet(uint32_t n) const;
  /// The value of the rate registers: the override, else the entry in use.
  uint32_t Code() const { return override != 0 ? override : table[index]; }
};

// Answers that both drivers give alike.
/// The clock that a mode's clock word derives: 1,056 MHz (source 1 or 2 in byte 3) or 1,600 MHz,
/// divided by bytes 1 and 0; 0 when either divider is 0.
uint32_t DerivedClock(uint32_t clockConfig);
/// 3 when the configuration bins in either direction, else 0 (also for none).
uint32_t BinningSupport(const sCImageSensorConfig* config);
/// The fine integration and four lines of the configuration.
uint32_t MinEit(uint32_t fine, const sCImageSensorConfig* config);
/// A two-exposure configuration's thumbnail data: 2 x (width / 8) x (height / 8), each rounded
/// down to even; 0 for one exposure.
uint64_t SecondReadoutBytes(const sCImageSensorConfig* config, bool twoExposures);
/// Decimation 8 by 8 and the thumbnail's size.
void Thumbnail(const sCImageSensorConfig* config, uint32_t* dx, uint32_t* dy, uint64_t* width,
               uint64_t* height);
/// 256: gain 256 and factor 1; 64: gain 1024 and factor 2; else factor 1, gain kept.
void InverseBinning(uint16_t factor, uint16_t& gain, uint32_t& binning);
/// The temperature of the two bytes at 0x012E; false, and nothing changed, when the read fails.
bool TemperatureRead(const sBus& sensor, float* celsius);
/// Switching between configurations 0 and 4 needs the current configuration's partner.
uint32_t ContextRequired(uint32_t from, uint32_t to, uint32_t* out, uint32_t current);
/// The exposure that the sensor takes for `exposure`: the fine integration and whole lines in
/// multiples of four, at least four.
uint32_t ShutterValue(uint32_t exposure, uint32_t fine, uint32_t lineLength);
/// Coarse lines for `exposure` pixel clocks within `limit` lines: even, at least 2.
uint32_t CoarseLines(uint32_t exposure, uint32_t lineLength, int64_t limit);
/// Reads one mode list's fields into `c`: frame length, line length, y start (and x start with
/// `startX`), binning, output width and height; a second readout (4 at its register) doubles the
/// height. A field that the list ends inside is not taken. True when the list has the second
/// readout.
bool ModeFieldsRead(const sList& list, sCImageSensorConfig& c, bool startX);
/// The configuration table as the debug entry prints it, under "<model> Config Table".
void ConfigTableDump(const char* model, const sCImageSensorConfig* configs, const bool* sifr,
                     uint32_t count);
/// The analog gains of both exposures: each code is queued only when it differs from the last
/// one sent (the second only for a non-zero request), then the second-readout register (4 when
/// `secondReadout`, else 0); one trigger. The codes are kept only when the batch went out.
int AnalogGainPair(const sBus& sensor, uint16_t gainLong, uint16_t gainShort, int16_t (&last)[2],
                   bool secondReadout);
/// The digital gains, at most 4095: the first exposure's, and the second's when `withSecond`;
/// one trigger.
int DigitalGains(const sBus& sensor, uint32_t first, uint32_t second, bool withSecond);
/// Queues the clamp's two registers and triggers them.
int BlackClamp(const sBus& sensor, bool on);
/// The driver's record: address 16, 400 kHz, nine patterns, the first pixel's colour, 8x, the
/// module information with its serial text.
void InfoFill(sCImageSensorInfo* info, uint32_t firstPixel, sCImageSensorModuleInfo& module,
              const char* serial);
/// Stops the stream and reads the operation mode; the write's status.
int StreamStop(const sBus& sensor);

/// The black-level averages: EV0 (five colours) and the wide EVM readings, as the IMX414 reads
/// them; values not read are 0.
void BlackLevelRead(const sBus& sensor, int* ev0, int* evm, bool readA, bool readB, bool readEvm);

// Debug dumps of the secure start-up.
void SectionsDump(const sSecureBoot& boot);
/// The unique id and the 128 key bytes, under `heading`.
void KeysDump(const uint8_t* uniqueId, const char* heading, const uint8_t* keys);

// Calibration memory.
inline constexpr uint32_t kNvmBytes = 5120;
inline constexpr uint32_t kUniqueIdOffset = 5120;
inline constexpr uint32_t kNvmBufferBytes = 5136;
inline constexpr uint32_t kNvmPageBytes = 64;

/// Whether the calibration memory's window takes writes; logs when it does not.
bool NvmAccessible(const sBus& sensor);
/// How a sensor opens its calibration window.
struct sNvmOpen {
  uint8_t ecc;             // the ECC register's value
  int settleTicks;         // after the link is stopped
  int polls;               // reads of the status byte at most
  int pauseTicks;          // between them
  const char* model;       // "414" or "514"
  const char* missText;    // a status byte that is not ready yet: byte and poll
  const char* eccOffText;  // the boot argument that turns the ECC off
  bool printHeader;        // whether the header bytes are printed
  /// Whether a read that starts inside a page selects that page before its first step (else
  /// the window keeps page 0 until the range reaches the next page).
  bool pageFirst = false;
};
/// Stops the link, opens the window and reads [offset, offset + size) of the memory into `image`
/// (kNvmBytes long), clipped to the memory; true when all of it was read. `bootArg` is boot
/// argument 0, whose bit 2 is reported.
bool NvmLoad(const sBus& sensor, const sNvmOpen& open, uint8_t* image, uint32_t offset,
             uint32_t size, uint32_t bootArg);
/// Boot argument 0; 0 without an environment.
uint32_t BootArgument0();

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

/// The defect table of a configuration from sensor positions: each position inside the readout
/// window, moved to its origin (`originX`, `originY` added), binned, cropped and within the
/// output, once. `count` without `info` counts the records, with it the table's entries.
void DefectTableMake(const CDefectPixelList& list, CStaticDefectTable& table,
                     const sCImageSensorConfig& config, const uint16_t window[6], int originX,
                     int originY, sCImageSensorStaticDefecTableInfo* info, uint32_t* count,
                     sCIspStaticDPCData* dpc);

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
