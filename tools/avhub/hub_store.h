#pragma once
// THubStore: the timed triples of an avhub server, one value per object and
// attribute, kept in the order in which each object and attribute first
// arrived. In memory, and written through to an SQLite database when one is
// given, so that the triples survive a restart. Safe for concurrent use: a
// query waits for the updates that came before it, an update for the
// queries under way and at most one group of queries that waited before it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/avhub/fair_shared_mutex.h"
#include "tools/avhub/hub_pattern.h"
#include "tools/avhub/sqlite_handles.h"

struct THubTriple {
  std::string time;
  std::string object;
  std::string attribute;
  std::string value;
};

/// One Triple line of a query: a pattern for each field.
struct THubQuery {
  THubPattern object;
  THubPattern attribute;
  THubPattern value;
};

class THubStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class THubStore {
 public:
  using TTripleRef = std::shared_ptr<const THubTriple>;

  /// An empty db_path keeps the triples in memory only. Opening or reading a
  /// database that fails throws THubStoreError.
  explicit THubStore(const std::string& db_path = std::string());
  ~THubStore();
  THubStore(const THubStore&) = delete;
  THubStore& operator=(const THubStore&) = delete;

  /// Applies a whole batch or nothing: a triple whose object and attribute
  /// hold a value replaces it, time stamp included. A batch that publishes a
  /// whole document (document_scope.h) also removes every triple of that
  /// document's objects it does not write, so the document reads back as
  /// the batch. False (with the reason) when the database refused it; the
  /// store is then unchanged.
  bool Apply(const std::vector<THubTriple>& batch, std::string& error);
  /// Calls visit for every triple that matches one of the queries, in store
  /// order, each once, under one consistent view of the store.
  void Query(const std::vector<THubQuery>& queries,
             const std::function<void(const THubTriple&)>& visit) const;
  /// The triples Query would visit, taken under the lock and held apart from
  /// it: the store may change meanwhile, the triples found stay as they
  /// were. When every object pattern begins with a literal text, only the
  /// objects that begin with one of them are looked at. False (found
  /// emptied) when matching would cost more than work_limit units: one unit
  /// per literal piece of the patterns tried on a triple.
  bool Snapshot(const std::vector<THubQuery>& queries, size_t work_limit,
                std::vector<TTripleRef>& found) const;
  size_t Size() const;

 private:
  void ApplyToMemory(const THubTriple& triple);
  bool ApplyToDatabase(const std::vector<THubTriple>& batch,
                       const std::vector<std::pair<std::string, std::string>>& stale,
                       std::string& error);
  /// The (object, attribute) pairs of the documents the batch publishes
  /// whole that the batch does not write.
  std::vector<std::pair<std::string, std::string>> Stale(
      const std::vector<THubTriple>& batch) const;
  /// Closes the places of removed triples once they are many.
  void Compact();

  mutable TFairSharedMutex mutex_;
  // Store order; an empty place is a removed triple, until Compact. Held
  // mutable here, handed out const: a triple no snapshot shares is replaced
  // in place, one that a snapshot holds by a new one.
  std::vector<std::shared_ptr<THubTriple>> triples_;
  size_t removed_ = 0;
  // (object, attribute) -> position in triples_. Ordered by object, so that
  // the objects that begin with one text are one range.
  std::map<std::pair<std::string, std::string>, size_t> index_;
  TSqliteDb db_;
};
