#include "irisk/drivers/nvm/nvm_parser_registry.h"

#include "irisk/drivers/nvm/CNVMParserAPSCal.h"
#include "irisk/drivers/nvm/CNVMParserAPSComCal.h"
#include "irisk/drivers/nvm/CNVMParserAPSComCalH2.h"
#include "irisk/drivers/nvm/CNVMParserBuildInfo.h"
#include "irisk/drivers/nvm/CNVMParserBuildInfoV2.h"
#include "irisk/drivers/nvm/CNVMParserColorAFCal.h"
#include "irisk/drivers/nvm/CNVMParserColorAFCalV3.h"
#include "irisk/drivers/nvm/CNVMParserColorSections.h"
#include "irisk/drivers/nvm/CNVMParserDistCalH2.h"
#include "irisk/drivers/nvm/CNVMParserDistCalH4.h"
#include "irisk/drivers/nvm/CNVMParserExtCalH2.h"
#include "irisk/drivers/nvm/CNVMParserExtCalH4.h"
#include "irisk/drivers/nvm/CNVMParserFPDC.h"
#include "irisk/drivers/nvm/CNVMParserFieldCurve.h"
#include "irisk/drivers/nvm/CNVMParserOisZCal.h"
#include "irisk/drivers/nvm/CNVMParserPixelH4.h"
#include "irisk/drivers/nvm/CNVMParserShadingH4.h"
#include "irisk/drivers/nvm/CNVMParserTorviCal.h"
#include "irisk/drivers/nvm/CNVMParserTorviCalH2.h"
#include "vrm/log/CLogger.h"

namespace irisk {

// The rows name the parser class that serves each key. A class that this image does not have yet
// leaves its row without a factory.

// "BldInfo"
const sNVMParserListEntry CNVMParserBuildInfoListByModule[27] = {
    {&CNVMParserBuildInfoV2::Create, 0xFFFF, 1, 2},             // CNVMParserBuildInfoV2
    {&CNVMParserBuildInfo_H2V1::Create, 0xFFFF, 2, 1},          // CNVMParserBuildInfo_H2V1
    {&CNVMParserBuildInfo_H2V2::Create, 0xFFFF, 2, 2},          // CNVMParserBuildInfo_H2V2
    {&CNVMParserBuildInfo_H2V3::Create, 0xFFFF, 2, 3},          // CNVMParserBuildInfo_H2V3
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0039, 32, 1},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0039, 33, 1},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0058, 0, 1},   // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x003C, 0, 1},   // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0028, 34, 1},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x003E, 32, 1},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x003E, 33, 1},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x003D, 35, 1},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0031, 0, 18},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0031, 0, 19},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0031, 0, 20},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_WI_V21::Create, 0x0031, 0, 21},       // CNVMParserBuildInfo_WI_V21
    {&CNVMParserBuildInfo_WI_V26::Create, 0x0031, 0, 26},       // CNVMParserBuildInfo_WI_V26
    {&CNVMParserBuildInfo_PA_V1::Create, 0x002E, 0, 1},         // CNVMParserBuildInfo_PA_V1
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0047, 14, 2},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0047, 12, 2},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x002E, 0, 2},   // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H2V3::Create, 0x003F, 0, 3},          // CNVMParserBuildInfo_H2V3
    {&CNVMParserBuildInfo_H4_Format3::Create, 0x004A, 0, 1},    // CNVMParserBuildInfo_H4_Format3
    {&CNVMParserBuildInfo_H4_Format2::Create, 0x0048, 0, 1},    // CNVMParserBuildInfo_H4_Format2
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x004B, 20, 1},  // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_H4_Kq9xBase::Create, 0x0049, 0, 1},   // CNVMParserBuildInfo_H4_Kq9xBase
    {&CNVMParserBuildInfo_WI_V21::Create, 0x0031, 1, 21},       // CNVMParserBuildInfo_WI_V21
};

// "ClrAFCal"
const sNVMParserListEntry CNVMParserColorAFCalListByModule[28] = {
    {&CNVMParserColorAFCalV3::Create, 0xFFFF, 1, 3},            // CNVMParserColorAFCalV3
    {&CNVMParserColorAFCalV4::Create, 0xFFFF, 1, 4},            // CNVMParserColorAFCalV4
    {&CNVMParserColorAFCalV5::Create, 0xFFFF, 1, 5},            // CNVMParserColorAFCalV5
    {&CNVMParserColorAFCal_H2V1::Create, 0xFFFF, 2, 1},         // CNVMParserColorAFCal_H2V1
    {&CNVMParserColorAFCal_H2V2::Create, 0xFFFF, 2, 2},         // CNVMParserColorAFCal_H2V2
    {&CNVMParserColorAFCal_QC_V2::Create, 0x0039, 32, 2},       // CNVMParserColorAFCal_QC_V2
    {&CNVMParserColorAFCal_QC_V2::Create, 0x0039, 33, 2},       // CNVMParserColorAFCal_QC_V2
    {&CNVMParserColorAFCal_AR_V1::Create, 0x003C, 0, 1},        // CNVMParserColorAFCal_AR_V1
    {&CNVMParserColorAFCal_BR_V1::Create, 0x003E, 32, 1},       // CNVMParserColorAFCal_BR_V1
    {&CNVMParserColorAFCal_BR_V1::Create, 0x003E, 33, 1},       // CNVMParserColorAFCal_BR_V1
    {&CNVMParserColorAFCal_MO_V1::Create, 0x0058, 0, 1},        // CNVMParserColorAFCal_MO_V1
    {&CNVMParserColorAFCal_MR_V1::Create, 0x003D, 0, 1},        // CNVMParserColorAFCal_MR_V1
    {&CNVMParserColorAFCal_MR_V1::Create, 0x003D, 35, 1},       // CNVMParserColorAFCal_MR_V1
    {&CNVMParserColorAFCal_QC_V1::Create, 0x0039, 32, 1},       // CNVMParserColorAFCal_QC_V1
    {&CNVMParserColorAFCal_QC_V1::Create, 0x0039, 33, 1},       // CNVMParserColorAFCal_QC_V1
    {&CNVMParserColorAFCal_WI_V2::Create, 0x0031, 0, 2},        // CNVMParserColorAFCal_WI_V2
    {&CNVMParserColorAFCal_WI_V3::Create, 0x0031, 0, 3},        // CNVMParserColorAFCal_WI_V3
    {&CNVMParserColorAFCal_MB_V1::Create, 0x0028, 34, 1},       // CNVMParserColorAFCal_MB_V1
    {&CNVMParserColorAFCal_PA_V1::Create, 0x0047, 14, 1},       // CNVMParserColorAFCal_PA_V1
    {&CNVMParserColorAFCal_PA_V1::Create, 0x0047, 12, 1},       // CNVMParserColorAFCal_PA_V1
    {&CNVMParserColorAFCal_PA_V1::Create, 0x002E, 0, 1},        // CNVMParserColorAFCal_PA_V1
    {&CNVMParserColorAFCal_H4_Format1::Create, 0x0031, 1, 1},   // CNVMParserColorAFCal_H4_Format1
    {&CNVMParserColorAFCal_H4_Format2::Create, 0x0031, 1, 4},   // CNVMParserColorAFCal_H4_Format2
    {&CNVMParserColorAFCal_H4_Format2::Create, 0x004A, 0, 1},   // CNVMParserColorAFCal_H4_Format2
    {&CNVMParserColorAFCal_H4_Format2::Create, 0x0048, 0, 1},   // CNVMParserColorAFCal_H4_Format2
    {&CNVMParserColorAFCal_H4_Format3::Create, 0x0049, 0, 1},   // CNVMParserColorAFCal_H4_Format3
    {&CNVMParserColorAFCal_H4_Format3::Create, 0x0049, 0, 3},   // CNVMParserColorAFCal_H4_Format3
    {&CNVMParserColorAFCal_H4_Format3::Create, 0x004B, 20, 1},  // CNVMParserColorAFCal_H4_Format3
};

// "ClrShade"
const sNVMParserListEntry CNVMParserColorShadingListByModule[31] = {
    {&CNVMParserColorShadingV1::Create, 0xFFFF, 1, 33},      // CNVMParserColorShadingV1
    {&CNVMParserColorShadingV2::Create, 0xFFFF, 1, 34},      // CNVMParserColorShadingV2
    {&CNVMParserColorShading_H2V1::Create, 0xFFFF, 2, 1},    // CNVMParserColorShading_H2V1
    {&CNVMParserColorShading_H2V2::Create, 0xFFFF, 2, 2},    // CNVMParserColorShading_H2V2
    {&CNVMParserColorShading_H2V3::Create, 0xFFFF, 2, 3},    // CNVMParserColorShading_H2V3
    {&CNVMParserColorShading_QC_V1::Create, 0x0039, 0, 1},   // CNVMParserColorShading_QC_V1
    {&CNVMParserColorShading_QC_V2::Create, 0x0039, 32, 2},  // CNVMParserColorShading_QC_V2
    {&CNVMParserColorShading_QC_V2::Create, 0x0039, 33, 2},  // CNVMParserColorShading_QC_V2
    {&CNVMParserColorShading_QC_V3::Create, 0x0039, 32, 3},  // CNVMParserColorShading_QC_V3
    {&CNVMParserColorShading_QC_V3::Create, 0x0039, 33, 3},  // CNVMParserColorShading_QC_V3
    {&CNVMParserColorShading_MO_V2::Create, 0x0058, 0, 2},   // CNVMParserColorShading_MO_V2
    {&CNVMParserColorShading_MO_V3::Create, 0x0058, 0, 3},   // CNVMParserColorShading_MO_V3
    {&CNVMParserColorShading_MB_V3::Create, 0x0028, 34, 3},  // CNVMParserColorShading_MB_V3
    {&CNVMParserColorShading_MR_V3::Create, 0x003D, 35, 3},  // CNVMParserColorShading_MR_V3
    {&CNVMParserColorShading_BR_V3::Create, 0x003E, 32, 3},  // CNVMParserColorShading_BR_V3
    {&CNVMParserColorShading_BR_V3::Create, 0x003E, 33, 3},  // CNVMParserColorShading_BR_V3
    {&CNVMParserColorShading_17x13_Kq9xBase::Create, 0x0031, 0,
     2},  // CNVMParserColorShading_17x13_Kq9xBase
    {&CNVMParserColorShading_H4_19x15_Base::Create, 0x0031, 0,
     3},  // CNVMParserColorShading_H4_19x15_Base
    {&CNVMParserColorShading_H4_19x15_Base::Create, 0x0031, 0,
     6},  // CNVMParserColorShading_H4_19x15_Base
    {&CNVMParserColorShading_H4_19x15_Base::Create, 0x0031, 1,
     6},  // CNVMParserColorShading_H4_19x15_Base
    {&CNVMParserColorShading_17x13_Kq9xBase::Create, 0x003C, 0,
     2},  // CNVMParserColorShading_17x13_Kq9xBase
    {&CNVMParserColorShading_PA_V4::Create, 0x0047, 14, 4},  // CNVMParserColorShading_PA_V4
    {&CNVMParserColorShading_PA_V4::Create, 0x002E, 0, 4},   // CNVMParserColorShading_PA_V4
    {&CNVMParserColorShading_PA_V5::Create, 0x0047, 14, 5},  // CNVMParserColorShading_PA_V5
    {&CNVMParserColorShading_PA_V5::Create, 0x0047, 12, 5},  // CNVMParserColorShading_PA_V5
    {&CNVMParserColorShading_PA_V5::Create, 0x002E, 0, 5},   // CNVMParserColorShading_PA_V5
    {&CNVMParserColorShading_H4_19x15_Base::Create, 0x004A, 0,
     3},  // CNVMParserColorShading_H4_19x15_Base
    {&CNVMParserColorShading_17x13_Kq9xBase::Create, 0x0048, 0,
     2},  // CNVMParserColorShading_17x13_Kq9xBase
    {&CNVMParserColorShading_H4_19x15_Base::Create, 0x0049, 0,
     3},  // CNVMParserColorShading_H4_19x15_Base
    {&CNVMParserColorShading_H4_19x15_Base::Create, 0x004B, 20,
     3},  // CNVMParserColorShading_H4_19x15_Base
    {&CNVMParserColorShading_H4_19x15_Base::Create, 0x0031, 1,
     3},  // CNVMParserColorShading_H4_19x15_Base
};

// "AFCal"
const sNVMParserListEntry CNVMParserAPSComCalListByModule[26] = {
    {&CNVMParserAPSComCalV6::Create, 0xFFFF, 1, 6},       // CNVMParserAPSComCalV6
    {&CNVMParserAPSComCalV7::Create, 0xFFFF, 1, 7},       // CNVMParserAPSComCalV7
    {&CNVMParserAPSComCalV8::Create, 0xFFFF, 1, 8},       // CNVMParserAPSComCalV8
    {&CNVMParserAPSComCalV9::Create, 0xFFFF, 1, 9},       // CNVMParserAPSComCalV9
    {&CNVMParserAPSComCalV16::Create, 0xFFFF, 1, 16},     // CNVMParserAPSComCalV16
    {&CNVMParserAPSComCal_H2V1::Create, 0xFFFF, 2, 1},    // CNVMParserAPSComCal_H2V1
    {&CNVMParserAPSComCal_H2V2::Create, 0xFFFF, 2, 2},    // CNVMParserAPSComCal_H2V2
    {&CNVMParserAPSComCal_H2V3::Create, 0xFFFF, 2, 3},    // CNVMParserAPSComCal_H2V3
    {&CNVMParserAPSComCal_H2V7::Create, 0xFFFF, 2, 7},    // CNVMParserAPSComCal_H2V7
    {&CNVMParserAPSComCal_H2V16::Create, 0xFFFF, 2, 16},  // CNVMParserAPSComCal_H2V16
    {&CNVMParserAPSComCal_H2V17::Create, 0xFFFF, 2, 17},  // CNVMParserAPSComCal_H2V17
    {&CNVMParserAPSComCal_H2V18::Create, 0xFFFF, 2, 18},  // CNVMParserAPSComCal_H2V18
    {&CNVMParserAPSComCal_H2V19::Create, 0xFFFF, 2, 19},  // CNVMParserAPSComCal_H2V19
    {&CNVMParserAPSComCal_H2V20::Create, 0xFFFF, 2, 20},  // CNVMParserAPSComCal_H2V20
    {&CNVMParserAPSComCal_QC_V2::Create, 0x0039, 32, 2},  // CNVMParserAPSComCal_QC_V2
    {&CNVMParserAPSComCal_QC_V2::Create, 0x0039, 33, 2},  // CNVMParserAPSComCal_QC_V2
    {&CNVMParserAPSComCal_AR_V1::Create, 0x003C, 0, 1},   // CNVMParserAPSComCal_AR_V1
    {&CNVMParserAPSComCal_MO_V1::Create, 0x0058, 0, 1},   // CNVMParserAPSComCal_MO_V1
    {&CNVMParserAPSComCal_QC_V1::Create, 0x0039, 32, 1},  // CNVMParserAPSComCal_QC_V1
    {&CNVMParserAPSComCal_QC_V1::Create, 0x0039, 33, 1},  // CNVMParserAPSComCal_QC_V1
    {&CNVMParserAPSComCal_WI_V0::Create, 0x0031, 0, 0},   // CNVMParserAPSComCal_WI_V0
    {&CNVMParserAPSComCal_WI_V2::Create, 0x0031, 0, 2},   // CNVMParserAPSComCal_WI_V2
    {&CNVMParserAPSComCal_H4_Kq9xBaseV2::Create, 0x0039, 32,
     3},  // CNVMParserAPSComCal_H4_Kq9xBaseV2
    {&CNVMParserAPSComCal_H4_Kq9xBaseV2::Create, 0x0039, 33,
     3},  // CNVMParserAPSComCal_H4_Kq9xBaseV2
    {&CNVMParserAPSComCal_H4_Kq9xBaseV2::Create, 0x003C, 0,
     2},  // CNVMParserAPSComCal_H4_Kq9xBaseV2
    {&CNVMParserAPSComCal_H4_Kq9xBaseV2::Create, 0x0058, 0,
     2},  // CNVMParserAPSComCal_H4_Kq9xBaseV2
};

// "SingleAFCal"
const sNVMParserListEntry CNVMParserAPSSingleCalListByModule[12] = {
    {&CNVMParserAPSSingleCal_QC_V2::Create, 0x0039, 32, 2},  // CNVMParserAPSSingleCal_QC_V2
    {&CNVMParserAPSSingleCal_QC_V2::Create, 0x0039, 33, 2},  // CNVMParserAPSSingleCal_QC_V2
    {&CNVMParserAPSSingleCal_QC_V3::Create, 0x0039, 32, 3},  // CNVMParserAPSSingleCal_QC_V3
    {&CNVMParserAPSSingleCal_QC_V3::Create, 0x0039, 33, 3},  // CNVMParserAPSSingleCal_QC_V3
    {&CNVMParserAPSSingleCal_MO_V1::Create, 0x0058, 0, 1},   // CNVMParserAPSSingleCal_MO_V1
    {&CNVMParserAPSComCal_AR_V1::Create, 0x003C, 0, 1},      // CNVMParserAPSComCal_AR_V1
    {&CNVMParserAPSComCal_H4_Kq9xBaseV2::Create, 0x003C, 0,
     2},                                                 // CNVMParserAPSComCal_H4_Kq9xBaseV2
    {&CNVMParserAPSComCal_WI_V2::Create, 0x0031, 0, 2},  // CNVMParserAPSComCal_WI_V2
    {&CNVMParserAPSSingleCal_H4_Format1::Create, 0x004A, 0,
     2},  // CNVMParserAPSSingleCal_H4_Format1
    {&CNVMParserAPSSingleCal_H4_Format1::Create, 0x0031, 1,
     2},  // CNVMParserAPSSingleCal_H4_Format1
    {&CNVMParserAPSSingleCal_H4_Format2::Create, 0x0048, 0,
     2},  // CNVMParserAPSSingleCal_H4_Format2
    {&CNVMParserAPSSingleCal_H4_Format3::Create, 0x0049, 0,
     2},  // CNVMParserAPSSingleCal_H4_Format3
};

// "ZulpZCal"
const sNVMParserListEntry CNVMParserOisZCalListByModule[6] = {
    {&CNVMParserOisZCal_WI_V0::Create, 0x0031, 0, 0},       // CNVMParserOisZCal_WI_V0
    {&CNVMParserOisZCal_WI_V2::Create, 0x0031, 0, 2},       // CNVMParserOisZCal_WI_V2
    {&CNVMParserOisZCal_WI_V3::Create, 0x0031, 0, 3},       // CNVMParserOisZCal_WI_V3
    {&CNVMParserOisZCal_H4_Format1::Create, 0x0031, 1, 4},  // CNVMParserOisZCal_H4_Format1
    {&CNVMParserOisZCal_H4_Format1::Create, 0x0031, 1, 7},  // CNVMParserOisZCal_H4_Format1
    {&CNVMParserOisZCal_H4_Format2::Create, 0x004A, 0, 1},  // CNVMParserOisZCal_H4_Format2
};

// "ZulpCal"
const sNVMParserListEntry CNVMParserTorviCalListByModule[24] = {
    {&CNVMParserTorviCalV4::Create, 0xFFFF, 1, 4},            // CNVMParserTorviCalV4
    {&CNVMParserTorviCalV5::Create, 0xFFFF, 1, 5},            // CNVMParserTorviCalV5
    {&CNVMParserTorviCalV6::Create, 0xFFFF, 1, 6},            // CNVMParserTorviCalV6
    {&CNVMParserTorviCal_H2V5::Create, 0xFFFF, 2, 5},         // CNVMParserTorviCal_H2V5
    {&CNVMParserTorviCal_H2V6::Create, 0xFFFF, 2, 6},         // CNVMParserTorviCal_H2V6
    {&CNVMParserTorviCal_H2V7::Create, 0xFFFF, 2, 7},         // CNVMParserTorviCal_H2V7
    {&CNVMParserTorviCal_H2V8::Create, 0xFFFF, 2, 8},         // CNVMParserTorviCal_H2V8
    {&CNVMParserTorviCal_H2V9::Create, 0xFFFF, 2, 9},         // CNVMParserTorviCal_H2V9
    {&CNVMParserTorviCal_H2V10::Create, 0xFFFF, 2, 10},       // CNVMParserTorviCal_H2V10
    {&CNVMParserTorviCal_H2V16::Create, 0xFFFF, 2, 16},       // CNVMParserTorviCal_H2V16
    {&CNVMParserTorviCal_H2V17::Create, 0xFFFF, 2, 17},       // CNVMParserTorviCal_H2V17
    {&CNVMParserTorviCal_QC_V2::Create, 0x0039, 32, 2},       // CNVMParserTorviCal_QC_V2
    {&CNVMParserTorviCal_QC_V2::Create, 0x0039, 33, 2},       // CNVMParserTorviCal_QC_V2
    {&CNVMParserTorviCal_AR_V1::Create, 0x003C, 0, 1},        // CNVMParserTorviCal_AR_V1
    {&CNVMParserTorviCal_MO_V1::Create, 0x0058, 0, 1},        // CNVMParserTorviCal_MO_V1
    {&CNVMParserTorviCal_QC_V1::Create, 0x0039, 32, 1},       // CNVMParserTorviCal_QC_V1
    {&CNVMParserTorviCal_QC_V1::Create, 0x0039, 33, 1},       // CNVMParserTorviCal_QC_V1
    {&CNVMParserTorviCal_WI_V1::Create, 0x0031, 0, 1},        // CNVMParserTorviCal_WI_V1
    {&CNVMParserTorviCal_H4_Format1::Create, 0x004A, 0, 1},   // CNVMParserTorviCal_H4_Format1
    {&CNVMParserTorviCal_H4_Format1::Create, 0x0031, 1, 1},   // CNVMParserTorviCal_H4_Format1
    {&CNVMParserTorviCal_H4_Format1::Create, 0x0031, 1, 2},   // CNVMParserTorviCal_H4_Format1
    {&CNVMParserTorviCal_H4_Format1::Create, 0x0048, 0, 1},   // CNVMParserTorviCal_H4_Format1
    {&CNVMParserTorviCal_H4_Format2::Create, 0x0049, 0, 1},   // CNVMParserTorviCal_H4_Format2
    {&CNVMParserTorviCal_H4_Format2::Create, 0x004B, 20, 1},  // CNVMParserTorviCal_H4_Format2
};

// "MultiBld"
const sNVMParserListEntry CNVMParserMultiBuildInfoListByModule[16] = {
    {&CNVMParserDualBuildInfoV1::Create, 0xFFFF, 1, 1},      // CNVMParserDualBuildInfoV1
    {&CNVMParserMultiBuildInfo_H2V1::Create, 0xFFFF, 2, 1},  // CNVMParserMultiBuildInfo_H2V1
    {&CNVMParserMultiBuildInfo_H2V2::Create, 0xFFFF, 2, 2},  // CNVMParserMultiBuildInfo_H2V2
    {&CNVMParserMultiBuildInfo_H2V3::Create, 0xFFFF, 2, 3},  // CNVMParserMultiBuildInfo_H2V3
    {&CNVMParserMultiBuildInfo_H2V4::Create, 0xFFFF, 2, 4},  // CNVMParserMultiBuildInfo_H2V4
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x0039, 32,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x0039, 33,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x0058, 0,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x003E, 32,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x003E, 33,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x0028, 34,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x0031, 0,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x003C, 0,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x003D, 35,
     1},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x003C, 0,
     2},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
    {&CNVMParserMultiBuildInfo_H4_Kq9xBase::Create, 0x003D, 35,
     2},  // CNVMParserMultiBuildInfo_H4_Kq9xBase
};

// "ClrReCal"
const sNVMParserListEntry CNVMParserColorReCalListByModule[11] = {
    {&CNVMParserColorReCalV3::Create, 0xFFFF, 1, 3},             // CNVMParserColorReCalV3
    {&CNVMParserColorReCal_H2V1::Create, 0xFFFF, 2, 1},          // CNVMParserColorReCal_H2V1
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x0039, 32, 1},  // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x0039, 33, 1},  // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x003E, 32, 1},  // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x003E, 33, 1},  // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x0058, 0, 1},   // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x0028, 34, 1},  // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x0031, 0, 1},   // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x003C, 0, 1},   // CNVMParserColorReCal_H4_Kq9xBase
    {&CNVMParserColorReCal_H4_Kq9xBase::Create, 0x003D, 35, 1},  // CNVMParserColorReCal_H4_Kq9xBase
};

// "ZulpReCal"
const sNVMParserListEntry CNVMParserTorviReCalListByModule[15] = {
    {&CNVMParserTorviReCalV4::Create, 0xFFFF, 1, 4},             // CNVMParserTorviReCalV4
    {&CNVMParserTorviReCal_H2V4::Create, 0xFFFF, 2, 4},          // CNVMParserTorviReCal_H2V4
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0039, 32, 1},  // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0039, 33, 1},  // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0039, 32, 4},  // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0039, 33, 4},  // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0058, 0, 1},   // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0031, 0, 1},   // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x003C, 0, 1},   // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x003D, 35, 1},  // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x004A, 0, 1},   // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0031, 1, 1},   // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0048, 0, 1},   // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x0049, 0, 1},   // CNVMParserTorviReCal_H4_Kq9xBase
    {&CNVMParserTorviReCal_H4_Kq9xBase::Create, 0x004B, 20, 1},  // CNVMParserTorviReCal_H4_Kq9xBase
};

// "DistCal"
const sNVMParserListEntry CNVMParserDistCalListByModule[26] = {
    {&CNVMParserDistCalV5::Create, 0xFFFF, 1, 5},             // CNVMParserDistCalV5
    {&CNVMParserDistCal_H2V1::Create, 0xFFFF, 2, 1},          // CNVMParserDistCal_H2V1
    {&CNVMParserDistCal_H2V2::Create, 0xFFFF, 2, 2},          // CNVMParserDistCal_H2V2
    {&CNVMParserDistCal_H2V3::Create, 0xFFFF, 2, 3},          // CNVMParserDistCal_H2V3
    {&CNVMParserDistCal_H2V4::Create, 0xFFFF, 2, 4},          // CNVMParserDistCal_H2V4
    {&CNVMParserDistCal_H2V6::Create, 0xFFFF, 2, 6},          // CNVMParserDistCal_H2V6
    {&CNVMParserDistCal_H2V9::Create, 0xFFFF, 2, 9},          // CNVMParserDistCal_H2V9
    {&CNVMParserDistCal_H2V10::Create, 0xFFFF, 2, 10},        // CNVMParserDistCal_H2V10
    {&CNVMParserDistCal_H2V11::Create, 0xFFFF, 2, 11},        // CNVMParserDistCal_H2V11
    {&CNVMParserDistCal_H4_Kq9xBase::Create, 0x0039, 32, 2},  // CNVMParserDistCal_H4_Kq9xBase
    {&CNVMParserDistCal_H4_Kq9xBase::Create, 0x0039, 33, 2},  // CNVMParserDistCal_H4_Kq9xBase
    {&CNVMParserDistCal_H4_Kq9xBase::Create, 0x0058, 0, 1},   // CNVMParserDistCal_H4_Kq9xBase
    {&CNVMParserDistCal_MO_V2::Create, 0x0058, 0, 2},         // CNVMParserDistCal_MO_V2
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x003E, 32,
     1},  // CNVMParserDistCal_H4_Kq9xSWideBase
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x003E, 33,
     1},  // CNVMParserDistCal_H4_Kq9xSWideBase
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x0028, 34,
     1},  // CNVMParserDistCal_H4_Kq9xSWideBase
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x003D, 35,
     1},                                                       // CNVMParserDistCal_H4_Kq9xSWideBase
    {&CNVMParserDistCal_H4_Uq52Base::Create, 0x0031, 0, 1},    // CNVMParserDistCal_H4_Uq52Base
    {&CNVMParserDistCal_H4_Uq52Base::Create, 0x003C, 0, 1},    // CNVMParserDistCal_H4_Uq52Base
    {&CNVMParserDistCal_H4_Uq52BaseV2::Create, 0x0031, 0, 4},  // CNVMParserDistCal_H4_Uq52BaseV2
    {&CNVMParserDistCal_H4_Uq52BaseV2::Create, 0x003C, 0, 4},  // CNVMParserDistCal_H4_Uq52BaseV2
    {&CNVMParserDistCal_PA_V1::Create, 0x0047, 14, 1},         // CNVMParserDistCal_PA_V1
    {&CNVMParserDistCal_PA_V1::Create, 0x0047, 12, 1},         // CNVMParserDistCal_PA_V1
    {&CNVMParserDistCal_PA_V1::Create, 0x002E, 0, 1},          // CNVMParserDistCal_PA_V1
    {&CNVMParserDistCal_H2V11::Create, 0x003F, 0, 11},         // CNVMParserDistCal_H2V11
    {&CNVMParserDistCal_H4_Uq52BaseV2::Create, 0x0031, 0, 5},  // CNVMParserDistCal_H4_Uq52BaseV2
};

// "DistOverlayCal"
const sNVMParserListEntry CNVMParserDistOverlayCalListByModule[4] = {
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x003E, 32,
     1},  // CNVMParserDistCal_H4_Kq9xSWideBase
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x003E, 33,
     1},  // CNVMParserDistCal_H4_Kq9xSWideBase
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x0028, 34,
     1},  // CNVMParserDistCal_H4_Kq9xSWideBase
    {&CNVMParserDistCal_H4_Kq9xSWideBase::Create, 0x003D, 35,
     1},  // CNVMParserDistCal_H4_Kq9xSWideBase
};

// "FieldCurve"
const sNVMParserListEntry CNVMParserFieldCurveListByModule[16] = {
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x0039, 32, 1},  // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x003E, 32, 1},  // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x0039, 33, 1},  // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x003E, 33, 1},  // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x0058, 0, 1},   // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x003F, 0, 1},   // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x0031, 0, 1},   // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBase::Create, 0x003C, 0, 1},   // CNVMParserFieldCurve_H4_Kq9xBase
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x0039, 32,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x003E, 32,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x0039, 33,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x003E, 33,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x0058, 0,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x003F, 0,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x0031, 0,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
    {&CNVMParserFieldCurve_H4_Kq9xBaseV2::Create, 0x003C, 0,
     2},  // CNVMParserFieldCurve_H4_Kq9xBaseV2
};

// "Ext"
const sNVMParserListEntry CNVMParserExtCalListByModule[17] = {
    {&CNVMParserExtCalV2::Create, 0xFFFF, 1, 2},             // CNVMParserExtCalV2
    {&CNVMParserExtCal_H2V2::Create, 0xFFFF, 2, 2},          // CNVMParserExtCal_H2V2
    {&CNVMParserExtCal_H2V3::Create, 0xFFFF, 2, 3},          // CNVMParserExtCal_H2V3
    {&CNVMParserExtCal_H2V4::Create, 0xFFFF, 2, 4},          // CNVMParserExtCal_H2V4
    {&CNVMParserExtCal_H2V5::Create, 0xFFFF, 2, 5},          // CNVMParserExtCal_H2V5
    {&CNVMParserExtCal_H2V6::Create, 0xFFFF, 2, 6},          // CNVMParserExtCal_H2V6
    {&CNVMParserExtCal_H2V7::Create, 0xFFFF, 2, 7},          // CNVMParserExtCal_H2V7
    {&CNVMParserExtCal_H4_Kq9xBase::Create, 0x0039, 32, 1},  // CNVMParserExtCal_H4_Kq9xBase
    {&CNVMParserExtCal_H4_Kq9xBase::Create, 0x0039, 33, 1},  // CNVMParserExtCal_H4_Kq9xBase
    {&CNVMParserExtCal_H4_Kq9xBase::Create, 0x0058, 0, 1},   // CNVMParserExtCal_H4_Kq9xBase
    {&CNVMParserExtCal_H4_Kq9xBase::Create, 0x003E, 32, 1},  // CNVMParserExtCal_H4_Kq9xBase
    {&CNVMParserExtCal_H4_Kq9xBase::Create, 0x003E, 33, 1},  // CNVMParserExtCal_H4_Kq9xBase
    {&CNVMParserExtCal_MB_V1::Create, 0x0028, 34, 1},        // CNVMParserExtCal_MB_V1
    {&CNVMParserExtCal_H4_Uq52Base::Create, 0x0031, 0, 1},   // CNVMParserExtCal_H4_Uq52Base
    {&CNVMParserExtCal_H4_Uq52Base::Create, 0x003C, 0, 1},   // CNVMParserExtCal_H4_Uq52Base
    {&CNVMParserExtCal_H4_Uq52Base::Create, 0x003D, 35, 1},  // CNVMParserExtCal_H4_Uq52Base
    {&CNVMParserExtCal_H2V6::Create, 0x003F, 0, 6},          // CNVMParserExtCal_H2V6
};

// "OvrdCal"
const sNVMParserListEntry CNVMParserOverrideCalListByModule[5] = {
    {&CNVMParserOverrideCalV2::Create, 0xFFFF, 1, 2},            // CNVMParserOverrideCalV2
    {&CNVMParserOverrideCal_H2V1::Create, 0xFFFF, 2, 1},         // CNVMParserOverrideCal_H2V1
    {&CNVMParserOverrideCal_H4_Format1::Create, 0x004A, 0, 1},   // CNVMParserOverrideCal_H4_Format1
    {&CNVMParserOverrideCal_H4_Format1::Create, 0x0031, 1, 1},   // CNVMParserOverrideCal_H4_Format1
    {&CNVMParserOverrideCal_H4_Format1::Create, 0x004B, 20, 1},  // CNVMParserOverrideCal_H4_Format1
};

// "FPDCInfo"
const sNVMParserListEntry CNVMParserFPDCListByModule[17] = {
    {&CNVMParserFPDCV1::Create, 0xFFFF, 1, 1},               // CNVMParserFPDCV1
    {&CNVMParserFPDC_H3V1::Create, 0xFFFF, 2, 1},            // CNVMParserFPDC_H3V1
    {&CNVMParserFPDC_H3V2::Create, 0xFFFF, 2, 2},            // CNVMParserFPDC_H3V2
    {&CNVMParserFPDC_H4_Kq9xBase::Create, 0x0039, 32, 1},    // CNVMParserFPDC_H4_Kq9xBase
    {&CNVMParserFPDC_H4_Kq9xBase::Create, 0x0039, 33, 1},    // CNVMParserFPDC_H4_Kq9xBase
    {&CNVMParserFPDC_H4_Kq9xBase::Create, 0x0058, 0, 1},     // CNVMParserFPDC_H4_Kq9xBase
    {&CNVMParserFPDC_H4_Kq9xBase::Create, 0x0031, 0, 1},     // CNVMParserFPDC_H4_Kq9xBase
    {&CNVMParserFPDC_H4_Kq9xBase::Create, 0x003C, 0, 1},     // CNVMParserFPDC_H4_Kq9xBase
    {&CNVMParserFPDC_H4_Kq9xBaseV2::Create, 0x0039, 32, 2},  // CNVMParserFPDC_H4_Kq9xBaseV2
    {&CNVMParserFPDC_H4_Kq9xBaseV2::Create, 0x0039, 33, 2},  // CNVMParserFPDC_H4_Kq9xBaseV2
    {&CNVMParserFPDC_H4_Kq9xBaseV2::Create, 0x0058, 0, 2},   // CNVMParserFPDC_H4_Kq9xBaseV2
    {&CNVMParserFPDC_H4_Kq9xBaseV2::Create, 0x0031, 0, 2},   // CNVMParserFPDC_H4_Kq9xBaseV2
    {&CNVMParserFPDC_H4_Kq9xBaseV2::Create, 0x003C, 0, 2},   // CNVMParserFPDC_H4_Kq9xBaseV2
    {&CNVMParserFPDC_H4_Format2::Create, 0x004A, 0, 2},      // CNVMParserFPDC_H4_Format2
    {&CNVMParserFPDC_H4_Format2::Create, 0x0031, 1, 2},      // CNVMParserFPDC_H4_Format2
    {&CNVMParserFPDC_H4_Format2::Create, 0x0048, 0, 2},      // CNVMParserFPDC_H4_Format2
    {&CNVMParserFPDC_H4_Format2::Create, 0x0049, 0, 2},      // CNVMParserFPDC_H4_Format2
};

// "MultiDPCTag"
const sNVMParserListEntry CNVMParserMultiDPCTaggingListByModule[14] = {
    {&CNVMParserMultiDPCTagging_H2V1::Create, 0xFFFF, 2, 1},  // CNVMParserMultiDPCTagging_H2V1
    {&CNVMParserMultiDPCTagging_H2V2::Create, 0xFFFF, 2, 2},  // CNVMParserMultiDPCTagging_H2V2
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x0039, 32,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x0039, 33,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x0058, 0,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x003C, 0,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x0028, 34,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x003E, 32,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x003E, 33,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x003D, 35,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x0031, 0,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x0047, 14,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x0047, 12,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
    {&CNVMParserMultiDPCTagging_H4_H4Base::Create, 0x002E, 0,
     1},  // CNVMParserMultiDPCTagging_H4_H4Base
};

// "ImageRotationCorrection"
const sNVMParserListEntry CNVMParserImageRotationCorrectionListByModule[1] = {
    {&CNVMParserImageRotationCorrection_H4_Format1::Create, 0x0047, 14,
     1},  // CNVMParserImageRotationCorrection_H4_Format1
};

const sNVMParserList kNVMParserLists[eNVMParserListKinds] = {
    {"BldInfo", CNVMParserBuildInfoListByModule, 27, eNVMRevisionByte},
    {"ClrAFCal", CNVMParserColorAFCalListByModule, 28, eNVMRevisionByte},
    {"ClrShade", CNVMParserColorShadingListByModule, 31, eNVMRevisionShadingBits},
    {"AFCal", CNVMParserAPSComCalListByModule, 26, eNVMRevisionByte},
    {"SingleAFCal", CNVMParserAPSSingleCalListByModule, 12, eNVMRevisionByte},
    {"ZulpZCal", CNVMParserOisZCalListByModule, 6, eNVMRevisionByte},
    {"ZulpCal", CNVMParserTorviCalListByModule, 24, eNVMRevisionBits0to6},
    {"MultiBld", CNVMParserMultiBuildInfoListByModule, 16, eNVMRevisionByte},
    {"ClrReCal", CNVMParserColorReCalListByModule, 11, eNVMRevisionByte},
    {"ZulpReCal", CNVMParserTorviReCalListByModule, 15, eNVMRevisionBits4to7},
    {"DistCal", CNVMParserDistCalListByModule, 26, eNVMRevisionByte},
    {"DistOverlayCal", CNVMParserDistOverlayCalListByModule, 4, eNVMRevisionByte},
    {"FieldCurve", CNVMParserFieldCurveListByModule, 16, eNVMRevisionByte},
    {"Ext", CNVMParserExtCalListByModule, 17, eNVMRevisionByte},
    {"OvrdCal", CNVMParserOverrideCalListByModule, 5, eNVMRevisionBits2to7},
    {"FPDCInfo", CNVMParserFPDCListByModule, 17, eNVMRevisionByte},
    {"MultiDPCTag", CNVMParserMultiDPCTaggingListByModule, 14, eNVMRevisionByte},
    {"ImageRotationCorrection", CNVMParserImageRotationCorrectionListByModule, 1, eNVMRevisionByte},
};

sNVMParserKey NVMParserHeaderKey(uint8_t headerRevision, const uint8_t* header) {
  // Header revisions 1 to 3 name no module; 4 names it and its variant code.
  constexpr int kModuleAt = 4;
  constexpr int kVariantAt = 6;
  switch (headerRevision) {
    case 1:
      return {kNVMModuleNone, 1, 0};
    case 2:
    case 3:
      return {kNVMModuleNone, 2, 0};
    case 4:
      return {static_cast<uint16_t>(header[kModuleAt] | header[kModuleAt + 1] << 8),
              header[kVariantAt], 0};
    default:
      return {kNVMModuleNone, 0, 0};
  }
}

uint8_t NVMParserRevision(eNVMRevisionRule rule, uint8_t firstByte, uint8_t headerRevision) {
  switch (rule) {
    case eNVMRevisionShadingBits:
      return static_cast<uint8_t>((firstByte >> 2) & (headerRevision == 1 ? 0x3F : 0x1F));
    case eNVMRevisionBits0to6:
      return firstByte & 0x7F;
    case eNVMRevisionBits4to7:
      return firstByte >> 4;
    case eNVMRevisionBits2to7:
      return firstByte >> 2;
    case eNVMRevisionByte:
    default:
      return firstByte;
  }
}

char NVMParserVariantChar(uint8_t variant) {
  if (variant >= 1 && variant <= 3) {
    return static_cast<char>('0' + variant);
  }
  if (variant >= 10 && variant <= 35) {
    return static_cast<char>('A' + variant - 10);
  }
  return '-';
}

const sNVMParserListEntry* NVMParserListFind(sNVMParserKey key, const sNVMParserListEntry* list,
                                             int count) {
  for (int i = count - 1; i >= 0; --i) {
    const sNVMParserListEntry& entry = list[i];
    if (entry.module == key.module && entry.variant == key.variant &&
        entry.revision == key.revision) {
      return &entry;
    }
  }
  return nullptr;
}

vrm::CObject* NVMParserListLookup(vrm::CObject* parent, const char* tag, sNVMParserKey key,
                                  const sNVMParserListEntry* list, int count, const void* data,
                                  uint32_t size) {
  vrm::CLogger::Print("%s module %#x:%c rev %#02x\n", tag, static_cast<unsigned>(key.module),
                      NVMParserVariantChar(key.variant), static_cast<unsigned>(key.revision));
  if (count < 1) {
    vrm::CLogger::Print("%s: Parser list empty %u\n", tag, static_cast<unsigned>(count));
    return nullptr;
  }
  const sNVMParserListEntry* entry = NVMParserListFind(key, list, count);
  if (entry != nullptr && entry->Create != nullptr) {
    char name[vrm::CObject::kNameSize];
    if (parent != nullptr) {
      parent->NameAppend(name, tag);
    } else {
      vrm::TextCopy(name, sizeof(name), tag);
    }
    if (vrm::CObject* parser = entry->Create(name, parent, data, size); parser != nullptr) {
      return parser;
    }
  }
  vrm::CLogger::Print("%s: Could not find a matching parser\n", tag);
  return nullptr;
}

}  // namespace irisk
