// The boot sequence that a host uploads to a sensor with a secure start-up: a 32-byte header that
// gives the byte lengths of three sections, then the sections back to back, each a run of 3-byte
// register writes {register high byte, register low byte, value}. A section holds length / 3
// writes; one shorter than 3 bytes holds none.
//
// The upload comes from the host and is trusted for nothing: it is refused before anything is
// allocated when the blob is missing, shorter than its header, larger than kMaxBytes, or when its
// sections do not fit in it (summed in 64 bits, so no length wraps). When the firmware maps host
// memory, the blob's range must be wired for the whole of its size. The converted lists are sized
// from the number of writes, plus the entries that the driver says it will add, and every edit is
// bounded by that room.
//
// The firmware holds no key material: a driver that frames a host key into a section appends the
// key the host gave, and nothing when it gave none.
//
// One object per driver, used on the capture task; it keeps the first upload for the driver's
// life.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The upload's header, as the host writes it (little-endian).
struct sSecureBootUploadHeader {
  uint32_t reserved0;
  uint32_t sectionBytes[3];
  uint8_t reserved1[16];
};
ASSERT_OFFSET(sSecureBootUploadHeader, sectionBytes, 4);
ASSERT_SIZE(sSecureBootUploadHeader, 32);

/// A converted list: `count` pairs {register, value} for sendSensorConfig.
struct sSensorRegisterList {
  const uint16_t* pairs;
  uint32_t count;
};

class CSecureBootUpload {
 public:
  static constexpr uint32_t kSections = 3;
  static constexpr uint32_t kRecordBytes = 3;
  /// The largest upload taken, header included: several times the longest start-up sequence of
  /// any sensor here.
  static constexpr uint32_t kMaxBytes = 0x10000;

  enum class eResult : uint8_t {
    kLoaded,
    kAlreadyUploaded,  // the first upload stays
    kRefused,          // nothing kept
  };

  /// The section just converted, which the driver may finish before the next one is placed after
  /// it. Edits beyond the room that Load was given fail and change nothing.
  class CSectionEditor {
   public:
    uint32_t Count() const { return *count_; }
    /// Whether the section's last write goes to `reg`.
    bool LastIs(uint16_t reg) const;
    /// Drops the last write when it goes to `reg`; true when it did.
    bool DropLastIf(uint16_t reg);
    /// Appends a write; false when the room is used up.
    bool Append(uint16_t reg, uint16_t value);
    /// Appends one write per byte: `registers[i]` = `bytes[i]`; false, with nothing appended, when
    /// they do not all fit.
    bool AppendBytes(const uint16_t* registers, const uint8_t* bytes, uint32_t count);

   private:
    friend class CSecureBootUpload;
    CSectionEditor(CSecureBootUpload& upload, uint32_t* count) : upload_(upload), count_(count) {}
    CSecureBootUpload& upload_;
    uint32_t* count_;
  };

  /// Called after each section is converted, in order 0, 1, 2, with the section to finish.
  using SectionFinish = void (*)(void* context, uint32_t section, CSectionEditor& editor);

  CSecureBootUpload() = default;
  ~CSecureBootUpload();
  CSecureBootUpload(const CSecureBootUpload&) = delete;
  CSecureBootUpload& operator=(const CSecureBootUpload&) = delete;

  /// Checks and converts `size` bytes at `blob`, with room for `extraEntries` entries that
  /// `finish` (when given) may add. A second upload is refused with kAlreadyUploaded.
  eResult Load(const void* blob, uint32_t size, uint32_t extraEntries, SectionFinish finish,
               void* context);

  bool Uploaded() const { return pairs_ != nullptr; }
  sSensorRegisterList Section(uint32_t index) const;
  /// The entries of the three sections.
  uint32_t EntryCount() const;

  /// Whether `size` bytes at `blob` make an upload that Load would take: the checks alone.
  static bool Acceptable(const void* blob, uint32_t size);

 private:
  /// The sections' lengths against the size, of a blob that is known to be readable.
  static bool SectionsFit(const void* blob, uint32_t size);
  bool Append(uint32_t* count, uint16_t reg, uint16_t value);

  uint16_t* pairs_ = nullptr;
  uint32_t room_ = 0;  // entries
  uint32_t used_ = 0;
  uint32_t first_[kSections] = {};
  uint32_t count_[kSections] = {};
};

}  // namespace irisk
