/*
 * Applies masked register settings from tables, then notes the resulting register values so that
 * Reset() can write them back. Create() picks a manager by chip; a disabled one has no storage and
 * returns early from writing, loading and resetting. For an enabled one the order matters: write
 * the tables, load them, then call CompleteLoading(), since Reset() only logs an error before
 * that.
 */
#include "vexo/drivers/tunable/TunableManager.h"

#include "vexo/board.h"
#include "vexo/utils/hardware.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

// The tables give physical addresses, while register access takes offsets into the window, so the
// window's base is subtracted.
base::Register32 WindowRegister(const sTunableTable& table, const sTunableEntry& entry) {
  return base::Register32{table.physicalBase + entry.offset - board::kRegisterWindow};
}

}  // namespace

TunableManager* TunableManager::Create(eChipId chip, vrm::CObject* parent) {
  VRM_ASSERT(mInstance == NULL);
  if (chip == CHIP_ID_VORN || chip == CHIP_ID_WEXA) {
    constexpr uint32_t kBoard = 3;
    mInstance = HxTunableManager(parent, kBoard);
  } else if (chip == CHIP_ID_XIRT) {
    mInstance = HxTunableManager(parent, 0);
  } else {
    mInstance = new TunableManager("dummy", parent, 0, false);
  }
  return mInstance;
}

TunableManager::TunableManager(const char* name, vrm::CObject* parent, uint32_t capacity,
                               bool enabled)
    : CObject(name, parent), enabled_(enabled), mLoadedTunablesSizeMax(capacity) {
  if (enabled_) {
    mLoadedTunables = new sLoaded[capacity];
    VRM_ASSERT(mLoadedTunables != 0);
  }
}

TunableManager::~TunableManager() {
  delete[] mLoadedTunables;
  mInstance = nullptr;
}

void TunableManager::WriteTunables(const sTunableTable* tunable_table) {
  if (!enabled_) {
    return;
  }
  VRM_ASSERT(tunable_table);
  const base::RegisterBlock encoder = Encoder();
  for (const sTunableEntry& entry : tunable_table->entries) {
    const base::Register32 reg = WindowRegister(*tunable_table, entry);
    // Bits outside the mask survive: with mask 0xFF00 and value 0x400, a register holding 0x1234
    // becomes 0x0434.
    encoder.Write(reg, entry.value | (encoder.Read(reg) & ~entry.mask));
  }
}

void TunableManager::LoadTunables(const sTunableTable* tunable_table, bool restart) {
  if (!enabled_) {
    return;
  }
  VRM_ASSERT(tunable_table);
  if (restart) {
    mLoadedTunablesSize = 0;
    mLoadingComplete = false;
  }
  const base::RegisterBlock encoder = Encoder();
  for (const sTunableEntry& entry : tunable_table->entries) {
    // The limit covers all tables loaded since the last restart, not each one: the two tables here
    // use 4 + 10 of 300 places.
    VRM_ASSERT(mLoadedTunablesSize < mLoadedTunablesSizeMax);
    const base::Register32 reg = WindowRegister(*tunable_table, entry);
    mLoadedTunables[mLoadedTunablesSize++] = {reg.offset, encoder.Read(reg)};
  }
}

void TunableManager::Reset() {
  if (!enabled_) {
    return;
  }
  if (!mLoadingComplete) {
    VRM_ERROR("Tunable is not loaded!\n");
    return;
  }
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t i = 0; i < mLoadedTunablesSize; ++i) {
    // The whole noted word goes back without a mask, so later changes to the register's other bits
    // are undone too.
    encoder.Write(base::Register32{mLoadedTunables[i].windowOffset}, mLoadedTunables[i].value);
  }
}

WexaTunableManager::WexaTunableManager(const char* name, uint32_t board, vrm::CObject* parent)
    : TunableManager(name, parent, kCapacity) {
  VRM_ASSERT_TEXT(board == 0 || (board >= 2 && board <= 3), "0");
  // Writing comes before loading, so the notes hold the tuned values and not those the registers
  // had before.
  WriteTunables(&kCorvoWrapTunables);
  WriteTunables(&kVexoCommonTunables);
  LoadTunables(&kCorvoWrapTunables, true);
  // No restart here: it would drop the wrapper table's notes, and Reset() would then restore the
  // common block alone.
  LoadTunables(&kVexoCommonTunables, false);
  CompleteLoading();
}

TunableManager* HxTunableManager(vrm::CObject* parent, uint32_t board) {
  return new WexaTunableManager("LorpTunableMgr", board, parent);
}

}  // namespace vexo
