#pragma once
// RAII for the SQLite C API: a database closes, a statement finalizes.

#include <sqlite3.h>

#include <memory>

struct TSqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct TSqliteFinalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using TSqliteDb = std::unique_ptr<sqlite3, TSqliteClose>;
using TSqliteStatement = std::unique_ptr<sqlite3_stmt, TSqliteFinalize>;
