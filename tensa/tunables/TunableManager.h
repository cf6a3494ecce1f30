// Register settings for the engine and its surroundings, chosen by the engine's version. The
// manager writes them once, records what the registers then hold, and writes that back after each
// power-up, with the last data-stream id. One manager only.
#pragma once

#include <cstdint>
#include <span>

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"

namespace tensa {

struct sTunableItem {
  uint32_t offset;  // from the table's base
  uint32_t mask;    // the bits that the value replaces
  uint32_t value;
};

struct sTunableTable {
  const char* name;
  uint64_t base;
  std::span<const sTunableItem> items;
};

class TunableManager : public vrm::CObject {
 public:
  static inline TunableManager* mInstance = nullptr;
  static constexpr uint32_t kMaxVersion = 26;

  /// The generation's manager for versions up to 26, a manager without tunables above.
  static TunableManager* Create(uint32_t version, vrm::CObject* parent);
  ~TunableManager() override;

  /// Writes the recorded values back.
  virtual void Reset() { ReloadTunables(); }
  virtual void SetDSID(uint32_t a, uint32_t b, uint64_t c);

  void WriteTunables(const sTunableTable& table);
  void LoadTunables(const sTunableTable& table, bool clear);
  void CompleteLoading() { loadingComplete_ = true; }
  void ReloadTunables();
  uint32_t LoadedCount() const { return loadedSize_; }

 protected:
  TunableManager(const char* name, vrm::CObject* parent, bool hasTunables, uint32_t capacity);

  /// Logs that there is nothing to do, and says so.
  bool Missing() const;

  bool hasTunables_;
  struct sLoaded {
    uint64_t address;
    uint32_t value;
  };
  vrm::CHeapArray<sLoaded> loaded_;
  uint32_t loadedSize_ = 0;
  bool loadingComplete_ = false;
  uint32_t dsidA_ = 1;
  uint32_t dsidB_ = 2;
  uint64_t dsidC_ = 0;
};

/// The manager of this generation: six tables by variant.
class WexaTunableManager : public TunableManager {
 public:
  static constexpr uint32_t kCapacity = 450;

  WexaTunableManager(const char* name, uint32_t variant, vrm::CObject* parent);

  /// Writes the wrapper's table again.
  void Reset() override;
  /// Writes `a` into every data-stream id field of the engine.
  void SetDSID(uint32_t a, uint32_t b, uint64_t c) override;

 private:
  void load();

  std::span<const sTunableTable> tables_;
};

}  // namespace tensa
