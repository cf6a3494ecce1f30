// Register settings that a generation of the encoder needs, written at start-up and remembered so
// that they can be put back.
#pragma once

#include <cstdint>
#include <span>

#include "vexo/drivers/config/CConfigVexo.h"
#include "vrm/core/CObject.h"

namespace vexo {

struct sTunableEntry {
  uint32_t offset;  // from the table's base
  uint32_t mask;    // the bits that the value replaces; the value itself is written unmasked
  uint32_t value;
};

struct sTunableTable {
  const char* name;
  uint64_t physicalBase;
  std::span<const sTunableEntry> entries;
};

class TunableManager : public vrm::CObject {
 public:
  /// One at a time. A chip without tables of its own gets a manager that does nothing.
  static TunableManager* Create(eChipId chip, vrm::CObject* parent);

  TunableManager(const char* name, vrm::CObject* parent, uint32_t capacity, bool enabled = true);
  ~TunableManager() override;

  void WriteTunables(const sTunableTable* table);
  /// Notes each register's present value; `restart` forgets the earlier notes.
  void LoadTunables(const sTunableTable* table, bool restart);
  void CompleteLoading() { mLoadingComplete = enabled_; }
  /// Writes back what was noted, in the same order.
  virtual void Reset();

  uint32_t LoadedCount() const { return mLoadedTunablesSize; }

 private:
  struct sLoaded {
    uint64_t windowOffset;
    uint32_t value;
  };

  static inline TunableManager* mInstance = nullptr;

  bool enabled_;
  sLoaded* mLoadedTunables = nullptr;
  uint32_t mLoadedTunablesSize = 0;
  uint32_t mLoadedTunablesSizeMax;
  bool mLoadingComplete = false;
};

/// The generation that carries a wrapper table and a common-block table.
class WexaTunableManager : public TunableManager {
 public:
  static constexpr uint32_t kCapacity = 300;

  WexaTunableManager(const char* name, uint32_t board, vrm::CObject* parent);
};

TunableManager* HxTunableManager(vrm::CObject* parent, uint32_t board);

/// The two tables of that generation.
extern const sTunableTable kCorvoWrapTunables;
extern const sTunableTable kVexoCommonTunables;

}  // namespace vexo
