// The calculator's one instance, and the operations that only the generation-12 calculator fills
// in: here they leave their outputs untouched.

#include "irisk/records/coefficients/AlgoMisc.h"

namespace irisk {

AlgoMisc* AlgoMisc::mpInstance = nullptr;

void AlgoMisc::CreateInstance() { mpInstance = CreateAlgoMisc(); }

void AlgoMisc::Calc5x5Coeff(float, float, bool, int8_t*, int8_t*, bool) {}

void AlgoMisc::CalcMBNRinvStdMemValue(const float*, uint32_t*, uint8_t, const uint16_t*,
                                      const int16_t*) {}

void AlgoMisc::GetMBNRInvStdScale(const uint32_t*&, const uint32_t*&) {}

void AlgoMisc::CalcMsMBNRNFCoeff(uint16_t, uint8_t, uint8_t, int8_t*, int8_t*) {}

void AlgoMisc::CalcMsMBNRCSC1Coeffs(const int16_t*, int16_t*) {}

void AlgoMisc::CalcMsMBNRCSC2Coeffs(const int16_t*, const uint16_t*, int16_t*) {}

void AlgoMisc::CalcMsMBNRinvStdMemValue(const uint32_t*, uint32_t*, uint8_t) {}

void AlgoMisc::GetMsMBNRInvStdScale(const uint32_t*&, const uint32_t*&) {}

void AlgoMisc::CalcHRrcvLUT(uint16_t*, float) {}

void AlgoMisc::CalcHRInBlendLUT(uint16_t*, float) {}

void AlgoMisc::CalcHRSoftClipLUT(uint16_t*, float) {}

}  // namespace irisk
