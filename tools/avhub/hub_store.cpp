/*
 * Holds triples in a vector of shared pointers with a sorted map from (object, attribute) to
 * vector position, and mirrors each change into an optional SQLite table. A batch takes one path
 * under the exclusive lock: find the stale keys, commit to the database, then change memory, so a
 * refused batch leaves both as they were. Readers take the shared lock just long enough to copy
 * pointers, then use the triples without it. Positions must match between map and vector, so
 * removal empties a place, and places move only when they are closed up together.
 */
#include "tools/avhub/hub_store.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "tools/avhub/document_scope.h"

namespace {

// Texts are bytes of any kind, so they are stored as blobs, never as text
// that SQLite might take for UTF-8.
bool Bind(sqlite3_stmt* st, int column, const std::string& text) {
  // An empty string still has a non-null data pointer, so it is bound as a blob of length zero and
  // not as NULL, which the NOT NULL columns would refuse.
  return sqlite3_bind_blob(st, column, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string Column(sqlite3_stmt* st, int column) {
  // SQLite returns a null pointer for a blob of length zero, so null reads back as the empty
  // string that Bind stored.
  const void* data = sqlite3_column_blob(st, column);
  const int size = sqlite3_column_bytes(st, column);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  // SQLite may fail without setting a message, hence the fallback to the connection's last error.
  // A message it does set belongs to the caller and is freed once copied.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

}  // namespace

THubStore::THubStore(const std::string& db_path) {
  if (db_path.empty()) return;
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db_.reset(raw);  // closed also when opening failed
  if (rc != SQLITE_OK)
    throw THubStoreError("cannot open " + db_path + ": " +
                         (raw ? sqlite3_errmsg(raw) : "no memory"));
  // A lock held by another connection is waited for up to five seconds before a statement fails as
  // busy.
  sqlite3_busy_timeout(db_.get(), 5000);
  std::string error;
  // SQLite fills seq itself with increasing numbers, which records the order of arrival. The
  // UNIQUE pair is also what the upsert in ApplyToDatabase names as its conflict target.
  if (!Exec(db_.get(),
            "CREATE TABLE IF NOT EXISTS triples ("
            " seq INTEGER PRIMARY KEY,"
            " object BLOB NOT NULL, attribute BLOB NOT NULL,"
            " value BLOB NOT NULL, time BLOB NOT NULL,"
            " UNIQUE (object, attribute))",
            error))
    throw THubStoreError("cannot use " + db_path + ": " + error);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_.get(),
                         "SELECT time, object, attribute, value FROM triples ORDER BY seq", -1, &st,
                         nullptr) != SQLITE_OK)
    throw THubStoreError("cannot read " + db_path + ": " + sqlite3_errmsg(db_.get()));
  TSqliteStatement select(st);
  int step;
  // Rows arrive by seq, so replaying them rebuilds the positions in stored order. No lock is
  // needed, as nobody else can reach the object during construction.
  while ((step = sqlite3_step(st)) == SQLITE_ROW)
    ApplyToMemory({Column(st, 0), Column(st, 1), Column(st, 2), Column(st, 3)});
  if (step != SQLITE_DONE)
    throw THubStoreError("cannot read " + db_path + ": " + sqlite3_errmsg(db_.get()));
}

THubStore::~THubStore() = default;

void THubStore::ApplyToMemory(const THubTriple& triple) {
  // The next free position is offered with the key. If the key exists, the map keeps the old
  // position, so a new value does not move the triple in store order.
  auto [found, added] = index_.try_emplace({triple.object, triple.attribute}, triples_.size());
  if (added) {
    triples_.push_back(std::make_shared<THubTriple>(triple));
    return;
  }
  std::shared_ptr<THubTriple>& held = triples_[found->second];
  // Under the exclusive lock no snapshot can take a new share, so a count of
  // one means nobody else sees this triple. Otherwise a new triple takes the
  // old one's place, and the readers holding the old one keep it as it was.
  if (held.use_count() == 1) {
    held->value = triple.value;
    held->time = triple.time;
  } else {
    held = std::make_shared<THubTriple>(triple);
  }
}

void THubStore::Compact() {
  // Both conditions must hold, which spreads the cost of a pass over many removals. With 10000
  // places, 4500 removed are too few and 5000 are enough.
  if (removed_ < 4096 || removed_ < triples_.size() / 2) return;
  std::vector<size_t> moved(triples_.size());
  size_t kept = 0;
  for (size_t i = 0; i < triples_.size(); ++i) {
    // Each old position maps to its new one: places A, empty, C give 0, 1, 1, so C moves from 2 to
    // 1. As kept never passes i, no unread place is overwritten.
    moved[i] = kept;
    if (triples_[i]) triples_[kept++] = std::move(triples_[i]);
  }
  triples_.resize(kept);
  for (auto& entry : index_) entry.second = moved[entry.second];
  removed_ = 0;
}

std::vector<std::pair<std::string, std::string>> THubStore::Stale(
    const std::vector<THubTriple>& batch) const {
  std::vector<std::pair<std::string, std::string>> stale;
  const std::vector<std::string> documents = WholeDocumentsIn(batch);
  if (documents.empty()) return stale;
  std::set<std::pair<std::string, std::string>> written;
  for (const THubTriple& t : batch) written.emplace(t.object, t.attribute);
  for (const std::string& n : documents) {
    const std::string prefix = n + ".";
    // An empty attribute sorts before any other, so the search starts at the first key whose
    // object begins with the prefix, and the loop ends at the first object that does not.
    for (auto it = index_.lower_bound({prefix, std::string()});
         it != index_.end() && it->first.first.compare(0, prefix.size(), prefix) == 0; ++it)
      if (IsDocumentObject(it->first.first, n) && !written.count(it->first))
        stale.push_back(it->first);
  }
  return stale;
}

bool THubStore::ApplyToDatabase(const std::vector<THubTriple>& batch,
                                const std::vector<std::pair<std::string, std::string>>& stale,
                                std::string& error) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here,
  // before any row has changed.
  if (!Exec(db_.get(), "BEGIN IMMEDIATE", error)) return false;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db_.get(),
                               "INSERT INTO triples (object, attribute, value, time)"
                               " VALUES (?1, ?2, ?3, ?4)"
                               " ON CONFLICT (object, attribute)"
                               " DO UPDATE SET value = excluded.value, time = excluded.time",
                               -1, &st, nullptr) == SQLITE_OK;
  TSqliteStatement insert(st);
  sqlite3_stmt* del = nullptr;
  ok = ok &&
       sqlite3_prepare_v2(db_.get(), "DELETE FROM triples WHERE object = ?1 AND attribute = ?2", -1,
                          &del, nullptr) == SQLITE_OK;
  TSqliteStatement remove(del);
  // Once ok is false no further statement runs. The reset after each step lets the same prepared
  // statement take the next key.
  for (size_t i = 0; ok && i < stale.size(); ++i)
    ok = Bind(del, 1, stale[i].first) && Bind(del, 2, stale[i].second) &&
         sqlite3_step(del) == SQLITE_DONE && sqlite3_reset(del) == SQLITE_OK;
  for (size_t i = 0; ok && i < batch.size(); ++i) {
    const THubTriple& t = batch[i];
    ok = Bind(st, 1, t.object) && Bind(st, 2, t.attribute) && Bind(st, 3, t.value) &&
         Bind(st, 4, t.time) && sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  // The error text is taken before the rollback, because a later call on the connection would
  // replace it.
  if (ok)
    ok = Exec(db_.get(), "COMMIT", error);
  else
    error = sqlite3_errmsg(db_.get());
  if (!ok) {
    std::string ignored;
    Exec(db_.get(), "ROLLBACK", ignored);
  }
  return ok;
}

bool THubStore::Apply(const std::vector<THubTriple>& batch, std::string& error) {
  std::unique_lock<TFairSharedMutex> lock(mutex_);
  // Computed before either copy changes, so the database and memory drop the same keys.
  const std::vector<std::pair<std::string, std::string>> stale = Stale(batch);
  // The database first: when it refuses the batch, memory stays as it is.
  if (db_ && !ApplyToDatabase(batch, stale, error)) return false;
  for (const auto& key : stale) {
    auto it = index_.find(key);
    // The place stays, empty, so the positions held in index_ for other triples remain right. A
    // snapshot that shares the triple keeps it alive.
    triples_[it->second].reset();
    ++removed_;
    index_.erase(it);
  }
  for (const THubTriple& t : batch) ApplyToMemory(t);
  Compact();
  return true;
}

namespace {

// The cost of trying one query line on a triple, in the units of Snapshot.
size_t Cost(const THubQuery& q) {
  return q.object.Pieces() + q.attribute.Pieces() + q.value.Pieces();
}

bool Matches(const THubQuery& q, const THubTriple& t) {
  return q.object.Matches(t.object) && q.attribute.Matches(t.attribute) && q.value.Matches(t.value);
}

}  // namespace

bool THubStore::Snapshot(const std::vector<THubQuery>& queries, size_t work_limit,
                         std::vector<TTripleRef>& found) const {
  found.clear();
  size_t cost_all = 0;
  for (const THubQuery& q : queries) cost_all += Cost(q);
  std::shared_lock<TFairSharedMutex> lock(mutex_);
  // With no queries this is true, and the loop over them then finds nothing.
  const bool narrowed = std::all_of(queries.begin(), queries.end(),
                                    [](const THubQuery& q) { return !q.object.Prefix().empty(); });
  size_t work = 0;
  if (!narrowed) {
    for (const auto& t : triples_) {
      if (!t) continue;
      // Every line is charged for each triple, even if an earlier one matches. Lines costing 3 and
      // 2 over 100 triples need 500 units, so a limit of 499 fails at the last triple.
      if ((work += cost_all) > work_limit) {
        found.clear();
        return false;
      }
      for (const THubQuery& q : queries)
        if (Matches(q, *t)) {
          found.push_back(t);
          break;
        }
    }
    return true;
  }
  // Every match lies in the range of the prefix of a query line it matches,
  // so each line is tried on its own range only. Ranges may overlap, so
  // positions are made unique before the triples go out in store order.
  std::vector<size_t> positions;
  for (const THubQuery& q : queries) {
    const std::string& prefix = q.object.Prefix();
    const size_t cost = Cost(q);
    for (auto it = index_.lower_bound({prefix, std::string()});
         it != index_.end() && it->first.first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if ((work += cost) > work_limit) return false;
      // Keys leave index_ when their place is emptied, so a position found through it always holds
      // a triple.
      if (Matches(q, *triples_[it->second])) positions.push_back(it->second);
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  found.reserve(positions.size());
  for (size_t p : positions) found.push_back(triples_[p]);
  return true;
}

void THubStore::Query(const std::vector<THubQuery>& queries,
                      const std::function<void(const THubTriple&)>& visit) const {
  std::vector<TTripleRef> found;
  // No sum can exceed the largest size_t, so the result needs no check. The lock is released
  // before visit runs, so visit may itself call into the store.
  Snapshot(queries, std::numeric_limits<size_t>::max(), found);
  for (const TTripleRef& t : found) visit(*t);
}

size_t THubStore::Size() const {
  std::shared_lock<TFairSharedMutex> lock(mutex_);
  return triples_.size() - removed_;
}
