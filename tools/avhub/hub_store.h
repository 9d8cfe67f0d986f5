#pragma once
// THubStore: the timed triples of an avhub server, one value per object and
// attribute, kept in the order in which each object and attribute first
// arrived. In memory, and written through to an SQLite database when one is
// given, so that the triples survive a restart. Safe for concurrent use.

#include <cstddef>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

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
  /// order, each once, under one consistent view of the store.
  void Query(const std::vector<THubQuery>& queries,
             const std::function<void(const THubTriple&)>& visit) const;
  size_t Size() const;

 private:
  void ApplyToMemory(const THubTriple& triple);
  bool ApplyToDatabase(const std::vector<THubTriple>& batch, std::string& error);

  mutable std::shared_mutex mutex_;
  std::vector<THubTriple> triples_;
  // Length-prefixed object followed by the attribute -> position in triples_.
  std::unordered_map<std::string, size_t> index_;
  TSqliteDb db_;
};
