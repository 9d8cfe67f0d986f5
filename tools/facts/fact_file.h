#pragma once
// The facts file: the facts the program's fact export asserts for a document,
// written back by the engine as quoted terms, so that another engine that
// consults the text holds exactly the facts a run reasons about. Tools that
// judge a run (the quality report's evaluation) read the document this way
// instead of reading it a second time themselves.
//
// The text starts with an encoding directive, then, per predicate, a dynamic
// declaration and its clauses in the order the export asserted them:
// camera/3, begin/1, end/1, step/1, then the event_<type>/2 predicates by
// name. Every atom is written quoted where it needs quotes, so no document
// text can become code or change a term when the text is read back.

#include <iosfwd>
#include <optional>
#include <string>

class TImpExp;
class TPrologBridge;

/// The facts text of the facts the bridge holds now (after ExportFacts into an
/// engine that holds no other camera/3, begin/1, end/1, step/1 or event_*/2
/// clauses). UTF-8. Throws PlException when the engine cannot write a term.
std::string FactsText(TPrologBridge& bridge);

/// What one avfacts run does.
struct TFactsOptions {
  std::string InputPath;                  // read with TImpExp::Load
  bool WriteFacts = false;                // the facts text to standard output
  std::optional<std::string> EventsPath;  // the document saved with TImpExp::Save
};

/// Reads the document, saves it as events when asked, then writes the facts
/// text when asked. The facts text is complete before its first byte is
/// written, so a failed run writes none of it. A failure writes the
/// program's one error line to err and returns a non-zero status.
int RunFacts(const TFactsOptions& options, std::ostream& out, std::ostream& err);
