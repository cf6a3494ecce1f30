#include "irisk/engine/board_queries.h"

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"

namespace irisk {

// These only call through the two bases. The sanitizer's check of a virtual call wants each
// class's type information, which comes with the board code's definitions of their functions;
// the calls need none of it.

[[gnu::no_sanitize("vptr")]] bool BesRecordsSupported() {
  return CSystemConfigurator::instance != nullptr &&
         CSystemConfigurator::instance->IsHWBlockSupported(0) != 0;
}

[[gnu::no_sanitize("vptr")]] const uint32_t* DefaultModeTunables(uint64_t* words) {
  if (CSystemConfigurator::instance == nullptr || TunableManager::GetInstance() == nullptr) {
    return nullptr;
  }
  return TunableManager::GetInstance()->GetTunableTable(words, eTunableMode{0});
}

[[gnu::no_sanitize("vptr")]] const uint32_t* StreamIdTable() {
  return CSystemConfigurator::instance != nullptr
             ? CSystemConfigurator::instance->StreamIdTableGet()
             : nullptr;
}

[[gnu::no_sanitize("vptr")]] uint8_t* StreamIdRotation() {
  return CSystemConfigurator::instance != nullptr
             ? &CSystemConfigurator::instance->StreamIdRotation()
             : nullptr;
}

}  // namespace irisk
