#include "prolog/fact_export.h"

#include <SWI-Prolog.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "events/error.h"
#include "prolog/prolog_bridge.h"

namespace {

/// The converted text of a document text, without enclosing quotes; marked
/// tells whether PrologToken encloses it in quotes.
std::string ConvertToken(const std::string& text, bool is_type_name, bool& marked) {
  marked = false;
  std::string token;
  token.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case ',':
        c = '.';
        break;
      case '.':
        if (is_type_name) c = '_';
        break;
      case ' ':
      case '(':
      case ')':
      case '[':
      case ']':
        c = '_';
        break;
      case '/':
      case '\\':
        marked = true;
        break;
      default:
        break;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    token += c;
  }
  return token;
}

}  // namespace

std::string PrologToken(const std::string& text, bool is_type_name) {
  if (text.empty()) return "''";
  bool marked = false;
  std::string token = ConvertToken(text, is_type_name, marked);
  return marked ? "'" + token + "'" : token;
}

int32_t RoundHalfAway(double x) {
  double t = std::trunc(x);
  if (x >= 0) {
    if (x - t >= 0.5) t += 1;
  } else if (t - x >= 0.5) {
    t -= 1;
  }
  // A 32-bit result wraps like the platform's integers would; fmod is exact.
  double wrapped = std::fmod(t, 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

TTimeGrid ComputeTimeGrid(const std::vector<TImpExp::TSource>& sources, int32_t length_limit) {
  uint32_t end = 0;
  uint32_t step = 0;  // 0: not yet set
  for (const TImpExp::TSource& s : sources) {
    if (s.Rate == 0) throw TError("Frame rate of a source is 0!");
    double duration = static_cast<double>(s.Scale) * 1000.0 * s.Length / s.Rate;
    uint32_t source_end =
        static_cast<uint32_t>(s.Offset) + static_cast<uint32_t>(RoundHalfAway(duration));
    if (source_end > end) end = source_end;
    uint32_t period =
        static_cast<uint32_t>(RoundHalfAway(static_cast<double>(s.Scale) * 1000.0 / s.Rate));
    if (step == 0 || period < step) step = period;
  }
  if (step == 0) step = 1;
  if (length_limit != 0 && end > static_cast<uint32_t>(length_limit))
    end = static_cast<uint32_t>(length_limit);
  return TTimeGrid{end, step};
}

namespace {

[[noreturn]] void TermConstructionFailed() {
  // Only an exhausted engine stack gets here; the run cannot go on.
  PL_clear_exception();
  throw std::runtime_error("cannot build a Prolog term");
}

void Check(int rc) {
  if (!rc) TermConstructionFailed();
}

TPlAtom NewAtom(const std::string& name) {
  atom_t a = PL_new_atom_mbchars(TextEncoding(name), name.size(), name.data());
  if (!a) TermConstructionFailed();
  return TPlAtom(a);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Past this length a text is an atom, whatever it holds: the engine reads a
// long integer in time quadratic in its digits (a million took 14 s), and no
// number of real data comes near it.
constexpr size_t kMaxNumberLength = 4096;

/// How one document text reaches the engine.
struct TToken {
  enum TKind { Atom, Integer, Float, Read } Kind = Atom;
  TPlAtom AtomValue;  // Atom
  int64_t IntValue = 0;
  double FloatValue = 0;
  std::string Text;  // Read: the converted text for the engine's reader
};

// Plain decimal integers and fractions are by far the most frequent values;
// they are read here with the engine's own result (checked by the tests) so
// that only the rarer number forms cost a parse by the engine.
bool ReadPlainNumber(const std::string& s, TToken& token) {
  size_t i = (s[0] == '-') ? 1 : 0;
  size_t digits_start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  size_t int_digits = i - digits_start;
  if (int_digits == 0) return false;
  if (i == s.size()) {
    if (int_digits > 18) return false;
    token.Kind = TToken::Integer;
    token.IntValue = std::strtoll(s.c_str(), nullptr, 10);
    return true;
  }
  if (s[i] != '.') return false;
  size_t frac_start = ++i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == frac_start || i != s.size()) return false;
  // strtod follows the C locale's decimal point; a text it does not read
  // whole goes to the engine's reader.
  char* end = nullptr;
  token.FloatValue = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  token.Kind = TToken::Float;
  return true;
}

bool ReadableAsOneToken(const std::string& token) {
  for (char c : token)
    if (static_cast<unsigned char>(c) <= ' ' || c == '%') return false;
  return token.back() != '.';
}

// The engine's reader recurses once per nested bracket and builds its big
// integers digit by digit, so it only ever sees short texts shaped like one
// of its numbers: digits, letters and '_' (0x1f, 1_000, 1r3, 1.0e10), with at
// most one '.', one quote (16'ff) and one sign after an 'e' (1.0e-5). Such a
// text holds at most a few operators, whatever the reader makes of it.
bool ShapedLikeANumber(const std::string& token) {
  size_t i = token[0] == '-' ? 1 : 0;
  // A character code, 0'c: the character may be anything, a multi-byte one
  // or a doubled quote included.
  if (token.compare(i, 2, "0'") == 0) return token.size() - i <= 6;
  bool point = false, quote = false, sign = false;
  for (size_t j = i + 1; j < token.size(); ++j) {
    const char c = token[j];
    if (IsDigit(c) || (c >= 'a' && c <= 'z') || c == '_') continue;
    if (c == '.' && !point) {
      point = true;
    } else if (c == '\'' && !quote) {
      quote = true;
    } else if ((c == '+' || c == '-') && !sign && token[j - 1] == 'e') {
      sign = true;
    } else {
      return false;
    }
  }
  return true;
}

/// Classifies a converted token: the number the engine reads the token as
/// when it reads it alone as one number, else the atom of the token's text.
TToken MakeToken(const std::string& token, bool marked) {
  TToken result;
  // A marked token is a quoted atom for the engine, whatever it holds; a
  // longer text than any number of real data stays an atom too.
  if (!marked && !token.empty() && token.size() <= kMaxNumberLength &&
      (IsDigit(token[0]) || (token[0] == '-' && token.size() > 1 && IsDigit(token[1])))) {
    if (ReadPlainNumber(token, result)) return result;
    // Other number forms (0x1F, 1.0e10, 0'a, 1_000, big integers) and texts
    // that merely start like one (2nd): the engine's reader decides. It must
    // see the whole text as the number: layout, a comment (1%x) or a final
    // full stop (3.) would let it read only a part.
    if (ReadableAsOneToken(token) && ShapedLikeANumber(token)) {
      result.Kind = TToken::Read;
      result.Text = token;
      return result;
    }
  }
  result.AtomValue = NewAtom(token);
  return result;
}

void PutToken(term_t t, const TToken& token) {
  switch (token.Kind) {
    case TToken::Atom:
      Check(PL_put_atom(t, token.AtomValue.get()));
      return;
    case TToken::Integer:
      Check(PL_put_int64(t, token.IntValue));
      return;
    case TToken::Float:
      Check(PL_put_float(t, token.FloatValue));
      return;
    case TToken::Read: {
      const std::string& text = token.Text;
      // Reading only builds a term; nothing is run.
      if (PL_put_term_from_chars(t, TextEncoding(text), text.size(), text.data()) &&
          PL_is_number(t))
        return;
      PL_clear_exception();
      Check(PL_put_chars(t, PL_ATOM | TextEncoding(text), text.size(), text.data()));
      return;
    }
  }
}

/// The tokens of the parameter names and values of one export. Documents
/// repeat their names and most values (persons, cameras) over and over.
class TTokenCache {
 public:
  void Put(term_t t, const std::string& text) {
    auto found = tokens_.find(text);
    if (found != tokens_.end()) return PutToken(t, found->second);
    bool marked = false;
    TToken token = MakeToken(ConvertToken(text, false, marked), marked);
    if (tokens_.size() < kMaxEntries) {
      PutToken(t, tokens_.emplace(text, std::move(token)).first->second);
      return;
    }
    PutToken(t, token);
  }

 private:
  // Bounds the memory of documents whose values are all different.
  static constexpr size_t kMaxEntries = 1 << 16;
  std::unordered_map<std::string, TToken> tokens_;
};

void PutInt32(term_t t, int32_t v) { Check(PL_put_int64(t, v)); }

}  // namespace

void ExportFacts(TPrologBridge& bridge, const TImpExp& document, int32_t length_limit) {
  const TTimeGrid grid = ComputeTimeGrid(document.Sources, length_limit);
  TPrologBridge::TFrame frame;
  const predicate_t assert_fact = bridge.Predicate("assert", 1);

  const TPlAtom camera_name = NewAtom("camera");
  const functor_t camera = PL_new_functor(camera_name.get(), 3);
  for (const TImpExp::TSource& s : document.Sources) {
    TPrologBridge::TFrame fact_frame;
    term_t args = PL_new_term_refs(3);
    term_t fact = PL_new_term_ref();
    if (!args || !fact) TermConstructionFailed();
    PutInt32(args, s.Camera);
    PutInt32(args + 1, s.Width);
    PutInt32(args + 2, s.Height);
    Check(PL_cons_functor_v(fact, camera, args));
    bridge.QueryFirst(assert_fact, fact);
  }

  const struct {
    const char* name;
    int32_t value;
  } kGridFacts[] = {{"begin", 0},
                    {"end", static_cast<int32_t>(grid.End)},
                    {"step", static_cast<int32_t>(grid.Step)}};
  for (const auto& g : kGridFacts) {
    TPrologBridge::TFrame fact_frame;
    term_t arg = PL_new_term_ref();
    term_t fact = PL_new_term_ref();
    if (!arg || !fact) TermConstructionFailed();
    PutInt32(arg, g.value);
    const TPlAtom name = NewAtom(g.name);
    Check(PL_cons_functor_v(fact, PL_new_functor(name.get(), 1), arg));
    bridge.QueryFirst(assert_fact, fact);
  }

  // Events grouped by type index, each group in document (time) order.
  const size_t type_count = document.EventTypes.size();
  std::vector<std::vector<const ee::TEvent*>> by_type(type_count);
  for (const ee::TEvent* e : document.Events)
    if (e->Type >= 0 && static_cast<size_t>(e->Type) < type_count) by_type[e->Type].push_back(e);

  const TPlAtom comma_name = NewAtom(",");
  const functor_t comma = PL_new_functor(comma_name.get(), 2);
  TTokenCache tokens;
  // Each fact is built, asserted and then dropped again by rewinding the
  // frame, so a million events use no more engine stack than one.
  TPrologBridge::TFrame fact_frame;
  for (size_t type = 0; type < type_count; ++type) {
    if (by_type[type].empty()) continue;
    bool marked = false;
    const TPlAtom name =
        NewAtom("event_" + ConvertToken(document.EventTypes[type].Name, true, marked));
    const functor_t predicate = PL_new_functor(name.get(), 2);
    for (const ee::TEvent* e : by_type[type]) {
      term_t refs = PL_new_term_refs(6);
      if (!refs) TermConstructionFailed();
      const term_t args = refs, list = refs + 1, pair = refs + 2, pname = refs + 3,
                   pvalue = refs + 4, fact = refs + 5;
      PutInt32(args, e->Time);
      Check(PL_put_nil(list));
      for (auto p = e->Parameters.rbegin(); p != e->Parameters.rend(); ++p) {
        tokens.Put(pname, p->Name);
        tokens.Put(pvalue, p->Value);
        Check(PL_cons_functor(pair, comma, pname, pvalue));
        Check(PL_cons_list(list, pair, list));
      }
      Check(PL_cons_functor_v(fact, predicate, args));
      bridge.QueryFirst(assert_fact, fact);
      fact_frame.Rewind();
    }
  }
}
