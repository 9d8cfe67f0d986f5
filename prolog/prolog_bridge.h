#pragma once
// TPrologBridge: the one object through which the host talks to the embedded
// SWI-Prolog engine. Everything the host puts into the engine and every
// predicate it calls lives in the module user.
//
// Texts are byte strings. Text handed to the engine is read as UTF-8 when it
// is valid UTF-8 and byte for byte as Latin-1 characters otherwise; text read
// back is UTF-8. Term references, queries and frames belong to the engine and
// never outlive the operation or frame that created them.

#include <SWI-Prolog.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "prolog/memory_guard.h"
#include "prolog/pl_handles.h"

/// How a host text is handed to the engine (REP_UTF8 or REP_ISO_LATIN_1):
/// UTF-8 when it is valid UTF-8, else each byte as one Latin-1 character,
/// so that no text is ever refused or dropped.
int TextEncoding(const std::string& text);

/// The engine could not be started. The only message is "failed to initialise".
class PlError : public std::runtime_error {
 public:
  explicit PlError(const std::string& message) : std::runtime_error(message) {}
};

/// An exception term raised inside the engine, or by the reading of an answer.
/// The message is the text the engine itself would print for the term; it is
/// taken while the term is still alive, so the exception may outlive every
/// frame of the engine.
class PlException : public std::runtime_error {
 public:
  PlException(const std::string& message, const std::string& term_text)
      : std::runtime_error(message), term_text_(term_text) {}
  /// The exception term as write/1 prints it, e.g. error(type_error(list,5),_).
  const std::string& TermText() const { return term_text_; }

 private:
  std::string term_text_;
};

/// error(type_error(Type, Culprit), _), e.g. an answer that is no proper list.
class PlTypeError : public PlException {
 public:
  using PlException::PlException;
};

/// error(domain_error(Domain, Culprit), _).
class PlDomainError : public PlException {
 public:
  using PlException::PlException;
};

/// A domain error about a term vector (wrong argument count of a query).
class PlTermvDomainError : public PlException {
 public:
  using PlException::PlException;
};

/// Owns the running engine from Start to ShutDown. One per run, one thread.
/// Every operation but Start needs a started engine (else std::logic_error).
class TPrologBridge {
 public:
  /// A foreign frame: term references created inside are released when it ends.
  using TFrame = TPlFrame;

  TPrologBridge() = default;
  /// Does not clean the engine up: after a failure the run ends without it.
  ~TPrologBridge() = default;
  TPrologBridge(const TPrologBridge&) = delete;
  TPrologBridge& operator=(const TPrologBridge&) = delete;

  /// Starts the engine and selects the main engine for this thread.
  /// program_path is the program's own file (the engine finds its home from
  /// it); empty means /proc/self/exe. Throws PlError("failed to initialise").
  /// From then until ShutDown the process's memory is watched: past
  /// DerivedMemoryLimit, whatever the engine runs raises
  /// error(resource_error(memory), _), so a run that cannot get memory ends
  /// with its one line instead of the engine's abort.
  void Start(const std::string& program_path = std::string());
  bool Started() const { return started_; }

  /// The engine's signal whose handler raises resource_error(memory) in the
  /// engine's thread (0 before Start); for a TMemoryGuard of one's own.
  int MemorySignal() const { return memory_signal_; }
  /// Raises signal in the engine's thread thread: a TMemoryGuard's TRaise.
  static void RaiseInThread(int thread, int signal);

  /// Parses a clause text (a trailing full stop is allowed) and asserts it
  /// with assert/1 of user. Failure is ignored; throws PlException.
  void AssertText(const std::string& clause);
  /// Parses a goal text and runs call/1 of user for one solution. Failure is
  /// ignored; throws PlException.
  void CallText(const std::string& goal);
  /// Consults a rule file with consult/1 of user. The path reaches the engine
  /// as an atom (never parsed), its backslashes turned into forward slashes.
  /// Failure is ignored; throws PlException.
  void ConsultFile(const std::string& path);

  /// Runs name/arity of user for its first solution; args is a vector of
  /// arity consecutive term references (NewTermRefs). True when a solution
  /// exists, with args bound by it. Throws PlException.
  bool QueryFirst(const std::string& name, term_t args, int arity);
  /// The same for a predicate looked up once with Predicate, for goals run
  /// over and over (a fact per event, a step per grid point).
  bool QueryFirst(predicate_t predicate, term_t args);
  /// The predicate name/arity of user.
  predicate_t Predicate(const std::string& name, int arity);
  /// arity consecutive fresh term references in the current frame.
  term_t NewTermRefs(int arity);

  /// Text of a term: atoms unquoted, numbers as written, strings and code or
  /// character lists as text, anything else as write/1 prints it. A term
  /// nested too deeply to write throws PlException (resource_error(term_depth)).
  std::string TermText(term_t term);
  /// The elements of a proper list, first to last (fresh term references).
  /// An unbound term, an improper tail, a cyclic list or a non-list throws
  /// PlTypeError for "list".
  std::vector<term_t> ListItems(term_t list);
  /// Reads an answer list: each element of arity 2 gives (text of its first
  /// argument, text of its second argument); atoms and other arities give
  /// nothing; an element that is neither atom nor compound throws PlTypeError
  /// for "compound"; a term that is no proper list (a cyclic one included)
  /// throws PlTypeError for "list".
  std::vector<std::pair<std::string, std::string>> ReadAnswerList(term_t list);
  /// The engine's message text for an exception term, or the fixed fallback
  /// "[ERROR: Failed to generate message.  Internal error]\n".
  std::string ExceptionText(term_t exception);

  /// Writes out what the rule base printed and the engine still buffers
  /// (user_output, user_error); a run that fails ends without the engine's
  /// clean-up, so the driver calls this before its error line. Does nothing
  /// before Start or after ShutDown.
  void FlushOutput() noexcept;

  /// Flushes the engine's output, selects the main engine again and cleans
  /// it up (exactly once).
  void ShutDown();

 private:
  void RequireStarted() const;
  /// Parses text and runs predicate/1 of user on it for one solution.
  void RunOnText(const char* predicate, const std::string& text);
  /// Parses text into term; throws PlException with the syntax error.
  void ParseText(const std::string& text, term_t term);
  /// The query protocol: first solution only, exceptions raised as
  /// PlException (or its kinds), the query always cut.
  bool RunQuery(predicate_t predicate, term_t args);
  /// Throws the PlException kind that fits exception.
  [[noreturn]] void Raise(term_t exception);
  /// Raises a pending exception term after clearing it.
  [[noreturn]] void RaiseAndClear(term_t exception);
  /// Raises PlTypeError for error(type_error(Type, Culprit), _), or for
  /// error(instantiation_error, _) when the culprit is unbound, as the engine
  /// itself reports such a case.
  [[noreturn]] void RaiseTypeError(const char* type, term_t culprit);
  /// Throws PlException for error(resource_error(resource), _).
  [[noreturn]] void RaiseResourceError(const char* resource);

  bool started_ = false;
  bool shut_down_ = false;
  int memory_signal_ = 0;
  std::unique_ptr<TMemoryGuard> memory_guard_;
};

/// Cuts a rule-base text into clause texts: a clause starts at the first
/// lowercase letter a-z of the text and at every lowercase letter a-z that
/// stands at the start of a line, and runs up to the next such start. Text
/// before the first lowercase letter is dropped; no clause text is empty.
std::vector<std::string> SplitClauses(const std::string& text);

/// Text of the fallback message of ExceptionText.
inline constexpr const char* kExceptionTextFallback =
    "[ERROR: Failed to generate message.  Internal error]\n";
