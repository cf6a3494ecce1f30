// The register tunables: constant {offset, mask, value} rows that set up the ISP's banks and the
// blocks around them, a restore list per pipe, the real-time DMA bandwidth entries of the mode,
// and a performance monitor task.
//
// Applying a row sets register = (register & ~mask) | (value & mask); a row matches when
// (register & mask) == value. A table's length is given in words, three to a row.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// 0 and 2 Default; 1 and 3 M2M; 6 Qelt; 7 M2MStats0; 8 M2MStats1; the others load nothing.
enum eTunableMode : uint32_t {};
enum eStaticTunables : uint32_t { kStaticTunablesBank = 0, kStaticTunablesDrusa = 1 };

/// A register that a pipe's tunables set, as it read before they were applied.
struct sTunableRestoreEntry {
  uint64_t address;
  uint32_t value;
};

struct sTunableRestoreList {
  uint8_t complete;
  uint32_t entryCount;
  sTunableRestoreEntry* entries;
};

/// A real-time DMA's bandwidth, in the mode's tables and live.
struct sRTDmaEntry {
  uint32_t channel;  // camera channel 0..4
  uint8_t active;
  uint8_t read;        // else write
  uint32_t bandWidth;  // MB/s
};

class TunableManager : public vrm::CObject {
 public:
  static constexpr uint32_t kRTDmaEntries = 45;
  static constexpr uint64_t kWordsPerRow = 3;

  static inline TunableManager* mpInstance = nullptr;

  /// The singleton; made for chip identifiers 6 and 9 to 12, otherwise null.
  static TunableManager* Create(uint32_t chipId, uint64_t count, vrm::CObject* parent);
  static TunableManager* GetInstance() { return mpInstance; }

  static void LoadStaticTunables(uint64_t base, const uint32_t* table, uint64_t words);
  static void LoadStaticTunables(uint64_t base, const uint64_t* table, uint64_t words);
  /// True when every row matches; each row that does not is printed.
  static bool CheckStaticTunableTable(uint64_t base, const uint32_t* table, uint64_t words);
  static bool CheckStaticTunableTable(uint64_t base, const uint64_t* table, uint64_t words);

  ~TunableManager() override;
  void Info() const override;

  /// 0 once the pipe of `row` (its lowest bit) holds the mode's table.
  virtual int LoadTunables(uint32_t row, eTunableMode mode) = 0;
  /// 1 when every examined table matches.
  virtual int CheckStaticTunables();
  virtual int ReLoadAllTunables();
  virtual int ReLoadStaticTunables(eStaticTunables which);
  /// Writes the restore list of `row` back, once it is complete.
  virtual int RestoreTunables(uint32_t row);
  virtual void SpareTunableOp() {}
  /// The bandwidth of the active entries of `channel`: read and write apart, and their sum.
  virtual uint32_t GetRTBWR(uint32_t channel, uint32_t* read, uint32_t* write);
  virtual uint32_t GetRTBWR(uint32_t* read, uint32_t* write);
  virtual uint32_t GetRTBWR();
  virtual int ConfigRTDma(uint32_t channel, bool active, uint32_t dmaId, uint32_t bandWidth);
  virtual int InitRTDmaConfig(uint32_t channel, bool release);
  virtual int EnableDPE();
  virtual uint32_t ReadSifQStat(uint32_t select);
  virtual int SelectDma(uint32_t select);
  virtual uint32_t ReadDmaStallCnt();
  virtual void DumpDmaInfo(bool all);
  virtual void DumpRTDmaConfig(uint32_t channel) const;
  /// The mode's table and its length in words; null for a mode without one.
  virtual const uint32_t* GetTunableTable(uint64_t* words, eTunableMode mode);
  virtual int EnablePerfMonitorCounters(uint32_t select);
  virtual int DisablePerfMonitorCounters(uint32_t select);

  /// Reads the register and, until the row's list is complete, records it there.
  uint32_t TunableRegisterRead(uint32_t row, uint64_t base, uint32_t offset);
  void CompleteLoading(uint32_t row);
  /// Starts the "PerfMonitor" task: counter selection in bits 0-7, period in ticks from bit 16.
  int Spawn(uint64_t argument);
  /// Asks a running monitor to end.
  void Abort();

  eTunableMode TunableModeGet() const { return tunableMode_; }
  const sTunableRestoreList& RestoreListGet(uint32_t row) const { return restoreList_[row]; }

 protected:
  TunableManager(const char* name, vrm::CObject* parent, uint64_t count, uint32_t capacity);

  /// Logs that a generation has no such operation.
  void NotOverridden() const;

  sTunableRestoreList* restoreList_ = nullptr;
  uint64_t restoreListCount_ = 0;
  eTunableMode tunableMode_{};
  vrm::Task perfTask_ = 0;
  uint32_t perfCounterSelect_ = 0;
  uint32_t restoreCapacity_ = 0;
  uint32_t perfPeriod_ = 0;
  volatile uint8_t perfAbort_ = 0;
  const sRTDmaEntry* rtDmaConfigTable_ = nullptr;
  sRTDmaEntry rtDma_[kRTDmaEntries] = {};
  uint8_t loaded_[2] = {};

 private:
  static void PerfMonitor(void* self);
};

/// The generation-12 manager. Its tables come with the build, each a pointer and a length in bytes
/// that the build's data set before the manager is made; the real-time DMA tables have
/// kRTDmaEntries entries each.
class WexaTunableManager : public TunableManager {
 public:
  static constexpr uint32_t kRestoreCapacity = 640;

  static const uint32_t* mTunableTableStatic;
  static uint32_t mTunableTableStaticSize;  // bytes, as are the other sizes
  static const uint32_t* mTunableTableDrusa;
  static uint32_t mTunableTableDrusaSize;
  static const uint32_t* mTunableTableIspAXI2AF;
  static uint32_t mTunableTableIspAXI2AFSize;
  static const uint64_t* mTunableTableCorvoOpral;
  static uint32_t mTunableTableCorvoOpralSize;
  static const uint32_t* mTunableTableCORVOWrap;
  static uint32_t mTunableTableCORVOWrapSize;
  static const uint32_t* mTunableTablePIODMA;
  static uint32_t mTunableTablePIODMASize;
  static const uint32_t* mTunableTableSMB;
  static uint32_t mTunableTableSMBSize;
  static const uint32_t* mTunableTableMIPICSI2ISP;
  static uint32_t mTunableTableMIPICSI2ISPSize;
  static const uint32_t* mTunableTableISPCtrlR1U;
  static uint32_t mTunableTableISPCtrlR1USize;
  static const uint32_t* mTunableTableIspCpuDpe;
  static uint32_t mTunableTableIspCpuDpeSize;
  static const uint32_t* mTunableTableDefault;
  static uint32_t mTunableTableDefaultSize;
  static const uint32_t* mTunableTableM2M;
  static uint32_t mTunableTableM2MSize;
  static const uint32_t* mTunableTableQelt;
  static uint32_t mTunableTableQeltSize;
  static const uint32_t* mTunableTableM2MStats0;
  static uint32_t mTunableTableM2MStats0Size;
  static const uint32_t* mTunableTableM2MStats1;
  static uint32_t mTunableTableM2MStats1Size;
  static const sRTDmaEntry* mRTDmaConfigDefault;
  static const sRTDmaEntry* mRTDmaConfigM2M;
  static const sRTDmaEntry* mRTDmaConfigQelt;
  static const sRTDmaEntry* mRTDmaConfigM2MStats0;
  static const sRTDmaEntry* mRTDmaConfigM2MStats1;

  WexaTunableManager(vrm::CObject* parent, uint64_t count);

  int LoadTunables(uint32_t row, eTunableMode mode) override;
  int CheckStaticTunables() override;
  int ReLoadAllTunables() override;
  int ReLoadStaticTunables(eStaticTunables which) override;
  int RestoreTunables(uint32_t row) override;
  uint32_t GetRTBWR(uint32_t channel, uint32_t* read, uint32_t* write) override;
  uint32_t GetRTBWR(uint32_t* read, uint32_t* write) override;
  uint32_t GetRTBWR() override;
  /// 1, changing nothing, for an id past the entries.
  int ConfigRTDma(uint32_t channel, bool active, uint32_t dmaId, uint32_t bandWidth) override;
  int InitRTDmaConfig(uint32_t channel, bool release) override;
  int EnableDPE() override;
  void DumpDmaInfo(bool all) override;
  void DumpRTDmaConfig(uint32_t channel) const override;
  const uint32_t* GetTunableTable(uint64_t* words, eTunableMode mode) override;

  bool Loaded(uint32_t pipe) const { return loaded_[pipe] != 0; }
  const sRTDmaEntry& RTDmaGet(uint32_t dmaId) const { return rtDma_[dmaId]; }

 private:
  struct sModeTables {
    const uint32_t* table;
    uint32_t bytes;
    const sRTDmaEntry* rtDma;
  };
  /// Null table for a mode that has none.
  static sModeTables TablesOf(eTunableMode mode);

  void StaticBanksLoad();
  void DrusaLoad();
  /// Writes the table into the default register shadow, so that its values agree with the banks.
  void DefaultShadowUpdate(const uint32_t* table, uint64_t words);
};

TunableManager* HxTunableManager(vrm::CObject* parent, uint64_t count);

}  // namespace irisk
