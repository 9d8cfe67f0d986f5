#include "tools/avhub/hub_store.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace {

// Texts are bytes of any kind, so they are stored as blobs, never as text
// that SQLite might take for UTF-8.
bool Bind(sqlite3_stmt* st, int column, const std::string& text) {
  return sqlite3_bind_blob(st, column, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string Column(sqlite3_stmt* st, int column) {
  const void* data = sqlite3_column_blob(st, column);
  const int size = sqlite3_column_bytes(st, column);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

}  // namespace

THubStore::THubStore(const std::string& db_path) {
  if (db_path.empty()) return;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
  db_.reset(raw);  // closed also when opening failed
  if (rc != SQLITE_OK)
    throw THubStoreError("cannot open " + db_path + ": " + (raw ? sqlite3_errmsg(raw) : "no memory"));
  sqlite3_busy_timeout(db_.get(), 5000);
  std::string error;
  if (!Exec(db_.get(),
            "CREATE TABLE IF NOT EXISTS triples ("
            " seq INTEGER PRIMARY KEY,"
            " object BLOB NOT NULL, attribute BLOB NOT NULL,"
            " value BLOB NOT NULL, time BLOB NOT NULL,"
            " UNIQUE (object, attribute))",
            error))
    throw THubStoreError("cannot use " + db_path + ": " + error);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_.get(), "SELECT time, object, attribute, value FROM triples ORDER BY seq",
                         -1, &st, nullptr) != SQLITE_OK)
    throw THubStoreError("cannot read " + db_path + ": " + sqlite3_errmsg(db_.get()));
  TSqliteStatement select(st);
  int step;
  while ((step = sqlite3_step(st)) == SQLITE_ROW)
    ApplyToMemory({Column(st, 0), Column(st, 1), Column(st, 2), Column(st, 3)});
  if (step != SQLITE_DONE)
    throw THubStoreError("cannot read " + db_path + ": " + sqlite3_errmsg(db_.get()));
}

THubStore::~THubStore() = default;

void THubStore::ApplyToMemory(const THubTriple& triple) {
  auto [it, added] = index_.try_emplace({triple.object, triple.attribute}, triples_.size());
  if (added) {
    triples_.push_back(triple);
  } else {
    triples_[it->second].value = triple.value;
    triples_[it->second].time = triple.time;
  }
}

bool THubStore::ApplyToDatabase(const std::vector<THubTriple>& batch, std::string& error) {
  if (!Exec(db_.get(), "BEGIN IMMEDIATE", error)) return false;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db_.get(),
                               "INSERT INTO triples (object, attribute, value, time)"
                               " VALUES (?1, ?2, ?3, ?4)"
                               " ON CONFLICT (object, attribute)"
                               " DO UPDATE SET value = excluded.value, time = excluded.time",
                               -1, &st, nullptr) == SQLITE_OK;
  TSqliteStatement insert(st);
  for (size_t i = 0; ok && i < batch.size(); ++i) {
    const THubTriple& t = batch[i];
    ok = Bind(st, 1, t.object) && Bind(st, 2, t.attribute) && Bind(st, 3, t.value) &&
         Bind(st, 4, t.time) && sqlite3_step(st) == SQLITE_DONE &&
         sqlite3_reset(st) == SQLITE_OK;
  }
  if (ok) ok = Exec(db_.get(), "COMMIT", error);
  else error = sqlite3_errmsg(db_.get());
  if (!ok) {
    std::string ignored;
    Exec(db_.get(), "ROLLBACK", ignored);
  }
  return ok;
}

bool THubStore::Apply(const std::vector<THubTriple>& batch, std::string& error) {
  std::unique_lock<TFairSharedMutex> lock(mutex_);
  // The database first: when it refuses the batch, memory stays as it is.
  if (db_ && !ApplyToDatabase(batch, error)) return false;
  for (const THubTriple& t : batch) ApplyToMemory(t);
  return true;
}

bool THubStore::MatchesAny(const std::vector<THubQuery>& queries, const THubTriple& t) const {
  for (const THubQuery& q : queries)
    if (q.object.Matches(t.object) && q.attribute.Matches(t.attribute) && q.value.Matches(t.value))
      return true;
  return false;
}

void THubStore::Query(const std::vector<THubQuery>& queries,
                      const std::function<void(const THubTriple&)>& visit) const {
  std::shared_lock<TFairSharedMutex> lock(mutex_);
  const bool narrowed = std::all_of(queries.begin(), queries.end(), [](const THubQuery& q) {
    return !q.object.Prefix().empty();
  });
  if (!narrowed) {
    for (const THubTriple& t : triples_)
      if (MatchesAny(queries, t)) visit(t);
    return;
  }
  // Every match lies in the range of one of the prefixes; ranges may
  // overlap, so positions are made unique before they go out in store order.
  std::vector<size_t> found;
  for (const THubQuery& q : queries) {
    const std::string& prefix = q.object.Prefix();
    for (auto it = index_.lower_bound({prefix, std::string()});
         it != index_.end() && it->first.first.compare(0, prefix.size(), prefix) == 0; ++it)
      if (MatchesAny(queries, triples_[it->second])) found.push_back(it->second);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (size_t position : found) visit(triples_[position]);
}

size_t THubStore::Size() const {
  std::shared_lock<TFairSharedMutex> lock(mutex_);
  return triples_.size();
}
