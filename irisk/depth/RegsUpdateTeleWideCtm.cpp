// The two engine passes of the tele-wide depth with CTM. The first matches the tele (640 x 480)
// and wide (672 x 480) frames on the 320 x 240 grid through a centre-surround filter bank, and
// writes its DX, DY and score maps to scratch channels 12-14 besides the GMS points; the second
// reads those three maps back on read channels 2-4, runs SIP block 1 on them and writes the final
// DX and DY. Both are fixed, written over the base preset; every build starts from the reset image
// again, so nothing of one pass is left in the other.

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_fixed.h"

namespace irisk {

namespace {

constexpr sDrusaWord kFirstPassWords[] = {
    {0x00074, 3},
    {0x00078, 3},
    {0x000B0, DrusaSize(640, 480)},
    {0x000C4, DrusaSize(672, 480)},
    // RG control.
    {0x09008, 0},
    {0x09040, 0x24011A01},
    {0x09044, 0x000000A2},
    {0x09058, 0x002E000B},
    {0x0905C, 0x01500068},
    {0x09060, 0x29000540},
    {0x09064, 0xE000B800},
    {0x09068, 0x00000049},
    {0x090A0, 0x03015A38},
    {0x090A4, 0x1AC0017D},
    {0x090A8, 0x7D6E015B},
    {0x090CC, 0x00000FC8},
    {0x090D0, 0x0062000D},
    {0x090D4, 0x0062000D},
    {0x090D8, 0x000A00F6},
    {0x090DC, 0x000A00F6},
    {0x090E4, 0x707F7070},
    {0x090EC, 0x00010032},
    {0x090F8, 0x00000025},
    {0x090FC, 0x04020019},
    {0x0911C, 0xA7A0A925},
    {0x09130, 0x00000003},
    {0x09194, 0x2000FFFF},
    {0x09198, 0x000000C8},
    {0x091B4, 0x0000FFFF},
    {0x0B000, 0x00060001},  // SIP block 0
    {0x0C000, 0},           // blocks that never reach the engine
    {0x0E000, 0},
    // GMS: search windows 5 pixels inside the grid.
    {0x15000, 0x0410113F},
    {0x15004, 1},
    {0x15008, 1},
    {0x1500C, 0x41},
    {0x1501C, 1},
    {0x15020, 0x013B0005},
    {0x15024, 0x00EB0005},
    {0x15028, 0x013B0005},
    {0x1502C, 0x00EB0005},
    {0x16000, 2},                        // DXC control
    {drusa::kRgsRfvBlock0, 0x003C70A2},  // both RGS-RFV blocks off
    {drusa::kRgsRfvBlock1, 0x00207022},
    // WMA enables: channels 5, 8, 9, 10, 12, 13 and 14.
    {0x1A000, 0x7720},
    {0x1A080, 0x7720},
    {0x1A02C, 2},
    {0x1B030, 0x30},
    {0x1B038, 0},
    {0x1E004, 0x36},
};

constexpr sDrusaUnitWord kFirstPassUnitWords[] = {
    {0x000, 0x40000000, 0x40000000},  // mode 2, bit 0 clear
    {0x004, 0x000EFA7F, 0x000EFA9F},
    {0x008, 0x001DF27F, 0x001DF29F},
    {0x00C, 0x3FFE0000, 0x3FFE0000},  // offsets -1.0 and scales 1.0: no downscale
    {0x010, 0x3FFE0000, 0x3FFE0000},
    {0x014, 0x00020000, 0x00020000},
    {0x018, 0x00020000, 0x00020000},
    {0x02C, 31931, 31931},  // coefficients
    {0x030, 26858, 26858},
    {0x034, 15983, 15983},
    {0x038, 6729, 6729},
    {0x03C, 63862, 63862},
    {0x040, 53716, 53716},
    {0x044, 31966, 31966},
    {0x048, 13459, 13459},
    {0x800, 0xFFF01004, 0xFFF00004},  // DR mode
    {0x824, 0x0101000B, 0x0101000B},
    {0x830, 0x00000051, 0x00000051},
    {0x834, 0x04950008, 0x04950008},
    {0x838, 0x7D537BFC, 0x7D537BFC},
    {0x83C, 0x7FFF7EA9, 0x7FFF7EA9},
    {0x840, 0x02AC0156, 0x02AC0156},
    {0x844, 0x00000403, 0x00000403},
    {0x848, 0x32E41B00, 0x32E41B00},
};

// A centre-surround kernel whose taps sum to 0, three times, then two box kernels.
constexpr DrusaKernel kCentreSurround = {34,  17, 7,   17,  34,  17, -24, -36, -24,
                                         17,  7,  -36, -60, -36, 7,  17,  -24, -36,
                                         -24, 17, 34,  17,  7,   17, 34};
constexpr DrusaKernel kBox16 = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr DrusaKernelBank kFirstPassKernels = {kCentreSurround, kCentreSurround, kCentreSurround,
                                               kBox16, kBox16};

constexpr sDrusaReadChannel kFirstPassReadChannels[] = {
    {0x1E040, 0x100, 0x00A00000, 0x600, 0},  // tele
    {0x1E068, 0x100, 0x01400000, 0x600, DrusaSize(672, 480)},
};

// The filter binds 5 to the GMS points and 12-14 to scratch buffers.
constexpr sDrusaWriteChannel kFirstPassWriteChannels[] = {
    {0x1F140, 0x03C00000, 0xFA00, DrusaSize(8000, 1), 0, 0},
    {0x1F1D0, 0x01E00000, 0x280, DrusaSize(320, 240), 0, 0},
    {0x1F200, 0x02800000, 0x280, DrusaSize(320, 240), 0, 0},
    {0x1F230, 0x03200000, 0x140, DrusaSize(160, 240), 1, 0},
    {0x1F290, 0x04600000, 0x280, DrusaSize(320, 240), 0, 2},
    {0x1F2C0, 0x05000000, 0x280, DrusaSize(320, 240), 0, 2},
    {0x1F2F0, 0x05A00000, 0x140, DrusaSize(160, 240), 1, 2},
};

constexpr sDrusaWord kSecondPassWords[] = {
    {0x00080, 0x0000000F},
    {0x00084, 0x0000000F},
    {0x00088, 0x0000000E},
    {0x000EC, DrusaSize(320, 240)},  // size records 3, 4 and 5
    {0x00100, DrusaSize(320, 240)},
    {0x00114, DrusaSize(320, 240)},
    {0x01800, 0x3FE38702},  // input unit 0's DR mode takes unit 1's
    {0x09008, 0},
    {0x09060, 0x0000038A},
    {0x090A4, 0x0AC00178},
    {0x0B800, 0x00070101},  // SIP block 1
    {0x0B804, 0x018D3220},
    {0x0C000, 0},
    {0x0E000, 0},
    {0x16000, 2},
    {drusa::kRgsRfvBlock0, 0x001C70A2},  // both RGS-RFV blocks off
    {drusa::kRgsRfvBlock1, 0x00007022},
    {0x1A000, 0x7000},  // WMA enables: channels 12, 13 and 14
    {0x1A080, 0x7000},
    {0x1B00C, 0x00000060},
    {0x1B038, 0},
    {0x1E004, 0x00000036},
};

// The first pass's three maps, read back.
constexpr sDrusaReadChannel kSecondPassReadChannels[] = {
    {0x1E0B8, 0x00010400, 0x00A00000, 0x280, DrusaSize(320, 240)},
    {0x1E0E0, 0x00010400, 0x01400000, 0x280, DrusaSize(320, 240)},
    {0x1E108, 0x00010400, 0x01E00000, 0x140, DrusaSize(160, 240)},
};

// The filter binds 12 to DX and 13 to DY.
constexpr sDrusaWriteChannel kSecondPassWriteChannels[] = {
    {0x1F290, 0x02800000, 0x280, DrusaSize(320, 240), 0, 2},
    {0x1F2C0, 0x03200000, 0x280, DrusaSize(320, 240), 0, 2},
    {0x1F2F0, 0x03C00000, 0x140, DrusaSize(160, 240), 0, 2},
};

}  // namespace

void RegsUpdateImpl::RearStereoTeleWideCtm1stPass() {
  drusaRegs_t& regs = *working_;
  DrusaWriteWords(regs, kFirstPassWords);
  DrusaWriteUnitWords(regs, kFirstPassUnitWords);
  DrusaWriteKernelBank(regs, 0, kFirstPassKernels);
  DrusaWriteKernelBank(regs, 1, kFirstPassKernels);
  DrusaWriteRgGrid320x240(regs);
  DrusaEnableReadChannels(regs, kFirstPassReadChannels);
  DrusaEnableWriteChannels(regs, kFirstPassWriteChannels);
}

void RegsUpdateImpl::RearStereoTeleWideCtm2ndPass() {
  drusaRegs_t& regs = *working_;
  DrusaWriteWords(regs, kSecondPassWords);
  DrusaEnableReadChannels(regs, kSecondPassReadChannels);
  DrusaEnableWriteChannels(regs, kSecondPassWriteChannels);
}

}  // namespace irisk
