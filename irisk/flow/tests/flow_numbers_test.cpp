/*
 * Holds the pin, pool and filter numbers against the array sizes and id ranges they index. Nothing
 * here runs a filter: the tests compare constants and tables, so they catch a number added without
 * growing its array. Pool ids combine a channel and a kind, and the checks keep the channels'
 * ranges apart.
 */
#include "irisk/records/flow_numbers.h"

#include <gtest/gtest.h>

namespace irisk {
namespace {

// Every index that a filter's pins and pools use must lie inside the array that channel set-up
// allocates for that filter, or a bind reads past it.
TEST(FlowNumbers, EveryNamedPinAndPoolFitsItsFiltersArray) {
  struct Case {
    eImageFlowFilter filter;
    unsigned highestPipe;  // the highest output index named for the filter
    int highestPool;       // -1 when none is named
  };
  // The highest indices are written by hand, so a pin or pool numbered above its row's entry needs
  // that row changed too, or the test goes on checking the old one.
  const Case cases[] = {
      {FILTER_IC, CIC_OUTPUT_SINK, CIC_POOL_SENSOR_RAW_SIFR},
      {FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_SPD, CTIMEMACHINE_POOL_HUEMAP},
      {FILTER_PDAF, CPDAF_OUTPUT_AFEPROC, 0},
      {FILTER_PDEPROC, CPDEPROC_OUTPUT_PCE_ALGO, CPDEPROC_POOL_GMS_INTERNAL},
      {FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_PDEPROC, -1},
      {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_KEY, CALGOCONTROL_POOL_MESH_GRID},
      {FILTER_KEY, CKEYPOINT_OUTPUT, CKEYPOINT_POOL_0},
      {FILTER_ISPENGINE, ISPENGINE_OUTPUT_SFLOW_ACK, -1},
      {FILTER_BLURM, BLURM_OUTPUT_PIN_CAF, -1},
      {FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_BLURM, FLOW_POOL_CLR_BE_TILE},
      {FILTER_STILLFLOW, VFLOWWEXA_OUTPUT_BLURM, FLOW_POOL_CLR_BE_TILE},
      {FILTER_USERAGENT, CISPENGINEAGENT_OUTPUT_FRAME, -1},
      {FILTER_VIO, VIO_OUTPUT_PIN_0, VIO_POOL_RAW},
      {FILTER_BEFDPROC, CBEFDPROCESSORWEXA_OUTPUT_0, CBEFDPROCESSORWEXA_POOL_OUTPUT},
      {FILTER_FESTAT, CFESTAT_OUTPUT_FOD, CFESTAT_POOL_STATS},
      {FILTER_AFEPROC, CAFEPROC_OUTPUT_PDAF, CAFEPROC_POOL_FPC_DATA},
      {FILTER_FOD, FOD_OUTPUT_RESULT, -1},
      {FILTER_VISRESIZE, CVISIONRESIZEWEXA_OUTPUT_VHDR, CVISIONRESIZE_POOL_VHDR_REG_RAW},
      {FILTER_NCC, CNCCPROC_OUTPUT_PIN_0, -1},
      {FILTER_FDDCN, CFDDCNPROC_OUTPUT_FRAME_D, -1},
      {FILTER_ADDCN, CDCNPROC_OUTPUT_1, -1},
      {FILTER_QELTDCN, CQELTDCNPROC_OUTPUT_FRAME, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const sFilterArrays arrays = kFilterArrays[c.filter];
    // Indices count from zero, so the highest must stay strictly below the count; an equal one is
    // already past the end.
    EXPECT_LT(c.highestPipe, arrays.pipes);
    // The count is made an int so that the comparison is signed: -1 then passes even for a filter
    // with no pools, where an unsigned comparison would make it a huge number.
    EXPECT_LT(c.highestPool, int{arrays.pools});
  }
  EXPECT_EQ(kFilterArrays[FILTER_IC].pools, kCICPools);
  EXPECT_EQ(kFilterArrays[FILTER_VIDEOFLOW].pools, kFlowPools);
}

TEST(FlowNumbers, ReservedFilterIndicesGetNoArrays) {
  for (unsigned index : {14u, 17u, 28u}) {
    EXPECT_EQ(kFilterArrays[index].pipes, 0);
    EXPECT_EQ(kFilterArrays[index].pools, 0);
  }
  // BLURM has the last index, so a filter added after it must raise the count with it.
  EXPECT_EQ(FILTER_BLURM + 1u, kFilterCount);
}

TEST(FlowNumbers, PoolIdsGiveEachChannelItsOwnRange) {
  EXPECT_EQ(PoolId(0, kPoolPreview), 1u);
  EXPECT_EQ(PoolId(2, kPoolSensorRawSIFR), 2 * 32u + 29);
  EXPECT_EQ(PoolId(5, kPoolSensorRawSIFR), 189u);  // the highest: below the manager's 192
  EXPECT_EQ(kPoolSensorRawSIFR + 1u, kPoolKinds);
  // A kind beyond the stride of 32 would run into the next channel's ids: channel 2 ends at 93,
  // and channel 3 counts from 96.
  EXPECT_LE(kPoolKinds, kPoolIdStride);
}

TEST(FlowNumbers, AlgorithmControlTakesStatisticsOnGroupZeroAndTheRestOnGroupOne) {
  EXPECT_EQ(kAlgoControlInputGroup[CALGOCONTROL_INPUT_STAT], 0);
  EXPECT_EQ(kAlgoControlInputGroup[CALGOCONTROL_INPUT_STAT_STILL], 0);
  EXPECT_EQ(kAlgoControlInputGroup[CALGOCONTROL_INPUT_FRAME], 1);
  EXPECT_EQ(kAlgoControlInputGroup[CALGOCONTROL_INPUT_RELEASE], 1);
  EXPECT_LT(CSYNCSINK_INPUT_IC, kSyncSinkInputsPerChannel);
}

}  // namespace
}  // namespace irisk
