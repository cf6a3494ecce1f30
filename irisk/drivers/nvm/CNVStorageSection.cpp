#include "irisk/bases/CNVStorageSection.h"

#include <cstring>

#include "vrm/bsp/heap.h"
#include "vrm/util/checksums.h"

namespace irisk {
namespace {

constexpr uint8_t kErased = 0xFF;

bool AllEqual(const uint8_t* bytes, uint32_t length, uint8_t value) {
  for (uint32_t i = 0; i < length; ++i) {
    if (bytes[i] != value) {
      return false;
    }
  }
  return true;
}

/// Where a scheme keeps its trailer: `crcBytes` low bytes of the CRC-32 over all before them,
/// then a check code of `codeBytes` over all before it.
struct sTrailer {
  uint32_t crcBytes;
  uint32_t codeBytes;
};
constexpr sTrailer kCrc8Ecc8 = {1, 1};
constexpr sTrailer kCrc32Ecc16 = {4, 2};

// The check code is looked at only when the CRC fails: a bank whose payload and CRC are intact is
// valid even with a damaged check code. A repair counts only when the CRC then matches, since
// three or more wrong bits can look like one and be "repaired" into other wrong data.
uint32_t ValidateTrailer(uint8_t* bank, uint32_t n, sTrailer trailer) {
  const uint32_t size = trailer.crcBytes + trailer.codeBytes;
  if (bank == nullptr || n < size || AllEqual(bank + n - size, size, kErased)) {
    return 0;
  }
  const uint32_t covered = n - size;
  const uint32_t codeAt = n - trailer.codeBytes;
  const auto crcMatches = [&] {
    const uint32_t crc = vrm::CRC32(bank, covered);
    for (uint32_t i = 0; i < trailer.crcBytes; ++i) {
      if (bank[covered + i] != static_cast<uint8_t>(crc >> (8 * i))) {
        return false;
      }
    }
    return true;
  };
  if (crcMatches()) {
    return 1;
  }
  if (AllEqual(bank, n, 0)) {
    return 0;
  }
  int wrong = 0;
  if (trailer.codeBytes == 1) {
    uint8_t code = bank[codeAt];
    wrong = vrm::eccCheck8(bank, codeAt, code);
    if (wrong > 0) {
      vrm::eccFix8(bank, codeAt, &code, wrong);
      bank[codeAt] = code;
    }
  } else {
    uint16_t code = NvmU16(bank + codeAt);
    wrong = vrm::eccCheck16(bank, codeAt, code);
    if (wrong > 0) {
      vrm::eccFix16(bank, codeAt, &code, wrong);
      bank[codeAt] = static_cast<uint8_t>(code);
      bank[codeAt + 1] = static_cast<uint8_t>(code >> 8);
    }
  }
  return wrong > 0 && crcMatches() ? 1 : 0;
}

}  // namespace

CNVStorageSection::CNVStorageSection(const char* name, vrm::CObject* parent, const uint8_t* data,
                                     uint32_t size, eProtectionType protection, uint32_t maxBanks)
    : CDeviceDriver(name, parent, uint32_t{0}),
      maxBanks(maxBanks),
      banks(static_cast<uint8_t**>(vrm::VrmCalloc(maxBanks, sizeof(uint8_t*)))),
      protectionType(protection) {
  // Init and Write may be a concrete section's; the base's are what run from here, which is
  // what a section built with its bytes needs.
  if (data != nullptr && size != 0 && Init(size) != 0) {
    Write(0, data, size);
  }
}

CNVStorageSection::~CNVStorageSection() {
  Reset();
  vrm::VrmFree(banks);
}

int CNVStorageSection::Reset() {
  if (banks != nullptr) {
    for (uint32_t i = 0; i < maxBanks; ++i) {
      vrm::VrmFree(banks[i]);
      banks[i] = nullptr;
    }
  }
  bankSize = 0;
  bankCount = 0;
  currentBank = 0;
  return 0;
}

uint32_t CNVStorageSection::Init(uint32_t size) {
  if (size == 0 || banks == nullptr || maxBanks == 0 || banks[0] != nullptr || bankCount != 0) {
    return 0;
  }
  bankSize = size;
  return SetBank(0);
}

uint32_t CNVStorageSection::SetBank(uint32_t bank) {
  if (bank >= maxBanks || banks == nullptr) {
    return 0;
  }
  currentBank = bank;
  if (banks[bank] != nullptr) {
    return 1;
  }
  banks[bank] = static_cast<uint8_t*>(vrm::VrmCalloc(bankSize, 1));
  if (banks[bank] == nullptr) {
    return 0;
  }
  ++bankCount;
  return 1;
}

uint8_t* CNVStorageSection::GetDataPointer() const {
  return banks != nullptr && currentBank < maxBanks ? banks[currentBank] : nullptr;
}

const uint8_t* CNVStorageSection::BytesUpTo(uint32_t end) const {
  return bankSize >= end ? GetDataPointer() : nullptr;
}

bool CNVStorageSection::Inside(int32_t offset, const void* buffer, uint32_t length) const {
  return buffer != nullptr && length != 0 && offset >= 0 &&
         uint64_t{static_cast<uint32_t>(offset)} + length <= bankSize &&
         GetDataPointer() != nullptr;
}

uint32_t CNVStorageSection::Read(int32_t offset, uint8_t* dst, uint32_t length) {
  if (!Inside(offset, dst, length)) {
    return 0;
  }
  std::memcpy(dst, GetDataPointer() + offset, length);
  return 1;
}

uint32_t CNVStorageSection::Write(int32_t offset, const uint8_t* src, uint32_t length) {
  if (!Inside(offset, src, length)) {
    return 0;
  }
  std::memcpy(GetDataPointer() + offset, src, length);
  return 1;
}

CNVStorageSection::eProtectionType CNVStorageSection::SetProtection(eProtectionType protection) {
  const auto previous = static_cast<eProtectionType>(protectionType);
  protectionType = protection;
  return previous;
}

uint32_t CNVStorageSection::Validate(eProtectionType protection) {
  switch (protection) {
    case eProtectionNone:
      return 1;
    case eProtectionCRC8ECC8:
      return ValidateTrailer(GetDataPointer(), bankSize, kCrc8Ecc8);
    case eProtectionCRC32ECC16:
      return ValidateTrailer(GetDataPointer(), bankSize, kCrc32Ecc16);
    default:
      return 0;
  }
}

void CNVStorageSection::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  Class: CNVStorageSection\n");
  InfoPrint("   Bank Size       = %d\n", static_cast<int>(bankSize));
  InfoPrint("   Bank Count      = %d\n", static_cast<int>(bankCount));
  InfoPrint("   Current Bank    = %d\n", static_cast<int>(currentBank));
  InfoPrint("   Protection Type = %d\n", static_cast<int>(protectionType));
}

}  // namespace irisk
