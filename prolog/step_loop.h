#pragma once
// The step loop: calls the rule base's init, reads back the time grid
// (begin/1, end/1, step/1), asks setup_events/1 once and main_step/2 once per
// grid point, and turns every answer list into an event of the output
// document: "Setup" at time 0 for the set-up answer, "Output" at T for each
// step answer. A goal that fails is an answer (no event), not an error.

#include "impexp/impexp.h"

class TPrologBridge;

/// Fills output (which takes ownership of the events it gets). Raises the
/// engine's exceptions (PlException and its kinds) as they come, EConvertError
/// for a begin, end or step answer that is no 32-bit integer, and TError
/// "Time step is not positive!" for a step of 0 or less. The grid ends at
/// the last point below end; a next point beyond the 32-bit range ends it
/// too instead of wrapping around to negative times.
void RunStepLoop(TPrologBridge& bridge, TImpExp& output);
