#include "tensa/tunables/TunableManager.h"

#include <iterator>

#include "base/registers.h"
#include "tensa/abi/engine_registers.h"
#include "tensa/board.h"
#include "tensa/debug/CTraceBuffer.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

namespace engine = tensa::engine;

// Only the rows that are known: the wrapper's for variants 0 and 1, the control block's, and the
// first two of the estimator's mapping. The other tables are empty.
constexpr sTunableItem kWrapperRows[] = {
    {0x40, 0xFF01, 0x401},
    {0x400, 0x400, 0x400},
    {0x80C, 0x60000001, 0x60000001},
    {0x4100, 0x11111001, 0x11111001},
};
constexpr sTunableItem kControlRows[] = {
    {0xC, 0x1, 0},         {0x10, 0xFF, 0x10},    {0x14, 0xFF, 0x10},    {0x18, 0xFF, 0x80},
    {0x1C, 0xFF, 0x80},    {0x30, 0x80000000, 0}, {0x34, 0x80000000, 0}, {0x38, 0x80000000, 0},
    {0x3C, 0x80000000, 0}, {0x40, 0x80000000, 0}, {0x44, 0x80000000, 0}, {0x48, 0x80000000, 0},
    {0x4C, 0x80000000, 0},
};
constexpr sTunableItem kMappingRows[] = {
    {0x4BC, 0xFFFFFFFF, 0x292DFE},
    {0x4C0, 0xFFFFFFFF, 0},
};

constexpr uint64_t kSocDpe = 0x26B8F4000;

constexpr sTunableTable kVariant01[] = {
    {"CORVOWRAP", board::kWrapper.base, kWrapperRows},
    {"pemvoCtrl", board::kEngineControl.base, kControlRows},
    {"TENSA", board::kEngine.base, {}},
    {"tensaDpePpt", board::kDpePpt.base, {}},
    {"tensaSocDpe", kSocDpe, {}},
    {"tensaDpePpt_mapping", board::kDpePpt.base, kMappingRows},
};
constexpr sTunableTable kVariant3[] = {
    {"CORVOWRAP", board::kWrapper.base, {}},
    {"pemvoCtrl", board::kEngineControl.base, {}},
    {"TENSA", board::kEngine.base, {}},
    {"tensaDpePpt", board::kDpePpt.base, {}},
    {"tensaSocDpe", kSocDpe, {}},
    {"tensaDpePpt_mapping", board::kDpePpt.base, kMappingRows},
};
constexpr auto& kVariant4 = kVariant3;

struct sVersionVariant {
  uint32_t version;
  uint32_t variant;
};
constexpr sVersionVariant kVariants[] = {
    {1, 3},  {5, 3},  {7, 3},  {10, 3}, {17, 3}, {22, 3}, {3, 1},   {8, 4},   {11, 4},
    {18, 4}, {23, 4}, {12, 6}, {24, 6}, {13, 7}, {14, 9}, {15, 10}, {19, 12}, {20, 13},
};

uint32_t VariantOf(uint32_t version) {
  for (const sVersionVariant& entry : kVariants) {
    if (entry.version == version) {
      return entry.variant;
    }
  }
  return 0;
}

/// A manager for an engine without tunables: each operation only says so.
class CNoTunables : public TunableManager {
 public:
  explicit CNoTunables(vrm::CObject* parent) : TunableManager("dummy", parent, false, 0) {}
};

}  // namespace

TunableManager* TunableManager::Create(uint32_t version, vrm::CObject* parent) {
  VRM_ASSERT_TEXT(mInstance == nullptr, "mInstance == __null");
  const uint32_t variant = VariantOf(version);
  // Versions above 26 have none; and this generation has no tables for variants 6 to 13.
  if (version > kMaxVersion || (variant != 0 && variant != 1 && variant != 3 && variant != 4)) {
    mInstance = new CNoTunables(parent);
  } else {
    mInstance = new WexaTunableManager("LorpTunableMgr", variant, parent);
  }
  return mInstance;
}

TunableManager::TunableManager(const char* name, vrm::CObject* parent, bool hasTunables,
                               uint32_t capacity)
    : CObject(name, parent), hasTunables_(hasTunables), loaded_(capacity) {}

TunableManager::~TunableManager() { mInstance = nullptr; }

bool TunableManager::Missing() const {
  if (!hasTunables_) {
    VRM_WARNING("Current TENSA doens't have tunables!");
  }
  return !hasTunables_;
}

void TunableManager::SetDSID(uint32_t, uint32_t, uint64_t) {}

void TunableManager::WriteTunables(const sTunableTable& table) {
  if (Missing()) {
    return;
  }
  TENSA_TRACE(this, "Write tunable table [%s] base_addr=%#lx tunable_cnt=%d", table.name,
              table.base, static_cast<int>(table.items.size()));
  const base::RegisterBlock block(table.base);
  for (size_t i = 0; i < table.items.size(); ++i) {
    const sTunableItem& item = table.items[i];
    const base::Register32 reg{item.offset};
    const uint32_t before = block.Read(reg);
    const uint32_t after = item.value | (before & ~item.mask);
    block.Write(reg, after);
    TENSA_TRACE(this, "[%d] addr=(%#lx) value=(%#x, %#x, %#x)", static_cast<int>(i),
                table.base + item.offset, before, after, block.Read(reg));
  }
}

void TunableManager::LoadTunables(const sTunableTable& table, bool clear) {
  if (Missing()) {
    return;
  }
  if (clear) {
    loadedSize_ = 0;
    loadingComplete_ = false;
  }
  TENSA_TRACE(this, "Load tunable table [%s] base_addr=%#lx tunable_cnt=%d", table.name, table.base,
              static_cast<int>(table.items.size()));
  const base::RegisterBlock block(table.base);
  for (const sTunableItem& item : table.items) {
    if (loadedSize_ == loaded_.size()) {
      VRM_LOG_ERROR("mLoadedTunablesSize=%d, mLoadedTunablesSizeMax=%d", loadedSize_,
                    static_cast<int>(loaded_.size()));
      VRM_ASSERT_TEXT(false, "mLoadedTunablesSize < mLoadedTunablesSizeMax");
    }
    loaded_[loadedSize_++] = {table.base + item.offset, block.Read(base::Register32{item.offset})};
    TENSA_TRACE(this, "[%d] addr:value=(%#lx:%#x)", loadedSize_ - 1,
                loaded_[loadedSize_ - 1].address, loaded_[loadedSize_ - 1].value);
  }
}

void TunableManager::ReloadTunables() {
  if (Missing()) {
    return;
  }
  if (!loadingComplete_) {
    VRM_ERROR("Tunable is not loaded!\n");
    return;
  }
  TENSA_TRACE(this, "---------- RELOAD TUNABLES ----------");
  for (uint32_t i = 0; i < loadedSize_; ++i) {
    base::RegisterBlock(loaded_[i].address).Write(base::Register32{0}, loaded_[i].value);
    TENSA_TRACE(this, "[%d] addr:value=(%#lx:%#x)", i, loaded_[i].address, loaded_[i].value);
  }
  TENSA_TRACE(this, "-------------------------------------");
  SetDSID(dsidA_, dsidB_, dsidC_);
}

WexaTunableManager::WexaTunableManager(const char* name, uint32_t variant, vrm::CObject* parent)
    : TunableManager(name, parent, true, kCapacity) {
  TENSA_TRACE(this, "[Lorp] Tunable manager version %d", variant);
  if (variant == 0 || variant == 1) {
    tables_ = kVariant01;
  } else if (variant == 3) {
    tables_ = kVariant3;
  } else {
    VRM_ASSERT_TEXT(variant == 4, "variant");
    tables_ = kVariant4;
  }
  load();
}

void WexaTunableManager::load() {
  for (const sTunableTable& table : tables_) {
    WriteTunables(table);
  }
  LoadTunables(tables_[1], true);
  for (size_t i = 2; i < tables_.size(); ++i) {
    LoadTunables(tables_[i], false);
  }
  CompleteLoading();
}

void WexaTunableManager::Reset() { WriteTunables(tables_[0]); }

void WexaTunableManager::SetDSID(uint32_t a, uint32_t b, uint64_t c) {
  const base::RegisterBlock block(board::kEngine.base);
  const auto low = [&](base::Register32 reg) { block.Update(reg, engine::kDsidField, a); };
  low(engine::kDsidA);
  low(engine::kDsidB);
  for (uint32_t i = 0; i < engine::kDsidGroupEntries; ++i) {
    low(engine::kDsidGroupC.At(i, engine::kDsidGroupCStride));
    low(engine::kDsidGroupD[i]);
  }
  block.Update(engine::kDsidControl, engine::kDsidControlField, a);
  dsidA_ = a;
  dsidB_ = b;
  dsidC_ = c;
}

}  // namespace tensa
