#pragma once
// RAII wrappers of the engine's foreign frames and queries. Each object is
// bound to the frame or query it opened and ends it in its destructor.

#include <SWI-Prolog.h>

#include <stdexcept>
#include <utility>

/// A foreign frame: opened in the constructor, closed (keeping the bindings
/// made inside) in the destructor.
class TPlFrame {
 public:
  TPlFrame() : fid_(PL_open_foreign_frame()) {
    if (!fid_) throw std::runtime_error("cannot open a Prolog frame");
  }
  ~TPlFrame() { PL_close_foreign_frame(fid_); }
  TPlFrame(const TPlFrame&) = delete;
  TPlFrame& operator=(const TPlFrame&) = delete;

  /// Undoes the bindings made since the frame opened; the frame stays open.
  void Rewind() { PL_rewind_foreign_frame(fid_); }

 private:
  fid_t fid_;
};

/// A query opened with PL_Q_CATCH_EXCEPTION in no context module. The
/// destructor cuts rather than closes, so the bindings of a found solution
/// stay readable after the query ends.
class TPlQuery {
 public:
  TPlQuery(predicate_t predicate, term_t args)
      : qid_(PL_open_query(nullptr, PL_Q_CATCH_EXCEPTION, predicate, args)) {
    if (!qid_) throw std::runtime_error("cannot open a Prolog query");
  }
  ~TPlQuery() { PL_cut_query(qid_); }
  TPlQuery(const TPlQuery&) = delete;
  TPlQuery& operator=(const TPlQuery&) = delete;

  /// Asks for the next solution; true when there is one.
  bool Next() { return PL_next_solution(qid_) == TRUE; }
  /// The pending exception of a query that found no solution, or 0.
  term_t Exception() const { return PL_exception(qid_); }

 private:
  qid_t qid_;
};

/// Frees, in the destructor, every text buffer the engine handed out
/// (BUF_STACK) since the constructor.
class TPlStringsMark {
 public:
  TPlStringsMark() { PL_mark_string_buffers(&mark_); }
  ~TPlStringsMark() { PL_release_string_buffers_from_mark(mark_); }
  TPlStringsMark(const TPlStringsMark&) = delete;
  TPlStringsMark& operator=(const TPlStringsMark&) = delete;

 private:
  buf_mark_t mark_;
};

/// A registered atom, unregistered in the destructor; move-only. Empty (0)
/// holds nothing.
class TPlAtom {
 public:
  TPlAtom() = default;
  /// Takes over the registration of atom (as PL_new_atom hands it out).
  explicit TPlAtom(atom_t atom) : atom_(atom) {}
  ~TPlAtom() { Reset(); }
  TPlAtom(TPlAtom&& other) noexcept : atom_(std::exchange(other.atom_, 0)) {}
  TPlAtom& operator=(TPlAtom&& other) noexcept {
    if (this != &other) {
      Reset();
      atom_ = std::exchange(other.atom_, 0);
    }
    return *this;
  }
  TPlAtom(const TPlAtom&) = delete;
  TPlAtom& operator=(const TPlAtom&) = delete;

  atom_t get() const { return atom_; }

 private:
  void Reset() {
    if (atom_) PL_unregister_atom(atom_);
    atom_ = 0;
  }

  atom_t atom_ = 0;
};
