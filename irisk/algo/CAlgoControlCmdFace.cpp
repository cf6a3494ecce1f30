// Face detection on a channel and the back-end interface's pixel format. The map-size and input
// commands configure the channel's face-detection driver and are refused while it has none.
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

namespace {

/// The driver takes a map size with twice its low 15 bits beside it.
uint16_t Doubled(uint16_t size) { return static_cast<uint16_t>((size & 0x7FFF) << 1); }

}  // namespace

const sAlgoCmdRow CAlgoControlCmds::kFace[] = {
    {kAlgoCmdFDEnable, "CmdFDEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       CSystemConfigurator* configurator = CSystemConfigurator::instance;
       const bool supported = configurator != nullptr && configurator->IsHWBlockSupported(0);
       d.FD = supported ? BlockOf<sAlgoControlByteCmd>(block).value : 0;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    // The driver's output size and map sizes.
    {kAlgoCmdSetFDOutputSize, "CmdSetFDOutputSize",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlHalfPairCmd>(block);
       auto& p = d.params;
       d.fdDrv->SetPREOutputSize(c.first, c.second, Doubled(c.first), Doubled(c.second), &p.fdMapW,
                                 &p.fdMapH, &p.fdMap2W, &p.fdMap2H);
       p.fdPreMapSize = d.fdDrv->GetPREMapSize();
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetFaceDrv, true},
    // Keeps the input, and gives the driver the input picture (halved in width when asked).
    {kAlgoCmdSetFDCropRegion, "CmdSetFDCropRegion",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlFDInputCmd>(block);
       d.params.fdInW = c.width;
       d.params.fdInH = c.height;
       d.params.fdCrop = c.crop;
       d.params.fdCropParam = c.param;
       d.params.fdHalfWidth = c.half;
       // Only the width and the crop's x and width are halved, each rounded down to even.
       uint16_t width = c.width;
       sBTRect crop = c.crop;
       if (c.half != 0) {
         width = static_cast<uint16_t>(c.width / 2);
         // x is signed: a crop may start left of the picture.
         crop.x = static_cast<uint32_t>((static_cast<int32_t>(crop.x) >> 1) & ~int32_t{1});
         crop.width = (crop.width / 2) & ~uint32_t{1};
       }
       d.fdDrv->SetInputPictureSize(width, c.height, crop);
       return 0;
     },
     BlockSize<sAlgoControlFDInputCmd>(), kTargetFaceDrv, true},
    {kAlgoCmdGetFDMapSize, "CmdGetFDMapSize",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       uint16_t* const* sizes = BlockOf<sAlgoControlFDMapSizeCmd>(block).sizes;
       const uint16_t values[4] = {d.params.fdMapW, d.params.fdMapH, d.params.fdMap2W,
                                   d.params.fdMap2H};
       for (unsigned i = 0; i < 4; ++i) {
         if (sizes[i] != nullptr) {
           *sizes[i] = values[i];
         }
       }
       return 0;
     },
     BlockSize<sAlgoControlFDMapSizeCmd>(), kTargetNone, true},
    // The driver's answer for a region.
    {kAlgoCmdQueryFDMapSize, "CmdQueryFDMapSize",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlFDQueryCmd>(block);
       for (uint16_t* size : c.sizes) {
         if (size == nullptr) {
           return -1;
         }
       }
       d.fdDrv->GetActualMapSize(c.a, c.b, &c.region, c.width, c.height, Doubled(c.width),
                                 Doubled(c.height), c.sizes[0], c.sizes[1], c.sizes[2], c.sizes[3]);
       return 0;
     },
     BlockSize<sAlgoControlFDQueryCmd>(), kTargetFaceDrv, true},
    {kAlgoCmdBEIFPixelFormatSet, "CmdBEIFPixelFormatSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlWordPairCmd>(block);
       d.params.beifPixFmt = c.first;
       d.params.beifPixFmt2 = c.second;
       return 0;
     },
     BlockSize<sAlgoControlWordPairCmd>(), kTargetNone, true},
};
const uint32_t CAlgoControlCmds::kFaceCount = std::size(CAlgoControlCmds::kFace);

int CAlgoControl::FDEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdFDEnable, &c);
}

}  // namespace irisk
