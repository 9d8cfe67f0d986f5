#pragma once
// THubStore: the timed triples of an avhub server, one value per object and
// attribute, kept in the order in which each object and attribute first
// arrived. In memory, and written through to an SQLite database when one is
// given, so that the triples survive a restart. Safe for concurrent use: a
// query waits for the updates that came before it, an update for the
// queries under way and at most one group of queries that waited before it.

#include <cstddef>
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
  /// An empty db_path keeps the triples in memory only. Opening or reading a
  /// database that fails throws THubStoreError.
  explicit THubStore(const std::string& db_path = std::string());
  ~THubStore();
  THubStore(const THubStore&) = delete;
  THubStore& operator=(const THubStore&) = delete;

  /// Applies a whole batch or nothing: a triple whose object and attribute
  /// hold a value replaces it, time stamp included. False (with the reason)
  /// when the database refused it; the store is then unchanged.
  bool Apply(const std::vector<THubTriple>& batch, std::string& error);
  /// Calls visit for every triple that matches one of the queries, in store
  /// order, each once, under one consistent view of the store. When every
  /// object pattern begins with a literal text, only the objects that begin
  /// with one of them are looked at.
  void Query(const std::vector<THubQuery>& queries,
             const std::function<void(const THubTriple&)>& visit) const;
  size_t Size() const;

 private:
  void ApplyToMemory(const THubTriple& triple);
  bool ApplyToDatabase(const std::vector<THubTriple>& batch, std::string& error);

  bool MatchesAny(const std::vector<THubQuery>& queries, const THubTriple& t) const;

  mutable TFairSharedMutex mutex_;
  std::vector<THubTriple> triples_;
  // (object, attribute) -> position in triples_. Ordered by object, so that
  // the objects that begin with one text are one range.
  std::map<std::pair<std::string, std::string>, size_t> index_;
  TSqliteDb db_;
};
