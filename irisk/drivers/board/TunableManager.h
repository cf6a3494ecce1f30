// The register tunables: constant {offset, mask, value} rows that set up the ISP's banks and the
// blocks around them, a restore list per pipe, the real-time DMA bandwidth entries of the mode,
// and a performance monitor task.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// 0 and 2 Default; 1 and 3 M2M; 6 Qelt; 7 M2MStats0; 8 M2MStats1; the others load nothing.
enum eTunableMode : uint32_t {};
enum eStaticTunables : uint32_t { kStaticTunablesBank = 0, kStaticTunablesDrusa = 1 };

/// A register that a pipe's tunables set, to be written again after the power came back.
struct sTunableRestoreEntry {
  uint64_t address;
  uint32_t value;
};

struct sTunableRestoreList {
  uint8_t complete;
  uint32_t entryCount;
  sTunableRestoreEntry* entries;
};

/// A live real-time DMA's bandwidth.
struct sRTDmaEntry {
  uint32_t channel;  // camera channel 0..4
  uint8_t active;
  uint8_t read;        // else write
  uint32_t bandWidth;  // MB/s
};

class TunableManager : public vrm::CObject {
 public:
  static constexpr int kRTDmaEntries = 45;

  static inline TunableManager* mpInstance = nullptr;

  /// The singleton; made for chip identifiers 6 and 9 to 12, otherwise null.
  static TunableManager* Create(uint32_t chipId, uint64_t count, vrm::CObject* parent);
  static TunableManager* GetInstance() { return mpInstance; }

  static void LoadStaticTunables(uint64_t base, const uint32_t* table, uint64_t words);
  static void LoadStaticTunables(uint64_t base, const uint64_t* table, uint64_t words);
  static bool CheckStaticTunableTable(uint64_t base, const uint32_t* table, uint64_t words);
  static bool CheckStaticTunableTable(uint64_t base, const uint64_t* table, uint64_t words);

  ~TunableManager() override;
  void Info() const override;

  virtual int LoadTunables(uint32_t row, eTunableMode mode) = 0;
  virtual int CheckStaticTunables();
  virtual int ReLoadAllTunables();
  virtual int ReLoadStaticTunables(eStaticTunables which);
  virtual int RestoreTunables(uint32_t row);
  virtual void SpareTunableOp() {}
  virtual int GetRTBWR(uint32_t channel, uint32_t* read, uint32_t* write);
  virtual int GetRTBWR(uint32_t* read, uint32_t* write);
  virtual uint32_t GetRTBWR();
  virtual int ConfigRTDma(uint32_t channel, bool active, uint32_t dmaId, uint32_t bandWidth);
  virtual int InitRTDmaConfig(uint32_t channel, bool release);
  virtual int EnableDPE();
  virtual uint32_t ReadSifQStat(uint32_t select);
  virtual int SelectDma(uint32_t select);
  virtual uint32_t ReadDmaStallCnt();
  virtual void DumpDmaInfo(bool all);
  virtual void DumpRTDmaConfig(uint32_t channel);
  virtual const uint32_t* GetTunableTable(uint64_t* words, eTunableMode mode);

  uint32_t TunableRegisterRead(uint32_t row, uint64_t base, uint32_t offset);
  void CompleteLoading(uint32_t row);
  int Spawn(void* argument);
  void Abort();

 protected:
  TunableManager(const char* name, vrm::CObject* parent, uint64_t count, uint32_t capacity);

  sTunableRestoreList* restoreList_ = nullptr;
  uint64_t restoreListCount_ = 0;
  eTunableMode tunableMode_{};
  vrm::Task perfTask_ = 0;
  uint32_t perfCounterSelect_ = 0;
  uint32_t restoreCapacity_ = 0;
  uint32_t perfPeriod_ = 0;
  uint8_t perfAbort_ = 0;
  const sRTDmaEntry* rtDmaConfigTable_ = nullptr;
  sRTDmaEntry rtDma_[kRTDmaEntries] = {};
  uint8_t loaded_[2] = {};
};

}  // namespace irisk
