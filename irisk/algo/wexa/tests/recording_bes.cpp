// Kept apart from the tests that include the host metadata: the driver's bases name the host's
// metadata record by a declaration of their own, and this unit makes the driver's table.
#include "irisk/algo/wexa/tests/recording_bes.h"

#include <algorithm>

namespace irisk::testing {

namespace {

// Takes a uint64_t so that a bool, an 8-bit or 16-bit number and the driver's format enum all
// convert to it and print in decimal. true gives "1", and a uint8_t of 7 gives "7" rather than a
// control character.
std::string N(uint64_t value) { return std::to_string(value); }

}  // namespace

CRecordingBes::CRecordingBes(CIspHWRegConfigWexa* shadow)
    : CISPBESProcDrvWexa("BES", nullptr, shadow, nullptr) {}

CRecordingBes::~CRecordingBes() = default;

// The text goes in before the base runs, so a recorded method that the base reached through a
// virtual call would be listed after its caller. The base call is qualified because a plain
// SetDDAStep would call this override again without end.
void CRecordingBes::SetDDAStep(uint32_t x, uint32_t y, uint32_t scaler) {
  calls.push_back("DDA " + N(x) + " " + N(y) + " " + N(scaler));
  CISPBESProcDrvWexa::SetDDAStep(x, y, scaler);
}

void CRecordingBes::SetSrcSize(uint32_t width, uint32_t height, uint32_t scaler) {
  calls.push_back("Src " + N(width) + "x" + N(height) + " " + N(scaler));
  CISPBESProcDrvWexa::SetSrcSize(width, height, scaler);
}

void CRecordingBes::SetScalerCropStart(uint32_t x, uint32_t y, uint32_t scaler) {
  calls.push_back("Crop " + N(x) + " " + N(y) + " " + N(scaler));
  CISPBESProcDrvWexa::SetScalerCropStart(x, y, scaler);
}

// extra, o1, o2, coeffs, ignored and taps reach the base but not the text, so two calls that
// differ just in those record the same string. An example of the form is "Out 1920x1080>960x540 s0
// f3 d1", with the scaler before the format although the arguments come the other way round.
void CRecordingBes::SetOutputPictureSizeFormat(uint16_t iw, uint16_t ih, uint16_t ow, uint16_t oh,
                                               uint16_t extra, eBESProcOutputFormat format,
                                               uint8_t o1, uint8_t o2, uint8_t scaler, bool coeffs,
                                               uint8_t ignored, uint32_t dma, bool taps) {
  calls.push_back("Out " + N(iw) + "x" + N(ih) + ">" + N(ow) + "x" + N(oh) + " s" + N(scaler) +
                  " f" + N(format) + " d" + N(dma));
  CISPBESProcDrvWexa::SetOutputPictureSizeFormat(iw, ih, ow, oh, extra, format, o1, o2, scaler,
                                                 coeffs, ignored, dma, taps);
}

// The text holds taps, widthClass, scaler, pass, m and n in that order; the six arguments named a1
// to a10 are forwarded without being recorded.
void CRecordingBes::SetupWarpConfig(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t taps,
                                    uint32_t widthClass, uint32_t a6, uint32_t a7, uint32_t scaler,
                                    uint32_t pass, uint32_t a10, uint32_t m, uint32_t n) {
  calls.push_back("Warp " + N(taps) + " " + N(widthClass) + " " + N(scaler) + " " + N(pass) + " " +
                  N(m) + " " + N(n));
  CISPBESProcDrvWexa::SetupWarpConfig(a1, a2, a3, taps, widthClass, a6, a7, scaler, pass, a10, m,
                                      n);
}

void CRecordingBes::EnableGDC(bool on, uint32_t scaler) {
  calls.push_back("Gdc " + N(on) + " " + N(scaler));
  CISPBESProcDrvWexa::EnableGDC(on, scaler);
}

// second and fourth are left out of the text, so SetAuxPyrProcConfig(true, false, 4, 0) records
// "Pyr 1 4".
void CRecordingBes::SetAuxPyrProcConfig(bool on, bool second, uint32_t levels, uint32_t fourth) {
  calls.push_back("Pyr " + N(on) + " " + N(levels));
  CISPBESProcDrvWexa::SetAuxPyrProcConfig(on, second, levels, fourth);
}

void CRecordingBes::SetAuxPyrProcSrcSize(uint32_t width0, uint32_t height0, uint32_t width1,
                                         uint32_t height1) {
  calls.push_back("PyrSrc " + N(width0) + "x" + N(height0) + " " + N(width1) + "x" + N(height1));
  CISPBESProcDrvWexa::SetAuxPyrProcSrcSize(width0, height0, width1, height1);
}

void CRecordingBes::AuxPyrProcSBMEnable(bool on) {
  calls.push_back("PyrSBM " + N(on));
  CISPBESProcDrvWexa::AuxPyrProcSBMEnable(on);
}

void CRecordingBes::AuxPyrProcHDRMaskEnable(bool on) {
  calls.push_back("PyrHDRMask " + N(on));
  CISPBESProcDrvWexa::AuxPyrProcHDRMaskEnable(on);
}

// Matches a whole string, so the caller must spell the text as the setter builds it, separators
// included. It tells neither how often nor in what order a call came; for that, read calls itself.
bool CRecordingBes::Has(const std::string& call) const {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

}  // namespace irisk::testing
