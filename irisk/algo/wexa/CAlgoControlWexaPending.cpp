// The generation-12 layer's own operations while they are being built: each answers -1.
#include "irisk/algo/wexa/CAlgoControlWexa.h"

namespace irisk {

int CAlgoControlWexa::ChannelInit(uint64_t channel) { return SetupAbsent(channel, "ChannelInit"); }
int CAlgoControlWexa::CreateHWDriver(uint64_t channel) {
  return SetupAbsent(channel, "CreateHWDriver");
}
int CAlgoControlWexa::ProcessingPipeInit(uint64_t channel) {
  return SetupAbsent(channel, "ProcessingPipeInit");
}
int CAlgoControlWexa::EnableComponent(uint64_t channel, int32_t, bool) {
  return SetupAbsent(channel, "EnableComponent");
}
int CAlgoControlWexa::SetComponentRegion(uint64_t channel, int32_t, const sBTRect*) {
  return SetupAbsent(channel, "SetComponentRegion");
}
int CAlgoControlWexa::GetComponentRegion(uint64_t channel, int32_t, sBTRect*) {
  return SetupAbsent(channel, "GetComponentRegion");
}
void CAlgoControlWexa::StatHdrBufferFill(uint64_t channel, uint64_t block) {
  CAlgoControl::StatHdrBufferFill(channel, block);
}
void CAlgoControlWexa::GetResource(uint64_t channel) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d != nullptr) {
    d->ispReq = nullptr;
  }
  SetupAbsent(channel, "GetResource");
}
void CAlgoControlWexa::ReturnIspClientReq(uint64_t channel, uint32_t) {
  SetupAbsent(channel, "ReturnIspClientReq");
}
int CAlgoControlWexa::SendReqToFlow(uint64_t channel, sEntry*) {
  return SetupAbsent(channel, "SendReqToFlow");
}
int CAlgoControlWexa::SendReqToStillFlow(uint64_t channel, sEntry*) {
  return SetupAbsent(channel, "SendReqToStillFlow");
}
int CAlgoControlWexa::ChannelProcess(uint64_t channel, sEntry*) {
  return SetupAbsent(channel, "ChannelProcess");
}
int CAlgoControlWexa::ChannelMultiStepProcess(uint64_t channel, sEntry*) {
  return SetupAbsent(channel, "ChannelMultiStepProcess");
}
void CAlgoControlWexa::UpdateMultiPassConfig(uint64_t channel, sEntry*, uint8_t) {
  SetupAbsent(channel, "UpdateMultiPassConfig");
}
void CAlgoControlWexa::SendReq(uint64_t, sEntry*, eWexaFlow) {}
unsigned CAlgoControlWexa::GetDistortionStaticByCam(CDistMultiDrv*, unsigned, sDistStatic*, bool) {
  return 1;
}

}  // namespace irisk
