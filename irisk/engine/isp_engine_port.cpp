// The engine's side of what the board support asks of it: its creation and deletion for the system
// configurator, the copies of the live register banks that a suspend keeps, and the default
// register values that the tunable manager writes.

#include "irisk/drivers/board/isp_engine_port.h"

#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspEngineServerWexa.h"
#include "irisk/engine/CIspFDRegConfig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/core/CRoot.h"

namespace irisk::isp_engine {
namespace {

/// The register images that the engine keeps for itself, of those that it is created with.
constexpr uint32_t kEngineOwnImages = 8;
/// The register shadows that the engine's construction takes besides the clients' and the
/// requests': the default values and the two copies that a suspend saves the live banks into.
/// Counted on top of the images given, the own images stay free for the clients: one a channel,
/// so a board that starts all six cameras at once gets a shadow for each.
constexpr uint32_t kEngineFixedShadows = 3;
/// The server's queues: 2 x 4 of them, each as deep as the 2 x 4 x 10 request records.
constexpr uint32_t kServerQueueDimensions[3] = {2, 4, 10};

}  // namespace

void Create(uint32_t images) {
  CIspHWRegConfigWexa::Init(images, images + kEngineFixedShadows);
  CIspFDRegConfigWexa::Init(images);
  if (CIspEngineServer::pGlobalInstance == nullptr) {
    CIspEngineServer::pGlobalInstance = new CIspEngineServerWexa(
        CIspEngineServerWexa::kName, vrm::CRoot::Instance(), CIspEngineServerWexa::kPriority,
        kEngineConnectionCount, kServerQueueDimensions[0], kServerQueueDimensions[1],
        kServerQueueDimensions[2]);
    CISPBESProcDrvWexa::MicroControllerLockCreate();
  }
  // The clients' shared request images are the images passed less the engine's own 8.
  if (!CIspEngineClientWexa::SharedReady()) {
    CIspEngineClientWexa::InitShared(images > kEngineOwnImages ? images - kEngineOwnImages : 0);
  }
}

void Delete() {
  if (CIspEngineClientWexa::SharedReady()) {
    CIspEngineClientWexa::DestroyShared();
  }
  delete CIspEngineServer::pGlobalInstance;
  CIspEngineServer::pGlobalInstance = nullptr;
  CIspFDRegConfigWexa::Destroy();
}

void ShadowsDestroy() { CIspHWRegConfigWexa::Destroy(); }

CIspHWRegConfigWexa* BankCopyCreate(const char* name, uint32_t bank) {
  return new CIspHWRegConfigWexa(name, nullptr, bank, 0);
}

void BankCopyDelete(CIspHWRegConfigWexa* copy) { delete copy; }

bool LiveBanksExist() {
  return CIspHWRegConfig::pHWBank[0] != nullptr && CIspHWRegConfig::pHWBank[1] != nullptr;
}

void BankSectionSave(CIspHWRegConfigWexa* copy, uint32_t bank, uint32_t section) {
  copy->CopySectionFrom(CIspHWRegConfig::pHWBank[bank], section, true, true, true);
}

void BankSectionRestore(uint32_t bank, CIspHWRegConfigWexa* copy, uint32_t section) {
  CIspHWRegConfig::pHWBank[bank]->CopySectionFrom(copy, section, true, true, true);
}

bool DefaultValuesExist() { return CIspHWRegConfig::pDefaultHWRegValue != nullptr; }

void DefaultValueMerge(uint32_t offset, uint32_t mask, uint32_t value) {
  CIspHWRegConfig* defaults = CIspHWRegConfig::pDefaultHWRegValue;
  uint32_t current = 0;
  defaults->ReadRegValue(offset, current);
  defaults->WriteRegValue(offset, (current & ~mask) | (value & mask));
}

}  // namespace irisk::isp_engine
