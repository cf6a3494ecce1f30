/*
 * Forwards the engine's questions to the board-support singletons, looked up afresh on each call,
 * and answers false or null when one is absent.
 */
#include "irisk/engine/board_queries.h"

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"

namespace irisk {

bool BesRecordsSupported() {
  return CSystemConfigurator::instance != nullptr &&
         CSystemConfigurator::instance->IsHWBlockSupported(0) != 0;
}

const uint32_t* DefaultModeTunables(uint64_t* words) {
  // On this early return `words` is not written, so a caller must test the pointer before using
  // the length.
  if (CSystemConfigurator::instance == nullptr || TunableManager::GetInstance() == nullptr) {
    return nullptr;
  }
  return TunableManager::GetInstance()->GetTunableTable(words, eTunableMode{0});
}

const uint32_t* StreamIdTable() {
  return CSystemConfigurator::instance != nullptr
             ? CSystemConfigurator::instance->StreamIdTableGet()
             : nullptr;
}

uint8_t* StreamIdRotation() {
  return CSystemConfigurator::instance != nullptr
             ? &CSystemConfigurator::instance->StreamIdRotation()
             : nullptr;
}

}  // namespace irisk
