// The part of an engine operation that every kind shares: its packets and their writing into a
// register bank.

#include "irisk/engine/CIspOperationWexa.h"

#include <cstring>

#include "irisk/engine/CPIODMA.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// Bits 21-23 of a generic header's first word carry the destination bank while it runs.
constexpr base::Field kHeaderBank{.shift = 21, .width = 3};

}  // namespace

// The result area is the last 256 bytes of the owner's memory: with 6016 bytes it starts at byte
// 5760. Memory that is too small makes it fall back to the start, so the subtraction cannot wrap
// before the assertion below reports it. No packet exists yet; image_ stays null until a kind
// calls ImageSet.
CIspOperationWexa::CIspOperationWexa(const char* name, vrm::CObject* parent, uint8_t* pioMemory,
                                     uint32_t pioBytes)
    : CIspHWRegConfigWexa(name, parent, 0, 0, true),
      pioMemory_(pioMemory),
      pioBytes_(pioBytes),
      resultArea_(pioBytes >= kResultBytes ? pioMemory + pioBytes - kResultBytes : pioMemory) {
  VRM_ASSERT_TEXT(pioMemory != nullptr && pioBytes >= kResultBytes,
                  "an operation needs its PIO memory");
}

CIspOperationWexa::~CIspOperationWexa() = default;

uint32_t CIspOperationWexa::PioMemorySize(uint32_t image, uint32_t* imageBytes,
                                          uint32_t* resultBytes) {
  if (imageBytes != nullptr) {
    *imageBytes = image;
  }
  if (resultBytes != nullptr) {
    *resultBytes = kResultBytes;
  }
  return image + kResultBytes;
}

uint32_t CIspOperationWexa::RunCount(uint32_t bank) const {
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  return runCount_[bank];
}

PIODMA_Generic_PacketHeader_u* CIspOperationWexa::Header(uint32_t n) const {
  VRM_ASSERT_TEXT((n + 1) * kGenericHeaderBytes <= pioBytes_, "a header beyond the PIO memory");
  return reinterpret_cast<PIODMA_Generic_PacketHeader_u*>(pioMemory_ + n * kGenericHeaderBytes);
}

void CIspOperationWexa::ImageSet(uint32_t headers) {
  // The comparison is strict, so headers that reach right up to the result area are refused: at
  // least some image must fit between the two.
  VRM_ASSERT_TEXT(headers * kGenericHeaderBytes < pioBytes_ - kResultBytes,
                  "no room for the register image");
  image_ = reinterpret_cast<uint32_t*>(pioMemory_ + headers * kGenericHeaderBytes);
}

uint32_t& CIspOperationWexa::ImageWord(uint32_t byteOffset) const {
  // The whole four-byte word must end at or before the result area, or setting a register would
  // overwrite read-back results. ImageSet must have run first.
  VRM_ASSERT_TEXT(reinterpret_cast<uint8_t*>(image_) + byteOffset + 4 <= resultArea_,
                  "a register beyond the image");
  return image_[byteOffset / 4];
}

void CIspOperationWexa::PacketSet(uint32_t n, uint32_t imageOffset, uint32_t offset, uint32_t bytes,
                                  bool toPort) {
  const uint8_t* from = reinterpret_cast<const uint8_t*>(image_) + imageOffset;
  VRM_ASSERT_TEXT(from + bytes <= resultArea_, "a packet beyond the register image");
  // The source is memory and advances through the image; the destination is a register, which
  // advances too unless it is a port. Base 0 and an offset from bank 0 keep the header valid for
  // either bank.
  CPIODMA::GeneratebackGenericPIO(Header(n), true, !toPort, false, true, CPIODMA::BusAddress(from),
                                  offset, bytes, CPIODMA::kBase0);
}

void CIspOperationWexa::SourceSet(uint32_t source, uint32_t section) {
  dataSource_ = source;
  sectionCount_ = 1;
  sections_[0] = section;
}

void CIspOperationWexa::WriteRegisterFromPIO(uint32_t bank) {
  if (genericPio_ != 0) {
    WriteRegisterFromGenericPIO(bank);
  } else {
    WriteRegisterFromClassicPIO(bank);
  }
}

// The packets are built for bank 0; for bank 1 each header names the bank only while it runs.
void CIspOperationWexa::WriteRegisterFromGenericPIO(uint32_t bank) {
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  lastBank_ = bank;
  ++runCount_[bank];
  const auto mark = [this](uint32_t value) {
    for (uint32_t n = 0; n < packetCount_; ++n) {
      Header(n)->words[0] = kHeaderBank.Set(Header(n)->words[0], value);
    }
  };
  if (bank != 0) {
    mark(bank);
  }
  // A generic packet is four header words and names its data by address, so the length counts
  // headers only: four packets give 16 words.
  RunPackets(CPIODMA::BusAddress(pioMemory_), packetCount_ * 4, false);
  if (bank != 0) {
    // The headers are shared by both banks, and a bank 0 run does not mark them, so the bank must
    // be cleared again. It can be cleared only once the engine has finished with the packets.
    mark(0);
  }
}

void CIspOperationWexa::WriteRegisterFromClassicPIO(uint32_t bank) {
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  lastBank_ = bank;
  ++runCount_[bank];
  const auto mark = [this](uint32_t value) {
    auto* words = reinterpret_cast<uint32_t*>(pioMemory_);
    for (uint32_t at = 0; at < classicLength_;) {
      auto& header = reinterpret_cast<PIODMA_PacketHeader_u&>(words[at]);
      // Classic packets carry their data inline, so the next header is found by stepping over it.
      // The count is stored less one: a field of 3 means four data words, and the next header is
      // five words on.
      const uint32_t data = PIODMA_PacketHeader_u::kWordsMinusOne.Get(header.word) + 1;
      CPIODMA::PacketPIOUpdateBank(value, header);
      at += 1 + data;
    }
  };
  if (bank != 0) {
    mark(bank);
  }
  if (classicLength_ != 0) {
    RunPackets(CPIODMA::BusAddress(pioMemory_), classicLength_, true);
  }
  if (bank != 0) {
    mark(0);
  }
}

}  // namespace irisk
