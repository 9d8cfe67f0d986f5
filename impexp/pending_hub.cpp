// Stands in for the Hub form of a document until the Hub mapping is built, so
// that a Hub path ends the run with an error instead of a silent success.
#include "events/error.h"
#include "impexp/impexp.h"

void TImpExp::LoadFromHub(bool, bool, int32_t) { throw TError("The Hub is not available!"); }

void TImpExp::SaveToHub() { throw TError("The Hub is not available!"); }
