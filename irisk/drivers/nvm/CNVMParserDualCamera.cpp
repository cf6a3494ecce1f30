// The dual-camera parser's life: which sensors' images it reads, the header revisions that it
// records, the later section images that it takes, and the packed forms of the calibration data.

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"

#include <bit>
#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

/// Sensors whose modules carry this image on every board.
constexpr uint32_t kSensorsEverywhere[] = {0x337, 0x403, 0x503, 0x505, 0x603,
                                           0x613, 0x614, 0x703, 0x713, 0x772};
/// Sensors whose modules carry it only on some boards, and those boards.
constexpr uint32_t kSensorsOnSomeBoards[] = {0x353, 0x356, 0x372};
constexpr uint32_t kBoardsOfSomeSensors[] = {164, 172, 173, 175, 194, 195};

constexpr size_t kRevisionAt = 2;

template <size_t kCount>
bool Holds(const uint32_t (&list)[kCount], uint32_t value) {
  for (uint32_t entry : list) {
    if (entry == value) {
      return true;
    }
  }
  return false;
}

bool SensorSupported(uint32_t sensorId) {
  if (Holds(kSensorsEverywhere, sensorId)) {
    return true;
  }
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return Holds(kSensorsOnSomeBoards, sensorId) && environment != nullptr &&
         Holds(kBoardsOfSomeSensors, environment->PlatformId());
}

/// The header revision at `offset` of an image, or 0 (no revision) when it lies outside.
uint8_t RevisionAt(const uint8_t* image, uint32_t size, uint64_t offset) {
  return image != nullptr && offset + kRevisionAt < size ? image[offset + kRevisionAt] : 0;
}

}  // namespace

CNVMParserDualCamera::CNVMParserDualCamera(const char* name, vrm::CObject* parent, void* image,
                                           uint32_t size, uint32_t headerOffset,
                                           const sNVMParserList* lists)
    : CNVMParserBase(name, parent, image, size),
      lists_(lists),
      image_{static_cast<uint8_t*>(image), image != nullptr ? size : 0} {
  ParseNVMData(headerOffset);
}

CNVMParserDualCamera::~CNVMParserDualCamera() {
  for (vrm::CObject*& parser : parsers_) {
    delete parser;
    parser = nullptr;
  }
}

CNVMParserDualCamera* CNVMParserDualCamera::IsSupported(const char* name, vrm::CObject* parent,
                                                        void* image, uint32_t sensorId,
                                                        uint32_t headerOffset, uint32_t size) {
  vrm::CLogger::Print("\n");
  vrm::CLogger::Print("CNVMParserDualCamera::IsSupported()\n");
  vrm::CLogger::Print("IsSupported() sensorID = %04x\n", sensorId);
  char parserName[vrm::CObject::kNameSize];
  vrm::TextCopy(parserName, sizeof(parserName), name != nullptr ? name : "");
  if (char* sensorPart = std::strstr(parserName, "SensorNVM"); sensorPart != nullptr) {
    vrm::TextCopy(sensorPart, sizeof(parserName) - (sensorPart - parserName), "NVM");
  }
  CNVMParserDualCamera* parser = nullptr;
  const bool supported = SensorSupported(sensorId);
  if (supported) {
    parser = new CNVMParserDualCamera(parserName, parent, image, size, headerOffset);
  }
  vrm::CLogger::Print("supported = %d pNVMParserV2 = %p\n", supported ? 1 : 0,
                      static_cast<void*>(parser));
  vrm::CLogger::Print("\n");
  return parser;
}

int CNVMParserDualCamera::ParseNVMData(uint32_t headerOffset) {
  const uint8_t revision = RevisionAt(image_.data, image_.size, headerOffset);
  if (revision >= 1 && revision <= kHeaderRevisions) {
    header_[revision - 1] = image_.data + headerOffset;
  } else {
    vrm::CLogger::Print("NVM header revision invalid\n");
  }
  return ParseData(image_.data, image_.size, headerOffset);
}

void CNVMParserDualCamera::PrintHeaderMismatch(uint8_t revision) const {
  static constexpr const char* kMismatch[kHeaderRevisions] = {
      "NVM header and syscfg header V1 miss match\n",
      "NVM header and syscfg header V2 miss match\n",
      "NVM header and syscfg header V3 miss match\n",
      "NVM header and syscfg header V4 miss match\n",
  };
  if (revision < 1 || revision > kHeaderRevisions) {
    vrm::CLogger::Print("syscfg header revision invalid\n");
  } else if (header_[revision - 1] == nullptr) {
    vrm::CLogger::Print("%s", kMismatch[revision - 1]);
  }
}

int CNVMParserDualCamera::ParseFdrSyscfgData(const void* data, uint32_t headerOffset,
                                             uint32_t size) {
  // The section images come from the host or the system configuration; the module fixes and
  // first-byte corrections of the walk write into them as they do into the own image.
  auto* block = static_cast<uint8_t*>(const_cast<void*>(data));
  if (block == nullptr) {
    size = 0;
  }
  PrintHeaderMismatch(RevisionAt(block, size, 0));
  return ParseData(block, size, headerOffset);
}

int CNVMParserDualCamera::ParseSyscfgData(const void* data, uint32_t size) {
  auto* block = static_cast<uint8_t*>(const_cast<void*>(data));
  if (block == nullptr) {
    size = 0;
  }
  PrintHeaderMismatch(RevisionAt(image_.data, image_.size, 0));
  return ParseData(block, size, 0);
}

int CNVMParserDualCamera::ParseFdrData(const void* data, uint32_t size) {
  return ParseSyscfgData(data, size);
}

uint8_t CNVMParserDualCamera::ComputeCRC8(const uint8_t* data, uint64_t length,
                                          uint8_t polynomial) {
  // Calibration sections are a few kilobytes: their lengths fit the sensor base's 32 bits.
  return CImageSensor::ComputeCRC8(data, static_cast<uint32_t>(length), polynomial);
}

float CNVMParserDualCamera::Float16ToFloat32(tagRCAM_FLOAT_16 value) {
  return irisk::Float16ToFloat32(value.value);
}

float CNVMParserDualCamera::Float24ToFloat32(tagRCAM_FLOAT_24 value) {
  const uint8_t bytes[] = {static_cast<uint8_t>(value.mantissa & 0xFF),
                           static_cast<uint8_t>(value.mantissa >> 8), value.signExponent};
  return irisk::Float24ToFloat32(bytes);
}

void CNVMParserDualCamera::Float32ToFloat24(float value, tagRCAM_FLOAT_24* out) {
  // The 24-bit form keeps exponents 65 to 190 of the single-precision one, less 64.
  constexpr uint32_t kLowestKept = 65;
  constexpr uint32_t kFirstInfinite = 191;
  constexpr uint8_t kInfinite = 0x7F;
  if (out == nullptr) {
    return;
  }
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = static_cast<uint8_t>(bits >> 31 << 7);
  const uint32_t exponent = bits >> 23 & 0xFF;
  if (exponent < kLowestKept) {
    *out = {0, sign};
  } else if (exponent >= kFirstInfinite) {
    *out = {0, static_cast<uint8_t>(sign | kInfinite)};
  } else {
    *out = {static_cast<uint16_t>(bits >> 7 & 0xFFFF),
            static_cast<uint8_t>(sign | (exponent - 64))};
  }
}

}  // namespace irisk
