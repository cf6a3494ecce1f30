// The boards' GPIO rows: every camera clock, reset, shutdown, rail enable, interrupt and monitor
// line of a board, with the controller and pin that drive it, and the rows whose pin has several
// users.

#include <iterator>

#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/board_gpio_maps.h"

namespace irisk {
namespace {

constexpr uint16_t kNone = sGPIOMapEntry::kNotConnected;
constexpr auto IspPins = &CGPIODriverISP::Instance;
constexpr auto QuibPins = &CGPIODriverQuib::Instance;
constexpr auto Pmu1Pins = &CGPIODriverHarroPMU1::Instance;
constexpr auto Pmu2Pins = &CGPIODriverHarroPMU2::Instance;
constexpr auto PmuPins = &CGPIODriverHarroPMU::Instance;
constexpr auto PmuYq759Pins = &CGPIODriverHarroPMUYq759::Instance;
constexpr auto PmuVq57xPins = &CGPIODriverHarroPMUVq57x::Instance;

constexpr sGPIOMapEntry kRowsKq8x2[] = {
    {IspPins, 0, "Kq8x_ISP_TO_CAM_PMU1_24M"},
    {IspPins, 1, "Kq8x_ISP_TO_CAM_PMU2_24M"},
    {IspPins, 2, "Kq8x_NC"},
    {IspPins, 3, "Kq8x_NC"},
    {IspPins, 4, "Kq8x_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {IspPins, 5, "Kq8x_GPIO_ISP_TO_CAM_PMU2_RESET"},
    {IspPins, 6, "Kq8x_GPIO_ISP_TO_DISPLAY_FLASH_INT"},
    {IspPins, 7, "Kq8x_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {IspPins, 19, "Kq8x_GPIO_ISP_FROM_SARNIK_INT"},
    {IspPins, 15, "Kq8x_GPIO_ISP_TO_OXTRA_EN"},
    {IspPins, 14, "Kq8x_GPIO_ISP_TO_IVEK_SHDN"},
    {Pmu1Pins, 0, "Kq8x_CLK_CAM_PMU1_TO_WIDE"},
    {Pmu1Pins, 1, "Kq8x_CLK_CAM_PMU1_TO_SWIDE"},
    {Pmu1Pins, 2, "Kq8x_CLK_CAM_PMU1_TO_FCAM"},
    {Pmu1Pins, 3, "Kq8x_CLK_CAM_PMU1_TO_IRCAM"},
    {Pmu1Pins, 4, "Kq8x_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {Pmu1Pins, 5, "Kq8x_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {Pmu1Pins, 6, "Kq8x_GPIO_CAM_PMU1_TO_FENN_ENABLE"},
    {Pmu1Pins, 7, "Kq8x_GPIO_CAM_PMU1_FROM_FENN_INT"},
    {Pmu1Pins, 8, "Kq8x_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {Pmu1Pins, 9, "Kq8x_GPIO_CAM_PMU1_TO_WIDE_SHDN"},
    {Pmu1Pins, 10, "Kq8x_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {Pmu1Pins, 11, "Kq8x_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {Pmu1Pins, 12, "Kq8x_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {Pmu1Pins, 13, "Kq8x_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {Pmu1Pins, 14, "Kq8x_IO_FENN_BI_JUBO_STATUS"},
    {Pmu1Pins, 15, "Kq8x_IO_FENN_BI_KELVA_STATUS"},
    {Pmu1Pins, 16, "Kq8x_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Pmu1Pins, 17, "Kq8x_PP_CAM_PMU1_VDDL_BUCK0"},
    {Pmu1Pins, 18, "Kq8x_PMU1_PP2V85_IRCAM_AVDD"},
    {Pmu1Pins, 19, "Kq8x_PMU1_PP3V0_MABREL_AVDD"},
    {Pmu1Pins, 20, "Kq8x_PMU1_PP3V3_KELVA_RCAM_SVDD"},
    {Pmu1Pins, 21, "Kq8x_PMU1_PP2V85_FCAM_AVDD"},
    {Pmu1Pins, 22, "Kq8x_PMU1_PPVAR_SWIDE_AVDD2"},
    {Pmu1Pins, 23, "Kq8x_PMU1_PP2V85_SWIDE_AVDD1"},
    {Pmu1Pins, 24, "Kq8x_PMU1_PPVAR_WIDE_AVDD2"},
    {Pmu1Pins, 25, "Kq8x_PMU1_PP1V15_FCAM_DVDD"},
    {Pmu1Pins, 26, "Kq8x_PMU1_PP1V2_IRCAM_DVDD"},
    {Pmu1Pins, 28, "Kq8x_PP1V8_CAM_PMU1_IO_SW"},
    {Pmu2Pins, 0, "Kq8x_CLK_CAM_PMU2_TO_TELE"},
    {Pmu2Pins, 2, "Kq8x_CLK_CAM_PMU2_TO_IVEK"},
    {Pmu2Pins, 3, "Kq8x_CLK_CAM_PMU2_TO_FENN"},
    {Pmu2Pins, 4, "Kq8x_GPIO_CAM_PMU2_TO_TELE_SHDN"},
    {Pmu2Pins, 7, "Kq8x_GPIO_CAM_PMU2_FROM_IVEK_INT"},
    {Pmu2Pins, 10, "Kq8x_TOF_FSYNC"},
    {Pmu2Pins, 16, "Kq8x_IO_TOUCH_TO_MANY_SCAN_ACTIVE2"},
    {Pmu2Pins, 17, "Kq8x_PP_CAM_PMU2_VDDL_BUCK0"},
    {Pmu2Pins, 18, "Kq8x_PMU2_PP3V3_OXTRA_VDD"},
    {Pmu2Pins, 19, "Kq8x_PMU2_PP2V85_IVEK_RX_AVDD"},
    {Pmu2Pins, 20, "Kq8x_PMU2_PP3V3_RCAM_SVDD"},
    {Pmu2Pins, 21, "Kq8x_PMU2_PP3V3_IVEK_TX_AVDD"},
    {Pmu2Pins, 22, "Kq8x_PMU2_PP2V85_WIDE_AVDD1"},
    {Pmu2Pins, 23, "Kq8x_PMU2_PP2V85_TELE_AVDD1"},
    {Pmu2Pins, 24, "Kq8x_PMU2_PPVAR_TELE_AVDD2"},
    {Pmu2Pins, 25, "Kq8x_PMU2_PP1V15_TELE_DVDD"},
    {Pmu2Pins, 26, "Kq8x_PMU2_PP1V15_IVEK_DVDD"},
    {Pmu2Pins, 28, "Kq8x_PP1V8_CAM_PMU2_IO_SW"},
    {QuibPins, 0, "Kq8x_PP_CAM_VCM_PVDD_WIDE"},
    {nullptr, kNone, "Kq8x_NC"},
    {nullptr, kNone, "Kq8x_NC"},
};
constexpr uint32_t kSharedKq8x2[] = {28, 46, 38, 56, 49, 24, 57};

constexpr sGPIOMapEntry kRowsKq8x1[] = {
    {IspPins, 0, "Kq8x_ISP_TO_CAM_PMU1_24M"},
    {nullptr, kNone, "Kq8x_ISP_TO_CAM_PMU2_24M"},
    {IspPins, 2, "Kq8x_NC"},
    {IspPins, 3, "Kq8x_NC"},
    {IspPins, 4, "Kq8x_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {nullptr, kNone, "Kq8x_GPIO_ISP_TO_CAM_PMU2_RESET"},
    {IspPins, 6, "Kq8x_GPIO_ISP_TO_DISPLAY_FLASH_INT"},
    {IspPins, 7, "Kq8x_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {IspPins, 19, "Kq8x_GPIO_ISP_FROM_SARNIK_INT"},
    {nullptr, kNone, "Kq8x_GPIO_ISP_TO_OXTRA_EN"},
    {nullptr, kNone, "Kq8x_GPIO_ISP_TO_IVEK_SHDN"},
    {Pmu1Pins, 0, "Kq8x_CLK_CAM_PMU1_TO_WIDE"},
    {Pmu1Pins, 1, "Kq8x_CLK_CAM_PMU1_TO_SWIDE"},
    {IspPins, 1, "Kq8x_CLK_CAM_PMU1_TO_FCAM"},
    {IspPins, 2, "Kq8x_CLK_CAM_PMU1_TO_IRCAM"},
    {IspPins, 12, "Kq8x_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {IspPins, 5, "Kq8x_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {Pmu1Pins, 6, "Kq8x_GPIO_CAM_PMU1_TO_FENN_ENABLE"},
    {Pmu1Pins, 7, "Kq8x_GPIO_CAM_PMU1_FROM_FENN_INT"},
    {Pmu1Pins, 8, "Kq8x_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {Pmu1Pins, 9, "Kq8x_GPIO_CAM_PMU1_TO_WIDE_SHDN"},
    {Pmu1Pins, 10, "Kq8x_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {Pmu1Pins, 11, "Kq8x_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {Pmu1Pins, 12, "Kq8x_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {Pmu1Pins, 13, "Kq8x_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {Pmu1Pins, 14, "Kq8x_IO_FENN_BI_JUBO_STATUS"},
    {Pmu1Pins, 15, "Kq8x_IO_FENN_BI_KELVA_STATUS"},
    {Pmu1Pins, 16, "Kq8x_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Pmu1Pins, 17, "Kq8x_PP_CAM_PMU1_VDDL_BUCK0"},
    {Pmu1Pins, 18, "Kq8x_PMU1_PP2V85_IRCAM_AVDD"},
    {Pmu1Pins, 19, "Kq8x_PMU1_PP3V0_MABREL_AVDD"},
    {Pmu1Pins, 20, "Kq8x_PMU1_PP3V3_KELVA_RCAM_SVDD"},
    {Pmu1Pins, 4, "Kq8x_GPIO_CAM_PMU1_TO_FCAM_LDO_EN"},
    {Pmu1Pins, 22, "Kq8x_PMU1_PPVAR_SWIDE_AVDD2"},
    {Pmu1Pins, 11, "Kq8x_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {Pmu1Pins, 24, "Kq8x_PMU1_PPVAR_WIDE_AVDD2"},
    {Pmu1Pins, 4, "Kq8x_GPIO_CAM_PMU1_TO_FCAM_LDO_EN"},
    {Pmu1Pins, 26, "Kq8x_PMU1_PP1V2_IRCAM_DVDD"},
    {Pmu1Pins, 28, "Kq8x_PP1V8_CAM_PMU1_IO_SW"},
    {Pmu1Pins, 2, "Kq8x_CLK_CAM_PMU2_TO_TELE"},
    {nullptr, kNone, "Kq8x_CLK_CAM_PMU2_TO_IVEK"},
    {IspPins, 3, "Kq8x_CLK_CAM_PMU2_TO_FENN"},
    {IspPins, 13, "Kq8x_GPIO_CAM_PMU2_TO_TELE_SHDN"},
    {nullptr, kNone, "Kq8x_GPIO_CAM_PMU2_FROM_IVEK_INT"},
    {nullptr, kNone, "Kq8x_TOF_FSYNC"},
    {nullptr, kNone, "Kq8x_IO_TOUCH_TO_MANY_SCAN_ACTIVE2"},
    {nullptr, kNone, "Kq8x_PP_CAM_PMU2_VDDL_BUCK0"},
    {nullptr, kNone, "Kq8x_PMU2_PP3V3_OXTRA_VDD"},
    {nullptr, kNone, "Kq8x_PMU2_PP2V85_IVEK_RX_AVDD"},
    {Pmu1Pins, 23, "Kq8x_PMU2_PP3V3_RCAM_SVDD"},
    {nullptr, kNone, "Kq8x_PMU2_PP3V3_IVEK_TX_AVDD"},
    {Pmu1Pins, 8, "Kq8x_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {Pmu1Pins, 5, "Kq8x_GPIO_CAM_PMU1_TO_TELE_LDO_EN"},
    {Pmu1Pins, 21, "Kq8x_PMU2_PPVAR_TELE_AVDD2"},
    {Pmu1Pins, 25, "Kq8x_PMU2_PP1V15_TELE_DVDD"},
    {nullptr, kNone, "Kq8x_PMU2_PP1V15_IVEK_DVDD"},
    {nullptr, kNone, "Kq8x_PP1V8_CAM_PMU2_IO_SW"},
    {QuibPins, 0, "Kq8x_PP_CAM_VCM_PVDD_WIDE"},
    {Pmu1Pins, 4, "Kq8x_GPIO_CAM_PMU1_TO_FCAM_LDO_EN"},
    {Pmu1Pins, 5, "Kq8x_GPIO_CAM_PMU1_TO_TELE_LDO_EN"},
};
constexpr uint32_t kSharedKq8x1[] = {28, 46, 38, 56, 49, 24, 57};

constexpr sGPIOMapEntry kRowsWq218[] = {
    {IspPins, 0, "Wq218_ISP_TO_CAM_PMU1_24M"},
    {IspPins, 4, "Wq218_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {IspPins, 6, "Wq218_GPIO_ISP_TO_DISPLAY_FLASH_INT"},
    {IspPins, 7, "Wq218_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {PmuPins, 0, "Wq218_CLK_CAM_PMU1_TO_WIDE"},
    {PmuPins, 1, "Wq218_CLK_CAM_PMU1_TO_SWIDE"},
    {PmuPins, 2, "Wq218_CLK_CAM_PMU1_TO_FCAM"},
    {PmuPins, 3, "Wq218_CLK_CAM_PMU1_TO_IRCAM"},
    {PmuPins, 4, "Wq218_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {PmuPins, 5, "Wq218_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {PmuPins, 6, "Wq218_GPIO_CAM_PMU1_TO_FENN_ENABLE"},
    {PmuPins, 7, "Wq218_GPIO_CAM_PMU1_FROM_FENN_INT"},
    {PmuPins, 8, "Wq218_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {PmuPins, 9, "Wq218_GPIO_CAM_PMU1_TO_TO_WIDE_SHDN"},
    {PmuPins, 10, "Wq218_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {PmuPins, 11, "Wq218_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {PmuPins, 12, "Wq218_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {PmuPins, 13, "Wq218_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {PmuPins, 14, "Wq218_IO_FENN_BI_JUBO_STATUS"},
    {PmuPins, 15, "Wq218_IO_FENN_BI_KELVA_STATUS"},
    {PmuPins, 16, "Wq218_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {PmuPins, 17, "Wq218_PP_CAM_PMU1_VDDL_BUCK0"},
    {PmuPins, 18, "Wq218_PMU1_PP2V85_IRCAM_AVDD"},
    {PmuPins, 19, "Wq218_PMU1_PP3V0_MABREL_AVDD"},
    {PmuPins, 20, "Wq218_PMU1_PP3V3_BRIMSEL_WIDE_SVDD"},
    {PmuPins, 21, "Wq218_PMU1_PP2V85_FCAM_AVDD"},
    {PmuPins, 22, "Wq218_PMU1_PPVAR_SWIDE_AVDD2"},
    {nullptr, kNone, "Wq218_PMU1_PP2V85_SWIDE_AVDD1"},
    {PmuPins, 24, "Wq218_PMU1_PPVAR_WIDE_AVDD2"},
    {PmuPins, 25, "Wq218_PMU1_PP1V15_FCAM_DVDD"},
    {PmuPins, 26, "Wq218_PMU1_PP1V2_IRCAM_DVDD"},
    {PmuPins, 28, "Wq218_PP1V8_VDDIO_CAM"},
    {QuibPins, 0, "Wq218_PP_CAM_VCM_PVDD_WIDE"},
    {IspPins, 3, "Wq218_CLK_ISP_TO_FENN"},
};
constexpr uint32_t kSharedWq218[] = {21, 31, 12, 7};

constexpr sGPIOMapEntry kRowsWq218Dev[] = {
    {IspPins, 0, "Wq218_ISP_TO_CAM_PMU1_24M"},
    {IspPins, 4, "Wq218_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {IspPins, 6, "Wq218_GPIO_ISP_TO_DISPLAY_FLASH_INT"},
    {IspPins, 7, "Wq218_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {PmuPins, 0, "Wq218_CLK_CAM_PMU1_TO_WIDE"},
    {PmuPins, 1, "Wq218_CLK_CAM_PMU1_TO_SWIDE"},
    {PmuPins, 2, "Wq218_CLK_CAM_PMU1_TO_FCAM"},
    {PmuPins, 3, "Wq218_CLK_CAM_PMU1_TO_IRCAM"},
    {PmuPins, 4, "Wq218_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {PmuPins, 5, "Wq218_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {PmuPins, 6, "Wq218_GPIO_CAM_PMU1_TO_FENN_ENABLE"},
    {PmuPins, 7, "Wq218_GPIO_CAM_PMU1_FROM_FENN_INT"},
    {PmuPins, 8, "Wq218_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {PmuPins, 9, "Wq218_GPIO_CAM_PMU1_TO_TO_WIDE_SHDN"},
    {PmuPins, 10, "Wq218_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {PmuPins, 11, "Wq218_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {PmuPins, 12, "Wq218_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {PmuPins, 13, "Wq218_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {PmuPins, 14, "Wq218_IO_FENN_BI_JUBO_STATUS"},
    {PmuPins, 15, "Wq218_IO_FENN_BI_KELVA_STATUS"},
    {PmuPins, 16, "Wq218_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {PmuPins, 17, "Wq218_PP_CAM_PMU1_VDDL_BUCK0"},
    {PmuPins, 18, "Wq218_PMU1_PP2V85_IRCAM_AVDD"},
    {PmuPins, 19, "Wq218_PMU1_PP3V0_MABREL_AVDD"},
    {PmuPins, 20, "Wq218_PMU1_PP3V3_BRIMSEL_WIDE_SVDD"},
    {PmuPins, 21, "Wq218_PMU1_PP2V85_FCAM_AVDD"},
    {PmuPins, 22, "Wq218_PMU1_PPVAR_SWIDE_AVDD2"},
    {PmuPins, 23, "Wq218_PMU1_PP2V85_SWIDE_AVDD1"},
    {PmuPins, 24, "Wq218_PMU1_PPVAR_WIDE_AVDD2"},
    {PmuPins, 25, "Wq218_PMU1_PP1V15_FCAM_DVDD"},
    {PmuPins, 26, "Wq218_PMU1_PP1V2_IRCAM_DVDD"},
    {PmuPins, 28, "Wq218_PP1V8_VDDIO_CAM"},
    {QuibPins, 0, "Wq218_PP_CAM_VCM_PVDD_WIDE"},
    {IspPins, 3, "Wq218_CLK_ISP_TO_FENN"},
};
constexpr uint32_t kSharedWq218Dev[] = {21, 31, 12, 7};

constexpr sGPIOMapEntry kRowsKq57[] = {
    {IspPins, 0, "Kq57_CLK_ISP_TO_WIDE"},
    {IspPins, 1, "Kq57_CLK_ISP_TO_FCAM"},
    {IspPins, 4, "Kq57_GPIO_ISP_TO_WIDE_SHDN"},
    {IspPins, 5, "Kq57_GPIO_ISP_TO_FCAM_SHDN"},
    {IspPins, 6, "Kq57_GPIO_ISP_TO_DISPLAY_FLASH_INT"},
    {IspPins, 7, "Kq57_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {IspPins, 16, "Kq57_GPIO_ISP_TO_WIDE_ADC_LDO_SEL"},
    {IspPins, 17, "Kq57_GPIO_ISP_TO_STROBE_DRIVER_HWEN"},
    {QuibPins, 0, "Kq57_PP_CAM_VCM_PVDD_WIDE"},
};
// Kq57: no shared rows.

constexpr sGPIOMapEntry kRowsVq918[] = {
    {IspPins, 4, "Vq918_GPIO_ISP_TO_CAM_PMU_RESET"},
    {nullptr, kNone, "Vq918_NC"},
};
// Vq918: no shared rows.

constexpr sGPIOMapEntry kRowsYq759[] = {
    {IspPins, 0, "Yq759_ISP_TO_CAM_PMU1_24M"},
    {IspPins, 1, "Yq759_ISP_TO_FCAM_12M"},
    {IspPins, 2, "Yq759_CLK_ISP_TO_SHARE_12M"},
    {IspPins, 3, "Yq759_CLK_ISP_TO_FENN_12M"},
    {IspPins, 5, "Yq759_GPIO_ISP_TO_ECAM_SHDN"},
    {IspPins, 6, "Yq759_GPIO_ISP_TO_DISPLAY_FLASH_INT"},
    {IspPins, 7, "Yq759_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {IspPins, 12, "Yq759_GPIO_ISP_TO_FCAM_SHDN"},
    {IspPins, 13, "Yq759_GPIO_ISP_TO_PMU_RESET"},
    {PmuYq759Pins, 0, "Yq759_CLK_PMU_TO_VCAM_R_24M"},
    {PmuYq759Pins, 1, "Yq759_CLK_PMU_TO_VCAM_L_24M"},
    {PmuYq759Pins, 4, "Yq759_GPIO_PMU_TO_IVEK_SHDN"},
    {PmuYq759Pins, 8, "Yq759_GPIO_CAM_PMU_TO_VCAMR_LDO_EN"},
    {PmuYq759Pins, 9, "Yq759_GPIO_CAM_PMU_TO_VCAM_L_SHDN"},
    {PmuYq759Pins, 10, "Yq759_GPIO_CAM_PMU_TO_VCAM_R_SHDN"},
    {PmuYq759Pins, 11, "Yq759_GPIO_CAM_PMU_TO_VCAML_LDO_EN"},
    {PmuYq759Pins, 12, "Yq759_GPIO_PMU_TO_IVEK_PMU_EN"},
    {PmuYq759Pins, 14, "Yq759_GPIO_IVEK_TO_PMU_INT"},
    {PmuYq759Pins, 15, "Yq759_GPIO_PMU_TO_IVEK_LDO_EN"},
    {PmuYq759Pins, 17, "Yq759_PP_CAM_PMU1_VDDL_BUCK0"},
    {PmuYq759Pins, 18, "Yq759_PMU_PP3V3_HARRO_LDO1"},
    {PmuYq759Pins, 19, "Yq759_PMU_PP3V0_IVEK_RX_AVDDH"},
    {PmuYq759Pins, 20, "Yq759_PMU_PP3V0_MABREL"},
    {PmuYq759Pins, 21, "Yq759_PMU_PP3V3_IVEK_TX_AVDDH"},
    {PmuYq759Pins, 22, "Yq759_PMU_PP2V85_ECAM_AVDD"},
    {PmuYq759Pins, 23, "Yq759_PMU_PP2V85_VCAML_AVDDH1"},
    {PmuYq759Pins, 24, "Yq759_PMU_PP2V85_VCAMR_AVDDH1"},
    {PmuYq759Pins, 25, "Yq759_PMU_PP1V215_VCAML_VDDL"},
    {PmuYq759Pins, 26, "Yq759_PMU_PP1V215_VCAMR_VDDL"},
    {PmuYq759Pins, 27, "Yq759_PMU_HARRO_LDO10_SPARE"},
    {PmuYq759Pins, 28, "Yq759_PP1V8_CAM_PMU1_IO_SW"},
};
constexpr uint32_t kSharedYq759[] = {19, 4, 2, 24};

constexpr sGPIOMapEntry kRowsYq746[] = {
    {IspPins, 0, "Yq746_CLK_ISP_TO_WIDE_12M"},
    {IspPins, 1, "Yq746_CLK_ISP_TO_FCAM_12M"},
    {IspPins, 4, "Yq746_GPIO_ISP_TO_WIDE_SHUTDOWN"},
    {IspPins, 5, "Yq746_GPIO_ISP_TO_FCAM_SHUTDOWN"},
    {IspPins, 6, "Yq746_GPIO_ISP_TO_BL_ADJ"},
    {IspPins, 7, "Yq746_GPIO_ISP_RCAM_TO_STROBE_ZENDEL_FLASH_TRIG"},
    {IspPins, 8, "Yq746_GPIO_ISP_TO_RCAM_LOADSW_EN"},
    {IspPins, 9, "Yq746_GPIO_ISP_TO_FCAM_LDO_EN"},
    {IspPins, 17, "Yq746_GPIO_ISP_TO_STROBE_DRIVER_HWEN"},
};
// Yq746: no shared rows.

constexpr sGPIOMapEntry kRowsVq57x[] = {
    {IspPins, 0, "Vq57x_CLK_ISP_TO_CAM_PMU_12M"},
    {IspPins, 1, "Vq57x_CLK_ISP_TO_NASKER_24M"},
    {IspPins, 4, "Vq57x_GPIO_ISP_TO_CAM_PMU_RESET"},
    {IspPins, 5, "Vq57x_GPIO_SOC_TO_NASKER_CRESET"},
    {IspPins, 6, "Vq57x_GPIO_NASKER_TO_SOC_CONFIG_DONE"},
    {IspPins, 7, "Vq57x_GPIO_SOC_TO_NASKER_SHTDWN"},
    {PmuVq57xPins, 0, "Vq57x_CLK_CAM_PMU1_TO_RCAM_12M"},
    {PmuVq57xPins, 1, "Vq57x_CLK_CAM_PMU1_TO_FCAM_12M"},
    {PmuVq57xPins, 4, "Vq57x_GPIO_CAM_PMU1_CAM_REAR_SHUTDOWN"},
    {PmuVq57xPins, 5, "Vq57x_GPIO_CAM_PMU1_CAM_FRONT_SHUTDOWN"},
    {PmuVq57xPins, 12, "Vq57x_BOARD_TEMP6_P"},
    {PmuVq57xPins, 13, "Vq57x_BOARD_TEMP7_P"},
    {PmuVq57xPins, 14, "Vq57x_BOARD_TEMP8_P"},
    {PmuVq57xPins, 15, "Vq57x_GPIO_CAM_PMU1_GPIO12"},
    {PmuVq57xPins, 16, "Vq57x_IO_TOUCH_TO_MANY_SCAN_ACTIVE"},
    {PmuVq57xPins, 17, "Vq57x_PP_CAM_PMU_VDDL_BUCK0"},
    {PmuVq57xPins, 21, "Vq57x_PP2V9_REAR_CAM"},
    {PmuVq57xPins, 22, "Vq57x_PP2V6_REAR_CAM"},
    {PmuVq57xPins, 24, "Vq57x_PP2V85_FRONT_CAM"},
    {PmuVq57xPins, 25, "Vq57x_PP1V215_FRONT_CAM"},
    {PmuVq57xPins, 26, "Vq57x_PP1V25_REAR_CAM"},
    {PmuVq57xPins, 28, "Vq57x_PP1V8_CAM_PMU_IO_SW"},
};
constexpr uint32_t kSharedVq57x[] = {21};

template <size_t N, size_t S>
constexpr sGpioRowTable Rows(const sGPIOMapEntry (&rows)[N], const uint32_t (&shared)[S]) {
  return {rows, N, shared, S};
}

template <size_t N>
constexpr sGpioRowTable Rows(const sGPIOMapEntry (&rows)[N]) {
  return {rows, N, nullptr, 0};
}

/// In the order of eGpioRowTable.
constexpr sGpioRowTable kTables[] = {
    Rows(kRowsKq8x2, kSharedKq8x2),
    Rows(kRowsKq8x1, kSharedKq8x1),
    Rows(kRowsWq218, kSharedWq218),
    Rows(kRowsWq218Dev, kSharedWq218Dev),
    Rows(kRowsKq57),
    Rows(kRowsVq918),
    Rows(kRowsYq759, kSharedYq759),
    Rows(kRowsYq746),
    Rows(kRowsVq57x, kSharedVq57x),
};
static_assert(std::size(kTables) == static_cast<size_t>(eGpioRowTable::kVq57x) + 1);

}  // namespace

sGpioRowTable GpioRowTableGet(eGpioRowTable table) { return kTables[static_cast<size_t>(table)]; }

}  // namespace irisk
