// A register image of the whole ISP register space: a live bank (the hardware itself), a shadow (a
// buffer that block drivers write and the engine later copies into a bank), or a light object with
// no storage of its own, on which the engine operations build. Block drivers never touch a bank:
// they write into a shadow through this interface.
//
// An image is used by one task at a time; the engine passes images between tasks. Nothing here
// may be called from an interrupt handler.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace vrm {
class CBundle;
}

namespace irisk {

class CIspHWRegConfig : public vrm::CObject {
 public:
  /// The live banks 0 and 1, and the default shadow that new shadows start from.
  static inline CIspHWRegConfig* pHWBank[2] = {nullptr, nullptr};
  static inline CIspHWRegConfig* pDefaultHWRegValue = nullptr;

  /// `bank` is 0, 1, or 2 for the face-detection bank; `live` is 1 for a live bank.
  CIspHWRegConfig(const char* name, vrm::CObject* parent, uint32_t bank, uint32_t live);
  ~CIspHWRegConfig() override = default;

  bool IsLive() const { return live_ != 0; }
  uint32_t Bank() const { return bank_; }

  /// Mirrors each table's first word and port state into the register space (shadows only).
  virtual void SyncTableValueToRegSpace(uint32_t table) = 0;
  virtual void SyncWholeSectionTableValueToRegSpace(uint32_t section) = 0;
  /// A shadow's table data, or a live bank's port address.
  virtual uint64_t GetTableBaseAddress(uint32_t table) = 0;
  /// The section of the register at `offset`, or 0xFFFFFFFF.
  virtual uint32_t GetSectionIdFromOffset(uint32_t offset) = 0;

  /// Copies one section from `source` into this image: into a live bank by PIO, out of a live
  /// bank, or between shadows by sharing table buffers.
  virtual void CopySectionFrom(CIspHWRegConfig* source, uint32_t section, bool lastTableFlag,
                               bool allTables, bool force) = 0;
  virtual void CopyTableFrom(CIspHWRegConfig* source, uint32_t table, bool force, bool ignored) = 0;

  /// Moves `count` elements of a memory table; `copy` 0 is every copy for a write and copy 1 for a
  /// read. `write` non-zero writes.
  virtual void AccessTable(uint32_t table, uint32_t* buffer, uint32_t count, uint32_t ignored,
                           uint32_t copy, uint32_t write) = 0;
  virtual void AccessTable(uint32_t table, uint16_t* buffer, uint32_t count, uint32_t ignored,
                           uint32_t copy, uint32_t write) = 0;
  virtual void AccessTable(uint32_t table, uint8_t* buffer, uint32_t count, uint32_t ignored,
                           uint32_t copy, uint32_t write) = 0;

  /// A write to a table's port registers reaches the table's memory, as on the hardware.
  virtual void WriteRegValue(uint32_t offset, uint32_t value) = 0;
  virtual void ReadRegValue(uint32_t offset, uint32_t& value) = 0;
  /// True for the control register of memory tables 0 to 142.
  virtual bool IsMemConfigReg(uint32_t offset) = 0;
  /// Reads the register back and compares; prints the difference. A table's control register is
  /// written first, so that the read sees the index it names.
  virtual bool VerifyRegValue(uint32_t offset, uint32_t value);
  /// Gives a fresh version to each part that the section's dirty window touches.
  virtual void UpdatePartVer(uint32_t section) = 0;
  /// `pairs` holds {offset, value} pairs, `bytes` of them.
  virtual void LoadRegisterSettings(const uint32_t* pairs, uint32_t bytes) = 0;
  /// Takes the section back to the default shadow's contents.
  virtual void ResetSection(uint32_t section) = 0;
  virtual void ResetTableCfg(uint32_t section) = 0;
  /// Writes the section's pipe-select values into live bank `bank`.
  virtual void WritePipeSelToHW(uint32_t section, uint32_t bank) = 0;
  /// Read the section's or table's registers through the ports, for a bus analyser to watch.
  virtual void DumpSectionRegister(uint32_t section) = 0;
  virtual void DumpTableRegister(uint32_t table) = 0;
  virtual bool CmpTableFrom(CIspHWRegConfig* other, uint32_t table) = 0;
  virtual bool CmpSegmentFrom(CIspHWRegConfig* other, uint32_t segment) = 0;
  virtual bool CmpSectionFrom(CIspHWRegConfig* other, uint32_t section, bool includeDma) = 0;
  virtual void DumpConfig(vrm::CBundle*) {}
  /// The table self-test of a live bank.
  virtual void CheckTableInfo() {}
  /// Runs a ready packet list of `words` words on a live bank.
  virtual void WriteRegisterFromPIOPackets(uint32_t*, uint32_t, uint32_t, uint32_t) {}
  /// The engine operations read their results back here when their job completes.
  virtual void ReadAllResultFromHW(uint32_t, void*) {}
  /// Forgets what a powered-off section held, so that the next copy sends all of it.
  virtual void PowerOffSection(uint32_t section) = 0;
  virtual void PowerOnSection(uint32_t section) = 0;

 protected:
  uint32_t live_;
  uint32_t bank_;
};

}  // namespace irisk
