/*
 * Pairs each case number with the function that runs it and hands the table to RunCase, once the
 * test port is mapped. The cases themselves use that port for their argument and their reports.
 * The platform configuration names the endpoints of the image.
 */
#include "tests/images/ulmex_drivers/cases/cases.h"
#include "tests/images/ulmex_support/run_case.h"
#include "ulmex/corvo/platform.h"

using namespace ulmex_drivers;

namespace {

constexpr ULX_mbi_endpoint_config kEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 8},
    {ULX_EP_CRASHLOG, "crashlog", 8},
    {ULX_EP_ZORVIK, "zorvik", 8},
    {ULX_EP_BRUVO, "bruvo", 8},
};

// A case added to the enumeration needs a row here too.
constexpr ulmex_support::CaseRow kCases[] = {
    {kSequencerRing, CheckSequencerRing},
    {kSequencerRecovery, CheckSequencerRecovery},
    {kSmbus, CheckSmbus},
    {kSpmi, CheckSpmi},
    {kPmuAdc, CheckPmuAdc},
    {kShim, CheckShim},
    {kGpio, CheckGpio},
    {kForcedWake, CheckForcedWake},
    {kWakeWatchdog, OverstayWake},
    {kRandomBytes, ReportRandomBytes},
    {kLoader, LoadSecondary},
    {kStructuredLog, EmitStructuredLog},
    {kGpioRecords, CheckGpioRecords},
    {kWakeDutyCycle, HogWake},
    {kHoldDuringNap, TakeHoldDuringNap},
    {kSequencerError, CheckSequencerError},
    {kStructuredLogFull, FillStructuredLog},
};

}  // namespace

constinit const ULX_platform_config ULX_platform_configuration = {.endpoints = kEndpoints};

int main() {
  ulmex_support::MapTestPort();
  ulmex_support::RunCase(kCases);
}
