// The numbers by which the front end's drivers name interrupt sources, data sources and
// destinations, banks and pixel formats. The generation-12 drivers give each number its register
// bits; only the values that the bases themselves test are named here.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

/// An interrupt source of the ISP's own, as the top-level configuration driver dispatches it.
enum eHemrikInterruptSource : uint32_t {};
/// The size of the handler table; the generation-12 hardware has sources 0 to 76.
inline constexpr uint32_t kInterruptSourceCount = 99;

/// A data source: 0 to 35.
enum eDataSource : uint32_t {};
inline constexpr uint32_t kDataSourceCount = 36;

/// A data destination: 0 none, 4 and 8 fixed pairs of bits, 535-559 the destination field and
/// 560-575 the extended one. 0xFFFF and -1 both mean none to the callers.
enum eDataDestination : uint32_t {
  kDataDestinationNone = 0,
};

using eRegisterBank = eRegisterBankSelection;

enum eInSel : uint32_t {};
enum eHemrikBEIFChromaAlignment : uint32_t {};
enum eHemrikBEIFPixFormat : uint32_t {};
enum eHemrikBEIFConfigInSel : uint32_t {};

/// The raw formats of the sensor interface and the CSI-2 receiver: 0-3 are RAW8 to RAW14.
enum eFEPixelFormat : uint32_t {
  kFEPixelFormatRaw8 = 0,
  kFEPixelFormatRaw10 = 1,
  kFEPixelFormatRaw12 = 2,
  kFEPixelFormatRaw14 = 3,
};
enum eFEPixelPackType : uint32_t {};
enum eDMACompandExpandType : uint32_t {};
enum eFEFirstPixelType : uint32_t {};
enum eImageSensorInterface : uint32_t {};
enum eSBDataDestination : uint32_t {};
enum eColorChannel : uint32_t {};

/// What the DMA blocks write; values above 40 are a programming error.
enum eDMAPixelFormat : uint32_t {
  kDMAPixelFormatRaw8 = 0,
  kDMAPixelFormatRaw10 = 1,
  kDMAPixelFormatRaw12 = 2,
  kDMAPixelFormatRaw14 = 3,
  kDMAPixelFormatRaw16 = 4,
  kDMAPixelFormatArgb565 = 8,
  kDMAPixelFormatArgb8888 = 9,
  kDMAPixelFormatArgb16 = 10,
  kDMAPixelFormatYcc4228OnePlane = 16,
  kDMAPixelFormatYcc42210OnePlane = 17,
  kDMAPixelFormatYcc4228TwoPlanes = 18,
  kDMAPixelFormatYcc42210TwoPlanes = 19,
  kDMAPixelFormatYcc4208TwoPlanes = 20,
  kDMAPixelFormatYcc42010TwoPlanes = 21,
  kDMAPixelFormatStatsRgb = 32,
  kDMAPixelFormatStatsSrgbLinear = 33,
  kDMAPixelFormatStatsSrgb = 34,
  kDMAPixelFormatStatsYcc = 35,
  kDMAPixelFormatStatsCamYcc = 36,
  kDMAPixelFormatStatsAfBayerYf0 = 37,
  kDMAPixelFormatStatsAfBayerYf1 = 38,
  kDMAPixelFormatStatsAfCamYf0 = 39,
  kDMAPixelFormatStatsAfCamYf1 = 40,
  kDMAPixelFormatLast = 40,
};

}  // namespace irisk
