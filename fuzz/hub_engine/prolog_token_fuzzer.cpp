// PrologToken and fact export into a live engine, on any texts: the input's
// lines are an event type name, then parameter names and values in turn.
// Checks beyond "no crash":
// - the engine then holds nothing but the documented fact shapes:
//   camera/3, begin/1, end/1, step/1 and event_<type>(Time, Pairs) with Pairs
//   a proper list of (Name, Value), each an atom or a number;
//   no other predicate came to be, so no text ran as code;
// - for texts in ASCII, the event predicate is event_ followed by the type's
//   token and every name and value that is an atom is the text of its
//   token, without the quotes PrologToken adds; one that is a number has a
//   token of at most 4096 characters.
#include <SWI-Prolog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "impexp/impexp.h"
#include "prolog/fact_export.h"
#include "prolog/prolog_bridge.h"
#include "prolog/test_bridge.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

// The checks in the engine's own terms; each throws when its shape is wrong.
const char* const kChecks[] = {
    "fuzz_pair((N, V)) :- ( atom(N) ; number(N) ), ( atom(V) ; number(V) ), !",
    "fuzz_pair(P) :- throw(fuzz_bad_pair(P))",
    "fuzz_fact(event, H) :- arg(1, H, T), integer(T), arg(2, H, L), is_list(L), !, "
    "maplist(fuzz_pair, L)",
    "fuzz_fact(event, H) :- throw(fuzz_bad_fact(H))",
    "fuzz_export(camera/3)",
    "fuzz_export(begin/1)",
    "fuzz_export(end/1)",
    "fuzz_export(step/1)",
    "fuzz_defined(N/A) :- current_predicate(user:N/A), \\+ sub_atom(N, 0, _, _, fuzz_), "
    "functor(H, N, A), \\+ predicate_property(user:H, imported_from(_)), "
    "predicate_property(user:H, number_of_clauses(C)), C > 0",
    // Every user predicate with clauses was there before, or is an exported fact.
    "fuzz_check :- forall(( fuzz_defined(N/A), \\+ fuzz_before(N/A), \\+ fuzz_export(N/A) ), "
    "( sub_atom(N, 0, _, _, event_), A =:= 2 -> functor(H, N, A), "
    "forall(user:H, fuzz_fact(event, H)) ; throw(fuzz_unknown_predicate(N/A)) ))",
    "fuzz_clean :- forall(( current_predicate(user:N/A), \\+ fuzz_before(N/A), "
    "( fuzz_export(N/A) ; sub_atom(N, 0, _, _, event_), A =:= 2 ) ), abolish(user:N/A))",
};

// The engine, started once and shut down at exit (test_bridge.h), so that
// it gives its memory back before the leak check.
TPrologBridge& Bridge() {
  static TPrologBridge* bridge = [] {
    TPrologBridge* b = &TestBridge();
    for (const char* c : kChecks) b->AssertText(c);
    b->CallText("forall(fuzz_defined(P), assertz(fuzz_before(P)))");
    b->AssertText("fuzz_before(none/0)");
    return b;
  }();
  return *bridge;
}

bool Ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

// The token of text without the quotes PrologToken puts around a text that
// holds a slash or a backslash (quotes of the text itself stay); the empty
// text is the empty atom ''.
std::string Unquoted(const std::string& text, bool is_type_name) {
  if (text.empty()) return std::string();
  const std::string token = PrologToken(text, is_type_name);
  if (text.find_first_of("/\\") == std::string::npos) return token;
  Check(token.size() >= 2 && token.front() == '\'' && token.back() == '\'', "a path not quoted");
  return token.substr(1, token.size() - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= input.size() && lines.size() < 9) {
    size_t nl = input.find('\n', at);
    if (nl == std::string::npos) nl = input.size();
    lines.push_back(input.substr(at, nl - at));
    at = nl + 1;
  }
  TImpExp doc;
  TImpExp::TSource source;
  source.Camera = 1;
  source.Rate = 25;
  source.Length = 2;
  source.FileName = lines[0];
  doc.Sources.push_back(source);
  const int type = doc.FindOrAddEventType(lines[0]);
  auto* event = new ee::TEvent;
  event->Type = type;
  event->Time = 40;
  for (size_t i = 1; i + 1 < lines.size(); i += 2)
    event->Parameters.push_back({lines[i], lines[i + 1]});
  doc.InsertEvent(event);

  TPrologBridge& bridge = Bridge();
  try {
    ExportFacts(bridge, doc, 0);
    bridge.CallText("fuzz_check");
  } catch (const PlException& e) {
    fprintf(stderr, "engine: %s\n", e.what());
    Check(false, "the engine holds something of another shape");
  }

  bool ascii = Ascii(lines[0]);
  for (const auto& p : doc.Events[0]->Parameters) ascii = ascii && Ascii(p.Name) && Ascii(p.Value);
  if (ascii) try {
      TPrologBridge::TFrame frame;
      const std::string predicate = "event_" + Unquoted(doc.EventTypes[type].Name, true);
      term_t args = bridge.NewTermRefs(2);
      Check(bridge.QueryFirst(predicate, args, 2), "no event fact under the type's token");
      const std::vector<term_t> pairs = bridge.ListItems(args + 1);
      Check(pairs.size() == doc.Events[0]->Parameters.size(), "parameters lost or invented");
      for (size_t i = 0; i < pairs.size(); ++i) {
        const ee::TParameter& p = doc.Events[0]->Parameters[i];
        term_t name = PL_new_term_ref(), value = PL_new_term_ref();
        Check(PL_get_arg(1, pairs[i], name) && PL_get_arg(2, pairs[i], value), "no pair");
        if (PL_is_atom(name))
          Check(bridge.TermText(name) == Unquoted(p.Name, false), "a name is not its token");
        if (PL_is_atom(value))
          Check(bridge.TermText(value) == Unquoted(p.Value, false), "a value is not its token");
        Check(!PL_is_number(name) || Unquoted(p.Name, false).size() <= 4096,
              "a number from a longer text than the reader is ever given");
        Check(!PL_is_number(value) || Unquoted(p.Value, false).size() <= 4096,
              "a number from a longer text than the reader is ever given");
      }
    } catch (const PlException& e) {
      fprintf(stderr, "engine: %s\n", e.what());
      Check(false, "no event fact under the type's token");
    }
  bridge.CallText("fuzz_clean");
  return 0;
}
