// The DSC configuration: the principal points of the depth camera and of the reference view (the
// latter moved by the search origin and the configuration's offsets), their search bounds and
// their radial-correction tables, which undistort both images before they are matched.

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"

namespace irisk {

namespace {

constexpr uint32_t kDsc = 0x10000;
constexpr uint32_t kTableEntries = 316;
// The largest index a table can address: min(2^12 (316 - 2^2 (2^4 - 1) - 1),
// 2^13 (140 - 2^2 (2^2 - 1) - 1)).
constexpr int32_t kSpan = 1040384;
// 2000 * 512, which fits the 21-bit fields of WritePoint with either sign.
constexpr int64_t kBound = 1024000;

MatrixNxPts DscTable(CamParams& cam, double* norm) {
  return RegsUpdate_buildLUTForVaq3708(static_cast<uint32_t>(cam.numRadii), cam.idealRadii,
                                       cam.distortedRadii, kTableEntries, 12, cam.pixelScale, -1.0,
                                       0.7, 10, true, norm, 4, 2, kSpan);
}

// Fills six consecutive words: the point with nine fraction bits, then both lower bounds and both
// upper ones. The two calls in ProduceDscConfig are 0x18 apart for that reason.
void WritePoint(drusaRegs_t& regs, uint32_t at, double x, double y) {
  DrusaWriteFixed(regs, {at, 0, 20}, x, 9);
  DrusaWriteFixed(regs, {at + 4, 0, 20}, y, 9);
  DrusaWrite(regs, {at + 8, 0, 21}, -kBound);
  DrusaWrite(regs, {at + 12, 0, 21}, -kBound);
  DrusaWrite(regs, {at + 16, 0, 21}, kBound);
  DrusaWrite(regs, {at + 20, 0, 21}, kBound);
}

// 316 words take 0x4F0 bytes, so the cap keeps the table at 0x200 short of the one at 0x800, and
// that one short of the zeroed tables at 0xD00.
void WriteTable(drusaRegs_t& regs, uint32_t at, const MatrixNxPts& table) {
  for (uint32_t i = 0; i < table.cols && i < kTableEntries; ++i) {
    DrusaWriteFixed(regs, {at + 4 * i, 0, 20}, table.data[i], 19);
  }
}

}  // namespace

int RegsUpdateImpl::ProduceDscConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  CamParams& cam0 = calib_.cam[0];
  CamParams& cam1 = calib_.cam[1];
  double norm1 = 0;
  double norm0 = 0;
  const MatrixNxPts table1 = DscTable(cam1, &norm1);
  const MatrixNxPts table0 = DscTable(cam0, &norm0);

  DrusaSetBit(regs, kDsc, 0, true);
  WritePoint(regs, kDsc + 0x04, cam0.cx / cam0.pixelScale - 8, cam0.cy / cam0.pixelScale - 8);
  // The search origin is subtracted and the offsets added, the reverse of the signs in
  // ProduceDxcConfig's ox and oy, so a change of sign has to be made in both.
  WritePoint(regs, kDsc + 0x1C,
             cam1.cx / cam1.pixelScale - 8 - shiftParams_.shiftX + config.refOffsetX,
             cam1.cy / cam1.pixelScale - 8 - shiftParams_.shiftY + config.refOffsetY);
  // DscTable fills in the norms, so both tables have to be built before these words are written.
  for (uint32_t o : {0x34u, 0x38u}) {
    DrusaWrite(regs, {kDsc + o, 0, 20}, base::SaturatingCast<int64_t>(norm0));
  }
  for (uint32_t o : {0x3Cu, 0x40u}) {
    DrusaWrite(regs, {kDsc + o, 0, 20}, base::SaturatingCast<int64_t>(norm1));
  }
  for (uint32_t o = 0x44; o <= 0x50; o += 4) {
    DrusaWrite(regs, {kDsc + o, 0, 24}, 0);
  }
  // 64 * 1040383 = 66584512, just below the 2^26 = 67108864 at which the field would overflow.
  DrusaWrite(regs, {kDsc + 0x54, 0, 26}, 64 * (int64_t{kSpan} - 1));
  DrusaWrite(regs, {kDsc + 0x58, 0, 26}, 64 * (int64_t{kSpan} - 1));
  DrusaSetBit(regs, kDsc + 0x5C, 0, false);

  WriteTable(regs, kDsc + 0x800, table1);
  WriteTable(regs, kDsc + 0x200, table0);
  for (uint32_t k = 0; k < 12; ++k) {
    for (uint32_t j = 0; j < 140; ++j) {
      DrusaWrite(regs, {kDsc + 0xD00 + 0x300 * k + 4 * j, 0, 20}, 0);
    }
  }
  return 0;
}

}  // namespace irisk
