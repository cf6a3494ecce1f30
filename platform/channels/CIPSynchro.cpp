#include "platform/channels/CIPSynchro.h"

#include "platform/abi/handshake.h"
#include "vrm/hw/CGPIOManager.h"

namespace vrm {
namespace {

constexpr uint32_t kNoToken = 0;

void TokenChange(uint32_t from, uint32_t to) {
  while (CGPIOManager::instance->Read(handshake::kToken) != from) {
  }
  CGPIOManager::instance->Write(handshake::kToken, to);
}

}  // namespace

void CIPSynchroFake::Info() const {
  CIPSynchro::Info();
  InfoPrint("  token semaphore = %#08x\n", static_cast<unsigned>(token_));
}

CIPSynchroReal::CIPSynchroReal(const char* name, CObject* parent, bool initiallyAvailable)
    : CIPSynchro(name, parent, initiallyAvailable) {
  CGPIOManager::instance->Write(handshake::kToken, kNoToken);
}

void CIPSynchroReal::TokenGet() { TokenChange(handshake::kTokenPosted, kNoToken); }
void CIPSynchroReal::TokenGive() { TokenChange(kNoToken, handshake::kTokenPosted); }

}  // namespace vrm
