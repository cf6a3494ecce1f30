// Face detection on a channel and the back-end interface's pixel format. The map-size and input
// commands configure the channel's face-detection driver and are refused while it has none.
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/drivers/board/CSystemConfigurator.h"

namespace irisk {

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
    {kAlgoCmdSetFDOutputSize, "CmdSetFDOutputSize", &ObjectCallUnbuilt,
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
    {kAlgoCmdQueryFDMapSize, "CmdQueryFDMapSize", &ObjectCallUnbuilt,
     BlockSize<sAlgoControlFDMapSizeCmd>(), kTargetFaceDrv, true},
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
