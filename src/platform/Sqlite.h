#pragma once
// A small face for the SQLite C API: one connection, prepared statements,
// and failures in words a user can act on. What is stored and queried is
// the caller's.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class SqliteDatabase {
public:
  // Opens |path| for reading and writing, creating the file when missing;
  // another connection's write lock is waited for at most |busyTimeoutMs|.
  // Null with |error| (the system's reason where it refused: "No such file
  // or directory", "Read-only file system", ...).
  static std::unique_ptr<SqliteDatabase> Open(const std::string& path, int busyTimeoutMs, std::string& error);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements that return nothing the caller needs.
  bool Exec(const std::string& sql);
  // The last failure's reason, and whether it was the database itself
  // being damaged or not a database at all.
  std::string Error() const;
  bool Damaged() const;
  // Whether it was another connection's lock ("database is locked").
  bool Busy() const;
  bool InTransaction() const;
  // Another connection's lock is waited for at most this long from now on.
  void SetBusyTimeout(int ms);
  // Rows the last INSERT, UPDATE or DELETE changed.
  std::int64_t Changes() const;
  sqlite3* Handle() const { return db_; }

private:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

class SqliteStatement {
public:
  enum StepResult { Row, Done, Failed };

  // |persistent|: kept for the life of the connection and run often.
  SqliteStatement(SqliteDatabase& db, const std::string& sql, bool persistent = false);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  // Parameters count from 1.
  void Bind(int i, std::int64_t value);
  void BindReal(int i, double value);
  // The text must stay unchanged until the next Step.
  void BindText(int i, std::string_view text);
  // The bytes must stay unchanged until the next Step.
  void BindBlob(int i, std::string_view bytes);
  void BindNull(int i);
  StepResult Step();
  // Ready to run again (bindings kept unless |clear|).
  void Reset(bool clear = false);
  // Columns count from 0.
  bool IsNull(int c) const;
  std::int64_t Int(int c) const;
  double Real(int c) const;
  std::string Text(int c) const;
  // Valid until the next Step or Reset.
  std::string_view Blob(int c) const;

private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Moves a damaged database file |path| out of the way to |aside|, with its
// write-ahead log; the log's shared-memory index, a cache, is removed.
void SetSqliteFileAside(const std::string& path, const std::string& aside);

} // namespace platform
