/*
 * Runs an ADC with one fixed block of results: programming only rounds the period, and each
 * collection reads the whole block and copies out the reported words.
 */
#include "enrik/pmu/pmu_adc.h"

namespace enrik {

using namespace pmu::pbatt;

void PbattAdc::Program(unsigned list) { RoundPeriod(list, kPeriods); }

// Both lists have the one control register.
void PbattAdc::Start(unsigned) { pmu_adc_write_reg(kControl, kRun); }
void PbattAdc::Stop(unsigned) { pmu_adc_write_reg(kControl, kHalt); }

void PbattAdc::Collect(unsigned, AdcResults& results) {
  pmu_adc_read_reg(kResults, block_, sizeof block_);
  for (uint32_t* sum = results.sums; const uint8_t word : kReportedWords) {
    *sum++ = block_[word];
  }
  // The words count as a single sample, so dividing by the count changes nothing.
  results.samples = 1;
}

}  // namespace enrik
