// The field end-stop calibration's edge search. The calibration sweeps the focus drive in steps
// and records the lens position at each; while the lens moves the positions rise at the sweep's
// rate, and once it rests on the end stop they stop rising. A six-tap slope filter turns the sweep
// into its local slope, and the search gives the first sample where the slope has fallen to a
// quarter of its swing.
#pragma once

namespace irisk {

/// Filters `count` values into `values` (overwritten with the slope, divided by `scale`) and
/// returns the edge: the first index j from 10 at which the slope crosses the threshold, plus 10;
/// 10 when there is none or fewer than 14 values. `pause`, when given, runs after each filtered
/// value, so that a long sweep leaves the task's other work a turn. Not for interrupt handlers.
int LensEdgeSearch(float* values, int count, float scale, void (*pause)());

}  // namespace irisk
