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
// The engine leaves some atoms of symbol characters bare that do not read
// back as themselves ("/*" before a character outside ASCII, as in '/*∀',
// opens a comment that swallows the facts after it): while the text is
// written, the portray hook writes every bare atom that does not read back
// in an argument's place in quotes of its own.
constexpr const char* kFactsTextClauses[] = {
    "avfacts_text(Text) :-"
    " findall(N, (current_predicate(user:N/2), sub_atom(N, 0, _, _, event_)), Ns0),"
    " sort(Ns0, Ns),"
    " findall(N/2, member(N, Ns), Events),"
    " append([camera/3, begin/1, end/1, step/1], Events, Predicates),"
    " setup_call_cleanup(nb_setval(avfacts_quoting, true),"
    "  with_output_to(string(Text),"
    "   ( format(':- encoding(utf8).~n'),"
    "     forall(member(N/A, Predicates),"
    "      ( functor(H, N, A),"
    "        write_term((:- dynamic(N/A)), [quoted(true), ignore_ops(true), fullstop(true), "
    "nl(true)]),"
    "        forall(clause(user:H, true),"
    "               write_term(H, [quoted(true), ignore_ops(true), portray(true), "
    "fullstop(true), nl(true)])) )))),"
    "  nb_setval(avfacts_quoting, false))",
    R"(portray(A) :- atom(A), nb_current(avfacts_quoting, true),
       atom_codes(A, Cs), \+ ( Cs \== [], forall(member(C, Cs), code_type(C, csym)) ),
       format(string(S), '~q', [A]), \+ sub_string(S, 0, 1, _, "'"),
       \+ avfacts_reads_back(A, S), avfacts_write_quoted(Cs))",
    R"(avfacts_reads_back(A, S) :-
       format(string(T), 'f(~s,~s)', [S, S]),
       catch(term_string(R, T), _, fail), R == f(A, A))",
    R"(avfacts_write_quoted(Cs) :-
       put_char(''''), forall(member(C, Cs), avfacts_put_quoted(C)), put_char(''''))",
    R"(avfacts_put_quoted(C) :-
       (   C =:= 0'\\ -> write('\\\\')
       ;   C =:= 0'\' -> write('\\''')
       ;   ( C < 32 ; C =:= 127 ) -> format('\\x~16r\\', [C])
       ;   put_code(C)
       ))",
};

}  // namespace

std::string FactsText(TPrologBridge& bridge) {
  for (const char* clause : kFactsTextClauses) bridge.AssertText(clause);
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
