#include "tools/facts/fact_file.h"

#include <ostream>

#include "driver/run.h"
#include "events/error.h"
#include "impexp/impexp.h"
#include "prolog/fact_export.h"
#include "prolog/prolog_bridge.h"

namespace {

// Fixed program text; the document's texts reach it only as terms.
// write_term with quoted and ignore_ops is write_canonical for ground terms:
// the clause reads back as the same term whatever operators its atoms name.
constexpr const char* kFactsTextClause =
    "avfacts_text(Text) :-"
    " findall(N, (current_predicate(user:N/2), sub_atom(N, 0, _, _, event_)), Ns0),"
    " sort(Ns0, Ns),"
    " findall(N/2, member(N, Ns), Events),"
    " append([camera/3, begin/1, end/1, step/1], Events, Predicates),"
    " with_output_to(string(Text),"
    "  ( format(':- encoding(utf8).~n'),"
    "    forall(member(N/A, Predicates),"
    "     ( functor(H, N, A),"
    "       write_term((:- dynamic(N/A)), [quoted(true), ignore_ops(true), fullstop(true), "
    "nl(true)]),"
    "       forall(clause(user:H, true),"
    "              write_term(H, [quoted(true), ignore_ops(true), fullstop(true), nl(true)])) ))))";

}  // namespace

std::string FactsText(TPrologBridge& bridge) {
  bridge.AssertText(kFactsTextClause);
  TPrologBridge::TFrame frame;
  term_t text = bridge.NewTermRefs(1);
  if (!bridge.QueryFirst("avfacts_text", text, 1))
    throw PlException("the facts could not be written", "avfacts_text/1 failed");
  return bridge.TermText(text);
}

int RunFacts(const TFactsOptions& options, std::ostream& out, std::ostream& err) {
  try {
    TPrologBridge bridge;
    bridge.Start();
    TImpExp document;
    document.Load(options.InputPath, /*skipSources=*/false, /*addSourceOffset=*/false,
                  /*forcedCamera=*/-1);
    if (options.EventsPath) document.Save(*options.EventsPath);
    if (options.WriteFacts) {
      ExportFacts(bridge, document, /*length_limit=*/0);
      const std::string text = FactsText(bridge);
      out << text;
      out.flush();
      if (!out) throw TError("Could not write the facts!");
    }
    bridge.ShutDown();
  } catch (...) {
    return ReportFailure(err);
  }
  return kExitSuccess;
}
