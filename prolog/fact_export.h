#pragma once
// Fact export: turns the input document into the facts the rule base reasons
// about: camera/3 per source, begin/1, end/1 and step/1 for the time grid (in
// milliseconds), and one event_<type>(Time, [(Name, Value), ...]) per event.
//
// Every fact is built as a term through the foreign interface, never parsed
// from text, so no text of a document can become code in the engine: each
// token reaches the engine as exactly one atom or one number. A token is a
// number when the engine reads its whole converted text as one number (3,5
// gives 3.5, -4 gives -4); any other token is the atom of its converted text,
// without the quotes PrologToken adds (2nd, o'brien, x%y, head.move stay
// atoms). Only a text of at most 4096 characters, shaped like a number, is
// ever given to the engine's reader; longer texts are atoms. The predicate name is "event_"
// followed by the type's token.

#include <cstdint>
#include <string>
#include <vector>

#include "impexp/impexp.h"

class TPrologBridge;

/// Turns a document text into one Prolog token (the textual form): an empty
/// text gives '', "," becomes ".", "." becomes "_" when is_type_name is set,
/// blanks, parentheses and square brackets become "_", letters go to lower
/// case, and a text holding "/" or "\" is enclosed in single quotes (nothing
/// is escaped).
std::string PrologToken(const std::string& text, bool is_type_name);

/// The time grid the host lays down, in milliseconds.
struct TTimeGrid {
  uint32_t End = 0;   // latest end of any source, capped by the length limit
  uint32_t Step = 1;  // shortest frame period of any source, at least 1
};

/// The grid of a document's sources; length_limit 0 means no cap (compared
/// as unsigned, so a negative limit caps nothing). Throws TError "Frame rate
/// of a source is 0!" for a source whose Rate is 0.
TTimeGrid ComputeTimeGrid(const std::vector<TImpExp::TSource>& sources, int32_t length_limit);

/// Nearest integer, halves away from zero, as a 32-bit value (wrapping).
int32_t RoundHalfAway(double x);

/// Asserts, inside one engine frame and in this order: camera/3 per source,
/// begin(0), end(End), step(Step), then the events grouped by type index,
/// each type's events in time order. Stops at the first fact the engine
/// refuses (PlException); facts asserted before stay. Throws TError as
/// ComputeTimeGrid does, before anything is asserted.
void ExportFacts(TPrologBridge& bridge, const TImpExp& document, int32_t length_limit);
