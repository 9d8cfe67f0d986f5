#include "prolog/prolog_bridge.h"

#include <SWI-Stream.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fstools.h"

namespace {

// Stacks of the engine: as far as the memory guard lets the process grow
// (StackLimitOf), so that a run that needs deep stacks (a thousand cameras)
// ends, if at all, with the guard's line, not with advice to use an option
// the program does not have.
std::string StackLimitArgument(const TMemoryLimit& limit) {
  return "--stack-limit=" + std::to_string(StackLimitOf(limit) >> 20) + "m";
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    unsigned long cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are no UTF-8.
    static const unsigned long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string ProgramPath(const std::string& given) {
  if (!given.empty()) return given;
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "avdirector";
  return std::string(buffer, static_cast<size_t>(n));
}

// error/2, made once: the engine keeps every atom and functor it is given.
functor_t ErrorFunctor() {
  static const functor_t error = PL_new_functor(PL_new_atom("error"), 2);
  return error;
}

bool IsErrorOfKind(term_t exception, const char* kind) {
  term_t formal = PL_new_term_ref();
  atom_t name;
  size_t arity;
  return formal && PL_is_functor(exception, ErrorFunctor()) && PL_get_arg(1, exception, formal) &&
         PL_get_name_arity(formal, &name, &arity) && arity == 2 &&
         std::strcmp(PL_atom_chars(name), kind) == 0;
}

// The engine writes a compound term's arguments by recursing on the C stack
// (list tails excepted), and overflows it somewhere past 30,000 levels; 10,000
// are known to work.
constexpr int kMaxWrittenDepth = 10000;

// True when writing term would nest deeper than kMaxWrittenDepth. Walks with a
// stack of its own; the term references it makes go with the caller's frame.
bool NestsTooDeep(term_t term) {
  if (!PL_is_compound(term)) return false;
  static const functor_t list_cell = PL_new_functor(PL_new_atom("[|]"), 2);
  std::vector<std::pair<term_t, int>> pending{{term, 1}};
  while (!pending.empty()) {
    auto [t, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxWrittenDepth) return true;
    atom_t name;
    size_t arity;
    if (!PL_get_name_arity(t, &name, &arity)) continue;
    const bool cell = PL_is_functor(t, list_cell);
    for (size_t i = 1; i <= arity; ++i) {
      term_t arg = PL_new_term_ref();
      if (!arg || !PL_get_arg(i, t, arg)) throw std::runtime_error("cannot read a Prolog term");
      if (PL_is_compound(arg)) pending.push_back({arg, cell && i == 2 ? depth : depth + 1});
    }
  }
  return false;
}

// The engine's handler of the memory signal, run in the engine's thread at
// its next safe point: the goal running there raises the error.
void RaiseMemoryError(int) {
  if (!TMemoryGuard::StillExceeded()) return;
  term_t error = PL_new_term_ref();
  term_t formal = PL_new_term_ref();
  term_t resource = PL_new_term_ref();
  if (error && formal && resource && PL_put_atom_chars(resource, "memory") &&
      PL_cons_functor(formal, PL_new_functor(PL_new_atom("resource_error"), 1), resource) &&
      PL_cons_functor(error, ErrorFunctor(), formal, PL_new_term_ref()))
    (void)PL_raise_exception(error);
}

// The form the engine's writer prints a cyclic term in, @(Skeleton,
// [S_1=Value, ...]): its own factorization, which has no cycles left.
term_t FactorizedForm(term_t term) {
  static const predicate_t factorize = PL_predicate("$factorize_term", 3, "system");
  static const functor_t at = PL_new_functor(PL_new_atom("@"), 2);
  term_t args = PL_new_term_refs(3);
  term_t form = PL_new_term_ref();
  if (!args || !form || !PL_put_term(args, term))
    throw std::runtime_error("cannot create a Prolog term reference");
  bool found;
  {
    TPlQuery query(factorize, args);
    found = query.Next();
  }
  if (!found || !PL_cons_functor(form, at, args + 1, args + 2)) {
    PL_clear_exception();
    throw std::runtime_error("cannot factorize a cyclic Prolog term");
  }
  return form;
}

}  // namespace

int TextEncoding(const std::string& text) { return IsValidUtf8(text) ? REP_UTF8 : REP_ISO_LATIN_1; }

void TPrologBridge::Start(const std::string& program_path) {
  if (started_ || shut_down_) throw std::logic_error("the Prolog engine starts only once");
  // Tells the engine it has no console window of its own; a no-op here.
  (void)PL_action(PL_ACTION_GUIAPP, 0);
  // The engine finds its home from the real program path. No user init file
  // and no packs, so nothing of the user's set-up changes what a run does;
  // no signal handlers; no banner.
  std::string program = ProgramPath(program_path);
  const TMemoryLimit limit = DerivedMemoryLimit();
  const std::string stack_limit = StackLimitArgument(limit);
  const char* argv[] = {program.c_str(), stack_limit.c_str(), "--no-signals", "-q", "-f",
                        "none",          "--no-packs",        nullptr};
  const int argc = static_cast<int>(sizeof argv / sizeof argv[0]) - 1;
  if (!PL_initialise(argc, const_cast<char**>(argv))) throw PlError("failed to initialise");
  // The engine reports "in use" when the main engine is already this
  // thread's, which is what is wanted.
  const int selected = PL_set_engine(PL_ENGINE_MAIN, nullptr);
  if (selected != PL_ENGINE_SET && !(selected == PL_ENGINE_INUSE && PL_thread_self() == 1))
    throw PlError("failed to initialise");
  // A signal of the engine's own (0 asks for a free one), handled in the
  // engine's thread whenever it is raised there.
  pl_sigaction_t action{};
  action.sa_cfunction = RaiseMemoryError;
  action.sa_flags = PLSIG_SYNC;
  memory_signal_ = PL_sigaction(0, &action, nullptr);
  if (memory_signal_ <= 0) throw PlError("failed to initialise");
  try {
    memory_guard_ =
        std::make_unique<TMemoryGuard>(limit, &RaiseInThread, PL_thread_self(), memory_signal_);
  } catch (const std::system_error&) {
    // No thread to spare (a task limit): the run goes on unwatched.
  }
  started_ = true;
}

void TPrologBridge::RaiseInThread(int thread, int signal) {
  // Safe from any thread: it only marks the signal pending in that one.
  (void)PL_thread_raise(thread, signal);
}

void TPrologBridge::RequireStarted() const {
  if (!started_ || shut_down_) throw std::logic_error("the Prolog engine is not running");
}

void TPrologBridge::FlushOutput() noexcept {
  if (!started_ || shut_down_) return;
  // Errors of a closed or broken stream are the rule base's; they leave
  // nothing to report here.
  (void)Sflush(Suser_output);
  (void)Sflush(Suser_error);
}

void TPrologBridge::ShutDown() {
  RequireStarted();
  FlushOutput();
  memory_guard_.reset();  // raises nothing into an engine being cleaned up
  shut_down_ = true;
  (void)PL_set_engine(PL_ENGINE_MAIN, nullptr);
  // Cleaning up twice crashes the engine; shut_down_ guards against it.
  (void)PL_cleanup(0);
}

term_t TPrologBridge::NewTermRefs(int arity) {
  RequireStarted();
  if (arity == 0) return 0;  // a query of arity 0 takes no argument vector
  term_t refs = PL_new_term_refs(arity);
  if (!refs) throw std::runtime_error("cannot create Prolog term references");
  return refs;
}

void TPrologBridge::Raise(term_t exception) {
  std::string message = ExceptionText(exception);
  std::string term_text = TermText(exception);
  if (IsErrorOfKind(exception, "type_error")) throw PlTypeError(message, term_text);
  if (IsErrorOfKind(exception, "domain_error")) throw PlDomainError(message, term_text);
  throw PlException(message, term_text);
}

void TPrologBridge::RaiseAndClear(term_t exception) {
  // Clearing the pending exception would release the term itself.
  term_t error = PL_new_term_ref();
  if (!error || !PL_put_term(error, exception))
    throw std::runtime_error("cannot copy a Prolog term");
  PL_clear_exception();
  Raise(error);
}

void TPrologBridge::ParseText(const std::string& text, term_t term) {
  if (PL_put_term_from_chars(term, TextEncoding(text), text.size(), text.c_str())) return;
  // The syntax error is either pending or left in term.
  term_t pending = PL_exception(0);
  RaiseAndClear(pending ? pending : term);
}

bool TPrologBridge::RunQuery(predicate_t predicate, term_t args) {
  term_t error = PL_new_term_ref();
  if (!error) throw std::runtime_error("cannot create a Prolog term reference");
  bool found;
  bool raised = false;
  {
    TPlQuery query(predicate, args);
    found = query.Next();
    if (!found) {
      if (term_t pending = query.Exception()) {
        if (!PL_put_term(error, pending)) throw std::runtime_error("cannot copy a Prolog term");
        raised = true;
      }
    }
  }
  if (raised) {
    PL_clear_exception();
    Raise(error);
  }
  return found;
}

void TPrologBridge::RunOnText(const char* predicate, const std::string& text) {
  RequireStarted();
  TFrame frame;
  term_t arg = NewTermRefs(1);
  ParseText(text, arg);
  (void)RunQuery(PL_predicate(predicate, 1, "user"), arg);
}

void TPrologBridge::AssertText(const std::string& clause) { RunOnText("assert", clause); }

void TPrologBridge::CallText(const std::string& goal) { RunOnText("call", goal); }

void TPrologBridge::ConsultFile(const std::string& path) {
  RequireStarted();
  TFrame frame;
  term_t arg = NewTermRefs(1);
  // The path becomes an atom as it stands, never text to parse: a quote or
  // any other character in it names a file and cannot end the term.
  const std::string name = ToForwardSlashes(path);
  if (!PL_put_chars(arg, PL_ATOM | TextEncoding(name), name.size(), name.c_str()))
    throw std::runtime_error("cannot create a Prolog atom");
  (void)RunQuery(PL_predicate("consult", 1, "user"), arg);
}

bool TPrologBridge::QueryFirst(const std::string& name, term_t args, int arity) {
  return QueryFirst(Predicate(name, arity), args);
}

bool TPrologBridge::QueryFirst(predicate_t predicate, term_t args) {
  RequireStarted();
  return RunQuery(predicate, args);
}

predicate_t TPrologBridge::Predicate(const std::string& name, int arity) {
  RequireStarted();
  return PL_predicate(name.c_str(), arity, "user");
}

std::string TPrologBridge::TermText(term_t term) {
  RequireStarted();
  char* text = nullptr;
  size_t length = 0;
  // The engine frees such a buffer when a foreign predicate returns; the host
  // calls in from outside any, so without the mark every text read would stay
  // until the run ends.
  TPlStringsMark mark;
  {
    // A cyclic term would never end the walk; the writer prints its
    // factorization, so that is what is measured. Factorizing binds parts of
    // the term itself: the rewind gives it back whole.
    TPlFrame frame;
    const bool too_deep = NestsTooDeep(PL_is_acyclic(term) ? term : FactorizedForm(term));
    frame.Rewind();
    if (too_deep) RaiseResourceError("term_depth");
  }
  if (!PL_get_nchars(term, &length, &text, CVT_ALL | CVT_WRITE | BUF_STACK | REP_UTF8)) {
    if (term_t pending = PL_exception(0)) RaiseAndClear(pending);
    throw std::runtime_error("cannot read a Prolog term as text");
  }
  // The engine reuses its buffer; the text is ours only once copied.
  return std::string(text, length);
}

void TPrologBridge::RaiseTypeError(const char* type, term_t culprit) {
  term_t error = PL_new_term_ref();
  term_t formal = PL_new_term_ref();
  term_t context = PL_new_term_ref();
  int ok = formal && context;
  if (ok && PL_is_variable(culprit)) {
    ok = PL_put_atom_chars(formal, "instantiation_error");
  } else if (ok) {
    term_t args = PL_new_term_refs(2);
    ok = args && PL_put_atom_chars(args, type) && PL_put_term(args + 1, culprit) &&
         PL_cons_functor_v(formal, PL_new_functor(PL_new_atom("type_error"), 2), args);
  }
  if (!error || !ok || !PL_cons_functor(error, ErrorFunctor(), formal, context))
    throw std::runtime_error("cannot build a Prolog error term");
  throw PlTypeError(ExceptionText(error), TermText(error));
}

void TPrologBridge::RaiseResourceError(const char* resource) {
  term_t error = PL_new_term_ref();
  term_t formal = PL_new_term_ref();
  term_t context = PL_new_term_ref();
  term_t name = PL_new_term_ref();
  if (!error || !formal || !context || !name || !PL_put_atom_chars(name, resource) ||
      !PL_cons_functor(formal, PL_new_functor(PL_new_atom("resource_error"), 1), name) ||
      !PL_cons_functor(error, ErrorFunctor(), formal, context))
    throw std::runtime_error("cannot build a Prolog error term");
  throw PlException(ExceptionText(error), "error(resource_error(" + std::string(resource) + "),_)");
}

std::vector<term_t> TPrologBridge::ListItems(term_t list) {
  RequireStarted();
  size_t length = 0;
  if ((!PL_is_variable(list) && !PL_is_list(list)) ||
      PL_skip_list(list, 0, &length) == PL_CYCLIC_TERM)
    RaiseTypeError("list", list);
  std::vector<term_t> items;
  term_t tail = PL_copy_term_ref(list);
  for (;;) {
    term_t head = PL_new_term_ref();
    if (!tail || !head) throw std::runtime_error("cannot create a Prolog term reference");
    if (PL_get_list(tail, head, tail)) {
      items.push_back(head);
      continue;
    }
    if (PL_get_nil(tail)) break;
    RaiseTypeError("list", tail);
  }
  return items;
}

std::vector<std::pair<std::string, std::string>> TPrologBridge::ReadAnswerList(term_t list) {
  RequireStarted();
  // A cyclic list would never end: no list, as the engine's own type check
  // says of it.
  size_t length = 0;
  if ((!PL_is_variable(list) && !PL_is_list(list)) ||
      PL_skip_list(list, 0, &length) == PL_CYCLIC_TERM)
    RaiseTypeError("list", list);
  // Each element is read before the next tail is looked at, so a list that
  // goes wrong is reported at its first fault in list order.
  std::vector<std::pair<std::string, std::string>> pairs;
  term_t tail = PL_copy_term_ref(list);
  term_t item = PL_new_term_ref();
  term_t key = PL_new_term_ref();
  term_t value = PL_new_term_ref();
  if (!tail || !item || !key || !value)
    throw std::runtime_error("cannot create a Prolog term reference");
  while (PL_get_list(tail, item, tail)) {
    atom_t name;
    size_t arity;
    if (!PL_get_name_arity(item, &name, &arity)) RaiseTypeError("compound", item);
    if (arity != 2) continue;
    if (!PL_get_arg(1, item, key) || !PL_get_arg(2, item, value))
      throw std::runtime_error("cannot read a Prolog answer");
    std::string key_text = TermText(key);
    pairs.emplace_back(std::move(key_text), TermText(value));
  }
  if (!PL_get_nil(tail)) RaiseTypeError("list", tail);
  return pairs;
}

namespace {

// error(resource_error(stack), _): the engine's stacks ran out.
bool IsStackOverflow(term_t exception) {
  term_t kind = PL_new_term_ref();
  term_t what = PL_new_term_ref();
  char* name = nullptr;
  return kind && what && PL_is_functor(exception, PL_new_functor(PL_new_atom("error"), 2)) &&
         PL_get_arg(1, exception, kind) &&
         PL_is_functor(kind, PL_new_functor(PL_new_atom("resource_error"), 1)) &&
         PL_get_arg(1, kind, what) && PL_get_atom_chars(what, &name) &&
         std::strcmp(name, "stack") == 0;
}

}  // namespace

std::string TPrologBridge::ExceptionText(term_t exception) {
  RequireStarted();
  TFrame frame;
  term_t args = PL_new_term_refs(2);
  // The stacks may grow as far as the memory guard lets the process
  // (StackLimitOf); when they run out first (an allocation refused under
  // ulimit -v), the run needed more memory than it was given, and says so
  // with the guard's line, not with the engine's advice to use an option
  // the program does not have.
  if (args && IsStackOverflow(exception)) {
    if (!PL_chars_to_term("error(resource_error(memory), _)", args)) return kExceptionTextFallback;
  } else if (!args || !PL_put_term(args, exception)) {
    return kExceptionTextFallback;
  }
  predicate_t message_to_string = PL_predicate("message_to_string", 2, "$messages");
  bool found = false;
  {
    TPlQuery query(message_to_string, args);
    found = query.Next();
  }
  if (!found) {
    // A failed or raising lookup leaves the fixed fallback; its own error
    // must not replace the one being reported.
    PL_clear_exception();
    return kExceptionTextFallback;
  }
  return TermText(args + 1);
}

std::vector<std::string> SplitClauses(const std::string& text) {
  auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
  std::vector<std::string> clauses;
  size_t start = 0;
  while (start < text.size() && !is_lower(text[start])) ++start;
  if (start == text.size()) return clauses;
  for (size_t i = start + 1; i < text.size(); ++i) {
    if (text[i - 1] == '\n' && is_lower(text[i])) {
      clauses.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  clauses.push_back(text.substr(start));
  return clauses;
}
