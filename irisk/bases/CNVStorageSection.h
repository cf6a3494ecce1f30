// The RAM image of one calibration section of a module's memory. A section is stored in up to
// `maxBanks` redundant copies (banks); the owner selects a bank, writes that copy's bytes into it
// and validates it with the section's protection scheme, which may repair a single wrong bit of the
// RAM copy (never the memory itself). Concrete sections read their fields from the current bank.
//
// Invariants: a bank buffer exists only once the bank was selected after Init, and every buffer is
// `bankSize` bytes. The section owns the bank table and every buffer. It takes no locks: the task
// that owns it fills and reads it.
//
// The sections are defined in drivers/nvm/; the sensor base, which takes its module data from
// them, reaches them through these declarations.
#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

/// Operations that report success answer 1, and 0 for failure; none logs.
class CNVStorageSection : public CDeviceDriver {
 public:
  /// The trailer at the end of every bank (N = bank size, values little-endian).
  enum eProtectionType : uint32_t {
    eProtectionNone = 0,
    /// Byte N-2: low byte of the CRC-32 of bytes 0..N-3; byte N-1: 8-bit check code of 0..N-2.
    eProtectionCRC8ECC8 = 1,
    /// Bytes N-6..N-3: CRC-32 of bytes 0..N-7; bytes N-2..N-1: 16-bit check code of 0..N-3.
    eProtectionCRC32ECC16 = 2,
  };

  /// With `data` and a non-zero `size`, the section starts initialised with bank 0 holding it.
  CNVStorageSection(const char* name, vrm::CObject* parent, const uint8_t* data, uint32_t size,
                    eProtectionType protection, uint32_t maxBanks);
  ~CNVStorageSection() override;

  void Info() const override;
  /// Frees every bank buffer and forgets the size; Init may follow with another. Answers 0.
  int Reset() override;
  int Standby(bool) override { return 0; }

  virtual uint32_t Read(int32_t offset, uint8_t* dst, uint32_t length);
  virtual uint32_t Write(int32_t offset, const uint8_t* src, uint32_t length);
  /// Selects `bank`, allocating its zeroed buffer on first selection.
  virtual uint32_t SetBank(uint32_t bank);
  virtual uint32_t GetBank() const { return currentBank; }
  /// The banks allocated so far.
  virtual uint32_t GetBankCount() const { return bankCount; }
  /// Sets the size and selects bank 0; once only until the next Reset.
  virtual uint32_t Init(uint32_t size);
  virtual uint32_t GetSize() const { return bankSize; }
  /// Checks the current bank against `protection`.
  virtual uint32_t Validate(eProtectionType protection);
  /// Checks the current bank against the section's own scheme, with the concrete section's checks.
  virtual uint32_t Validate() { return Validate(static_cast<eProtectionType>(protectionType)); }
  virtual uint32_t DetermineFormat() { return 0; }
  /// Answers the scheme it replaces.
  virtual eProtectionType SetProtection(eProtectionType protection);

  /// The current bank's bytes; null when it has no buffer.
  uint8_t* GetDataPointer() const;

 protected:
  /// The current bank's bytes with at least `end` of them, or null.
  const uint8_t* BytesUpTo(uint32_t end) const;

 private:
  bool Inside(int32_t offset, const void* buffer, uint32_t length) const;

  uint32_t maxBanks;
  uint8_t** banks;
  uint32_t bankSize = 0;
  uint32_t bankCount = 0;
  uint32_t currentBank = 0;
  uint32_t protectionType;
};

/// Little-endian fields of a bank.
inline uint16_t NvmU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
inline uint32_t NvmU32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

}  // namespace irisk
