// What the IMX405 reads of its module's calibration memory: the chip revision, the module record,
// the serial text, the lens-shading grid, the phase-detection calibration and the focus limits.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/abi/sensor_imx405.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/sensors/CImageSensorIMX405.h"
#include "irisk/drivers/sensors/imx405_tables.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// The calibration memory's layout.
constexpr uint32_t kCalibrationType = 1;
constexpr uint32_t kIntegrator = 2;
constexpr uint32_t kCameraProject = 34;
constexpr uint32_t kProjectVersion = 35;
constexpr uint32_t kModuleByte36 = 36;
constexpr uint32_t kCameraBuild = 37;
constexpr uint32_t kConfigNumber = 38;
constexpr uint32_t kSerial = 39;
constexpr uint32_t kSerialBytes = 11;
constexpr uint32_t kFocusOffsets = 64;
constexpr uint32_t kFocusOffsetsAlt = 89;
// Bit 1 of this byte moves the focus offsets from byte 64 to byte 89.
constexpr uint32_t kFocusOffsetSwitch = 80;
constexpr uint32_t kColourCal = 112;
constexpr uint32_t kColourCalAlt = 1218;
// A non-zero low nibble here selects the colour block at 1218 instead of the one at 112.
constexpr uint32_t kColourCalSwitch = 1216;
constexpr uint32_t kFocusLimits = 122;
constexpr uint32_t kModuleValue = 152;
constexpr uint32_t kOpticalCentre = 154;
constexpr uint32_t kChartDistances = 158;
constexpr uint32_t kResonance = 174;
constexpr uint32_t kSensitivityUp = 1014;
constexpr uint32_t kSensitivityDown = 1068;
constexpr uint32_t kPdafGains = 2816;
constexpr uint32_t kPdafXtalk = 3136;
constexpr uint32_t kApsBlockA = 976;
constexpr uint32_t kApsBlockB = 158;

// Lens shading: two blocks of a 15 x 11 or a 17 x 13 grid.
constexpr uint16_t kLscSmall = 192;
// Both blocks have the same layout: the info byte, the CRC byte, then the bytes the CRC covers,
// with the gains from byte 4.
constexpr uint16_t kLscLarge = 1280;
constexpr uint8_t kLscValid = 0x03;
constexpr uint8_t kLscPolynomial = 0xEA;
constexpr uint32_t kLscGains = 4;
constexpr uint32_t kLscCrcFrom = 2;
constexpr uint32_t kChannels = 4;

// Grid positions as ascending fractions of the image size. Each table needs as many entries as its
// grid has columns or rows, since PerModuleLSCGet copies by those counts.
constexpr float kSmallX[] = {0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f,
                             0.57f, 0.64f, 0.72f, 0.8f, 0.88f, 0.96f, 0.99f};
constexpr float kSmallY[] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f,
                             0.6f,  0.72f, 0.83f, 0.95f, 0.99f};
constexpr float kLargeX[] = {0.01f, 0.03f, 0.05f, 0.1f,  0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                             0.58f, 0.66f, 0.74f, 0.82f, 0.9f,  0.95f, 0.97f, 0.99f};
constexpr float kLargeY[] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f,
                             0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};

struct sLscGrid {
  uint8_t columns;
  uint8_t rows;
  uint16_t bytes;     // the four channels' gains
  uint16_t crcBytes;  // what the CRC covers, from byte 2
  const float* x;
  const float* y;
};
// The gains are 15 x 11 x 4 = 660 bytes. The CRC runs over bytes 2 to 671, so it also covers the
// eight bytes that follow the gains.
constexpr sLscGrid kSmallGrid = {15, 11, 660, 670, kSmallX, kSmallY};
// The gains are 17 x 13 x 4 = 884 bytes. The CRC adds the two bytes before them, which makes 886.
constexpr sLscGrid kLargeGrid = {17, 13, 884, 886, kLargeX, kLargeY};

// The version alone decides the shape, not the block's address: a version-2 block at 1280 is still
// a 15 x 11 grid.
const sLscGrid& GridOf(uint8_t version) { return version < 3 ? kSmallGrid : kLargeGrid; }

// The version sits in bits 2 to 6, above the two valid bits, which must both be set. An info byte
// of 0x0F is valid with version 3, and 0x0B is valid with version 2.
uint8_t LscVersionOf(uint8_t info) { return info >> 2 & 0x1F; }
bool LscValid(uint8_t info) { return (info & kLscValid) == kLscValid; }

/// The corners of a version-2 grid: the corner cell and its two outer neighbours move away from
/// the cell inwards by half their difference, held to a byte.
void LscCornersCorrect(uint8_t* grid, int columns, int rows) {
  // The copy holds one 15 x 11 channel, so a larger grid must not be passed. PerModuleLSCGet calls
  // this for version 2 only, which GridOf maps to that size.
  uint8_t source[15 * 11];
  std::memcpy(source, grid, static_cast<size_t>(columns * rows));
  const auto at = [&](int r, int c) { return int{source[r * columns + c]}; };
  const auto correct = [&](int r, int c, int nr, int nc) {
    const int v = at(r, c);
    // A cell of 200 beside an inner cell of 180 becomes 210. With 250 and 200 the sum is 275 and
    // is held at 255; without the clamp the cast would wrap it to 19.
    grid[r * columns + c] = static_cast<uint8_t>(std::clamp(v + (v - at(nr, nc)) / 2, 0, 255));
  };
  for (const int r : {0, rows - 1}) {
    const int inR = r == 0 ? 1 : rows - 2;
    for (const int c : {0, columns - 1}) {
      const int inC = c == 0 ? 1 : columns - 2;
      correct(r, c, inR, inC);    // the corner, against the cell diagonally inwards
      correct(r, inC, inR, inC);  // the outer row's next cell, against the cell below it
      correct(inR, c, inR, inC);  // the outer column's next cell, against the cell beside it
    }
  }
}

}  // namespace

// Brings up everything that is derived from the module. The calibration memory has to be loaded
// before the steps below, which decode it from nvmData, and several of them use results of the
// step before.
int CImageSensorIMX405::ModuleInfoGet() {
  uint8_t version = 0;
  Read(imx405::kChipVersion, &version, 1);
  chipVersion = version & 0x0F;
  Read(imx405::kChipRevisionExtra, &chipVersionExtra, 1);
  // The low nibble of the revision register goes in the low byte and the extra revision in the
  // high byte, so 1 and 2 give 0x0201. ModuleRecordFill stores the same combination.
  moduleInfo->chipRevision = static_cast<uint16_t>(chipVersion | chipVersionExtra << 8);
  NVMDataLoadFromSensor(0, kNvmBytes);
  pixFreqCount = 1;
  // Chip version 1 offers only the first link frequency; the others offer the whole table.
  mipiFreqCount = chipVersion == 1 ? 1 : kLinkFrequencies;
  // The grid choice comes before ModuleRecordFill, which copies lscVersion into the record.
  LscBaseChoose();
  ModuleRecordFill();
  DistortionFromNvm();
  const float up = Float24ToFloat32(static_cast<const uint8_t*>(nvmData) + kSensitivityUp);
  const float down = Float24ToFloat32(static_cast<const uint8_t*>(nvmData) + kSensitivityDown);
  const float sensitivity = (up + down) / 2.0f;
  // The module record is filled by byte offset; memcpy avoids writing a float through a pointer of
  // another type.
  std::memcpy(reinterpret_cast<uint8_t*>(moduleInfo) + 144, &sensitivity, sizeof sensitivity);
  vrm::CLogger::Print("%s: VCM sensitivity posture up %f down %f average %f um/mA\n",
                      "ModuleInfoGet", static_cast<double>(up), static_cast<double>(down),
                      static_cast<double>(sensitivity));
  const auto infinity = static_cast<float>(NvmU16(kChartDistances));
  const auto macro = static_cast<float>(NvmU16(kChartDistances + 2));
  std::memcpy(reinterpret_cast<uint8_t*>(moduleInfo) + 148, &infinity, sizeof infinity);
  std::memcpy(reinterpret_cast<uint8_t*>(moduleInfo) + 152, &macro, sizeof macro);
  vrm::CLogger::Print("%s: SFR chart distance INF %f, MACRO %f\n", "ModuleInfoGet",
                      static_cast<double>(infinity), static_cast<double>(macro));
  // The date below is cut out of the serial text, so the text must be built first.
  getSensorSerialNumString();
  // The date code: serial characters 3 to 6.
  const auto digit = [this](int i) { return static_cast<uint16_t>(serial[i] & 0x0F); };
  moduleInfo->year = digit(3);
  moduleInfo->month = static_cast<uint16_t>(digit(4) * 10 + digit(5));
  moduleInfo->day = digit(6);
  const float resonance = LoadFloat16(static_cast<const uint8_t*>(nvmData) + kResonance);
  std::memcpy(reinterpret_cast<uint8_t*>(moduleInfo) + 132, &resonance, sizeof resonance);
  reinterpret_cast<uint8_t*>(moduleInfo)[136] = 1;
  vrm::CLogger::Print("VCMResonantFreqInHz = %f \n", static_cast<double>(resonance));
  // The unit is created once and decoded in place afterwards, because PDAFInfoGet hands out this
  // pointer and a new object would leave earlier holders with the old one.
  if (pdafUnit == nullptr) {
    pdafUnit = new PDAF::SensorUnit{};
  }
  if (pdafDescriptor != nullptr) {
    const auto* image = static_cast<const uint8_t*>(nvmData);
    // The gains take the 320 bytes from 2816 up to 3136; the crosstalk part gets all that remains
    // of the image.
    PDAF::SensorUnit::Decode(*pdafDescriptor, image + kPdafGains, kPdafXtalk - kPdafGains,
                             image + kPdafXtalk, nvmSize - kPdafXtalk, *pdafUnit);
  }
  LoadDefectTable();
  outputLevel = DefaultOutputLevel();
  ModuleInfoSyscfgGet();
  // Both pointers lie inside nvmData and own nothing, so they are good only as long as that
  // buffer. They are set before GetAPSCalData is called.
  apsBlockA = static_cast<const uint8_t*>(nvmData) + kApsBlockA;
  apsBlockB = static_cast<const uint8_t*>(nvmData) + kApsBlockB;
  if (apsCal != nullptr) {
    GetAPSCalData(apsCal);
  }
  return 0;
}

// Picks one of the two shading blocks and reads its version; the version then fixes the grid shape
// for the LSC getters.
void CImageSensorIMX405::LscBaseChoose() {
  // These builds take the block at 1280 without a look at its valid bits. Other modules take it
  // only when both bits are set, and fall back to the block at 192 otherwise.
  const bool largeBuild = Nvm(kCameraProject) == 0x22 && Nvm(kProjectVersion) == 1 &&
                          Nvm(kCameraBuild) == 0x52 &&
                          (Nvm(kConfigNumber) == 0x11 || Nvm(kConfigNumber) == 0x12);
  if (largeBuild) {
    lscBase = kLscLarge;
    vrm::CLogger::Print("LSC grid 15 x 11 base = 0x%04x\n", lscBase);
  } else if (!LscValid(Nvm(kLscLarge))) {
    lscBase = kLscSmall;
    vrm::CLogger::Print("LSC grid 15 x 11 base = 0x%04x\n", lscBase);
  } else {
    lscBase = kLscLarge;
    vrm::CLogger::Print("LSC grid 17 x 13 base = 0x%04x\n", lscBase);
  }
  lscVersion = LscVersionOf(Nvm(lscBase));
  // The switch needs the other block to be valid, and works only between versions 3 and 2; in
  // other cases the first choice stands.
  if (lscGridSwitch != 0) {
    if (lscVersion == 3 && LscValid(Nvm(kLscSmall))) {
      lscBase = kLscSmall;
      lscVersion = LscVersionOf(Nvm(lscBase));
      vrm::CLogger::Print("LSC grid switched to 15 x 11 base = 0x%04x version = %d\n", lscBase,
                          lscVersion);
    } else if (lscVersion == 2 && LscValid(Nvm(kLscLarge))) {
      lscBase = kLscLarge;
      lscVersion = LscVersionOf(Nvm(lscBase));
      vrm::CLogger::Print("LSC switched to grid 17 x 13 base = 0x%04x version = %d\n", lscBase,
                          lscVersion);
    }
  }
  vrm::CLogger::Print("lscVersion = %d\n", lscVersion);
  moduleInfo->lscVersion = lscVersion;
}

// Fills the module record by byte offset from the loaded image. chipVersion, chipVersionExtra and
// lscVersion must already be set.
void CImageSensorIMX405::ModuleRecordFill() {
  auto* record = reinterpret_cast<uint8_t*>(moduleInfo);
  const auto put16 = [record](uint32_t at, uint32_t value) {
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(record + at, &v, sizeof v);
  };
  // The upper five bits of the byte go here, while the whole byte is stored at 58 below. A value
  // of 0x2B gives 5.
  put16(6, Nvm(kModuleByte36) >> 3);
  put16(8, 1);
  put16(10, Nvm(53) >> 5);
  put16(16, 1);
  put16(18, Nvm(54) >> 5);
  put16(20, 1);
  put16(22, Nvm(50) >> 5);
  put16(24, 1);
  put16(26, 87);
  const uint32_t moduleType = 0x00010001;
  std::memcpy(record + 28, &moduleType, sizeof moduleType);
  const uint32_t colour = (Nvm(kColourCalSwitch) & 0x0F) != 0 ? kColourCalAlt : kColourCal;
  // Four 12-bit values from byte 2 of the block, one in each 16-bit word.
  for (uint32_t i = 0; i < 4; ++i) {
    // The mask drops the top four bits of each word. Times 8, the largest value is 4095 x 8 =
    // 32760, which still fits 16 bits.
    put16(40 + 2 * i, (NvmU16(colour + 2 + 2 * i) & 0x0FFFu) * 8);
  }
  record[48] = 1;
  const uint16_t infinityUp = NvmU16(kFocusLimits);
  const uint16_t macroDown = NvmU16(kFocusLimits + 2);
  const uint16_t infinityPeak = NvmU16(kFocusLimits + 4);
  const uint16_t macroPeak = NvmU16(kFocusLimits + 6);
  put16(50, infinityUp);
  // A limit of zero is replaced by 1023 in the record; the log line below still prints the stored
  // value.
  put16(52, macroDown != 0 ? macroDown : 1023);
  put16(54, 0);
  put16(56, Nvm(55));
  record[58] = Nvm(kModuleByte36);
  for (uint32_t i = 0; i < 7; ++i) {
    record[59 + i] = Nvm(kSerial + i);
  }
  record[66] = Nvm(kCameraProject);
  // Build in the high byte, configuration in the low one: 0x52 and 0x11 give 0x5211.
  put16(68, uint32_t{Nvm(kCameraBuild)} << 8 | Nvm(kConfigNumber));
  put16(90, uint32_t{chipVersion} | uint32_t{chipVersionExtra} << 8);
  put16(128, NvmU16(kModuleValue));
  record[130] = 1;
  record[137] = lscVersion;
  put16(138, infinityPeak);
  put16(140, macroPeak);
  vrm::CLogger::Print("%s: VCM inf up %u macro down %u\n", "ModuleInfoGet", infinityUp, macroDown);
  vrm::CLogger::Print("%s: VCM inf up peak %u macro down peak %u\n", "ModuleInfoGet", infinityPeak,
                      macroPeak);
}

void CImageSensorIMX405::DistortionFromNvm() {
  // The optical centre in pixels of 0.9 um, in millimetres.
  constexpr double kPixelUm = 0.9;
  const auto* image = static_cast<const uint8_t*>(nvmData);
  // Pixels times 0.9 um, divided by 1000, gives millimetres: a centre at 2112 pixels lies at
  // 1.9008 mm.
  const double x = static_cast<double>(LoadFloat16(image + kOpticalCentre)) * kPixelUm / 1000.0;
  const double y = static_cast<double>(LoadFloat16(image + kOpticalCentre + 2)) * kPixelUm / 1000.0;
  distortionCal->oc_X = x;
  distortionCal->oc_Y = y;
  distortionCal->dis_oc_x = x;
  distortionCal->dis_oc_y = y;
  distortionCal->pixSize_um = kPixelUm;
}

int CImageSensorIMX405::getSensorSerialNumString() {
  // The text is built from the identity bytes at 39 into the fixed serial buffer, whose size is
  // passed along as the limit.
  return SerialTextBuild(SerialNumbersFromId(static_cast<const uint8_t*>(nvmData) + kSerial),
                         serial, sizeof serial, eSerialOverflow::kQuestionMark);
}

// Gives the sizes a caller needs for the PerModuleLSCGet buffers. Both take the grid from
// lscVersion, so they agree as long as LscBaseChoose does not run between them.
void CImageSensorIMX405::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  const sLscGrid& grid = GridOf(lscVersion);
  if (columns != nullptr) {
    *columns = grid.columns;
  }
  if (rows != nullptr) {
    *rows = grid.rows;
  }
  if (bytes != nullptr) {
    *bytes = grid.bytes;
  }
}

// Copies the gains whether or not the block passes its check, so the caller has to look at the
// valid output. Null outputs are skipped, and the positions are written only when both x and y are
// given.
void CImageSensorIMX405::PerModuleLSCGet(uint8_t* valid, uint8_t* gains, float* x, float* y) {
  const sLscGrid& grid = GridOf(lscVersion);
  const auto* block = static_cast<const uint8_t*>(nvmData) + lscBase;
  if (gains != nullptr) {
    std::memcpy(gains, block + kLscGains, grid.bytes);
  }
  if (x != nullptr && y != nullptr) {
    std::copy(grid.x, grid.x + grid.columns, x);
    std::copy(grid.y, grid.y + grid.rows, y);
  }
  bool ok = false;
  // The CRC is computed only for a block whose valid bits are set; otherwise the result stays
  // false.
  if (LscValid(block[0])) {
    const uint8_t crc = ComputeCRC8(block + kLscCrcFrom, grid.crcBytes, kLscPolynomial);
    vrm::CLogger::Print("lsNvmBase %08x CRC = %08x, expected %08x\n", lscBase, crc, block[1]);
    vrm::CLogger::Print("info = %02x version %d\n", block[0], LscVersionOf(block[0]));
    ok = crc == block[1];
  }
  // The correction works on the caller's copy, after the CRC has been taken over the stored bytes.
  // The image stays as it was read, so repeated calls do not correct twice.
  if (lscVersion == 2 && gains != nullptr) {
    const uint32_t cells = uint32_t{grid.columns} * grid.rows;
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
      // Channels lie one after another, 165 cells each, so channel 2 starts at byte 330.
      LscCornersCorrect(gains + channel * cells, grid.columns, grid.rows);
    }
  }
  if (valid != nullptr) {
    *valid = ok ? 1 : 0;
  }
  vrm::CLogger::Print("valid = %d\n", ok ? 1 : 0);
}

uint64_t CImageSensorIMX405::FocusPixelMaxCountGet(bool alternate) {
  // Without a descriptor there are no focus pixels to count, and the answer is 0.
  return pdafDescriptor != nullptr ? pdafDescriptor->MaxFocusPixelValues(alternate ? 1 : 0) : 0;
}

void CImageSensorIMX405::PDAFInfoGet(uint32_t mode, PDAF::Sensor* sensor) {
  const sCImageSensorConfig* config = Mode(mode);
  if (sensor == nullptr) {
    return;
  }
  *sensor = {};
  // The output has already been cleared, so an unknown mode leaves an empty description instead of
  // values from an earlier call. The test also guards the crop lookup.
  if (config == nullptr) {
    return;
  }
  const sReadoutCrop& crop = imx405::kCrops[mode];
  // The binning field is one less than the step: 0 reads every pixel and 1 combines two, so the
  // step turns output pixels back into sensor pixels.
  const int32_t stepX = config->binH + 1;
  const int32_t stepY = config->binV + 1;
  int32_t extentY = stepY * config->height;
  // An extent taller than the descriptor's area is halved once. With a step of 2 and a height of
  // 3000, 6000 exceeds a sizeY of 3176 and becomes 3000. The reported binY keeps the full step.
  if (pdafDescriptor != nullptr && extentY > pdafDescriptor->sizeY) {
    extentY /= 2;
  }
  // Both pointers are borrowed from the driver, and either can be null.
  sensor->descr = pdafDescriptor;
  sensor->unit = pdafUnit;
  // The window is in sensor pixels. The digital crop counts output pixels and is scaled by the
  // step before it joins the crop start: a digital X of 8 at step 2 adds 16.
  sensor->window = {.x = crop.xStart + stepX * crop.digitalX,
                    .y = crop.yStart + stepY * crop.digitalY,
                    .width = stepX * config->width,
                    .height = extentY};
  sensor->binX = stepX;
  sensor->binY = stepY;
}

void CImageSensorIMX405::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  // The answers are fixed and do not depend on the module; a caller may pass null for those it
  // does not need.
  for (bool* flag : {a, b, d}) {
    if (flag != nullptr) {
      *flag = true;
    }
  }
  if (type != nullptr) {
    *type = eSensorType{0};
  }
}

// Reached through debug command 104. It reads the loaded image, so the calibration memory must be
// there first.
void CImageSensorIMX405::FocusCalibrationPrint() {
  const uint32_t base = (Nvm(kFocusOffsetSwitch) & 0x02) != 0 ? kFocusOffsetsAlt : kFocusOffsets;
  const uint8_t type = Nvm(kCalibrationType);
  if (type == 13 || type == 14) {
    // Type 13 stores its values 1024 lower than they are printed, so 300 shows as 1324; type 14
    // prints them as stored. Other types print no offsets.
    const int offset = type == 13 ? 1024 : 0;
    const char* prefix = type == 13 ? "UT" : "NV";
    vrm::CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n",
                        prefix, NvmU16(base) + offset);
    vrm::CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n",
                        prefix, NvmU16(base + 2) + offset);
  }
  // The peaks come from the decoded APS record, not from the image, and are printed for any
  // calibration type once that record exists.
  if (apsCal != nullptr) {
    vrm::CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n",
                        Name(), apsCal->infdPeak);
    vrm::CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n",
                        Name(), apsCal->mcupPeak);
  }
}

}  // namespace irisk
