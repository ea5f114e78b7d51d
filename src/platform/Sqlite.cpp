#include "platform/Sqlite.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

std::string Reason(sqlite3* db, int rc) {
  const int primary = rc & 0xFF;
  const int system = db ? sqlite3_system_errno(db) : 0;
  if (system != 0 && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_FULL ||
                      primary == SQLITE_READONLY || primary == SQLITE_PERM))
    return std::strerror(system);
  if (db)
    return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

} // namespace

std::unique_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string& path, int busyTimeoutMs, std::string& error) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = Reason(db, rc);
    sqlite3_close_v2(db);
    if ((rc & 0xFF) == SQLITE_CANTOPEN) {
      // SQLite's own errno is that of its last try (often a read-only
      // open after the real refusal); the system's answer to the open we
      // wanted says more: "Read-only file system", "Permission denied".
      const bool existed = ::access(path.c_str(), F_OK) == 0;
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        error = std::strerror(errno);
      } else {
        ::close(fd);
        if (!existed)
          ::unlink(path.c_str());
      }
    }
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

bool SqliteDatabase::Exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string SqliteDatabase::Error() const { return Reason(db_, sqlite3_extended_errcode(db_)); }

bool SqliteDatabase::Damaged() const {
  const int primary = sqlite3_errcode(db_) & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void SqliteDatabase::SetBusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }

bool SqliteDatabase::Busy() const { return (sqlite3_errcode(db_) & 0xFF) == SQLITE_BUSY; }

bool SqliteDatabase::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t SqliteDatabase::Changes() const { return sqlite3_changes64(db_); }

SqliteStatement::SqliteStatement(SqliteDatabase& db, const std::string& sql, bool persistent) {
  if (sqlite3_prepare_v3(db.Handle(), sql.c_str(), -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Bind(int i, std::int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
void SqliteStatement::BindReal(int i, double value) { sqlite3_bind_double(stmt_, i, value); }
void SqliteStatement::BindText(int i, std::string_view text) {
  sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}
void SqliteStatement::BindBlob(int i, std::string_view bytes) {
  // An empty record is still a value, not NULL: SQLite takes a null pointer
  // for NULL, so an empty one gets a pointer of its own.
  static const char none = 0;
  sqlite3_bind_blob(stmt_, i, bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}
void SqliteStatement::BindNull(int i) { sqlite3_bind_null(stmt_, i); }

SqliteStatement::StepResult SqliteStatement::Step() {
  switch (sqlite3_step(stmt_)) {
  case SQLITE_ROW:
    return Row;
  case SQLITE_DONE:
    return Done;
  default:
    return Failed;
  }
}

void SqliteStatement::Reset(bool clear) {
  sqlite3_reset(stmt_);
  if (clear)
    sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::IsNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
std::int64_t SqliteStatement::Int(int c) const { return sqlite3_column_int64(stmt_, c); }
double SqliteStatement::Real(int c) const { return sqlite3_column_double(stmt_, c); }
std::string SqliteStatement::Text(int c) const {
  const unsigned char* t = sqlite3_column_text(stmt_, c);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
           : std::string();
}

std::string_view SqliteStatement::Blob(int c) const {
  const void* b = sqlite3_column_blob(stmt_, c);
  return b ? std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
           : std::string_view();
}

void SetSqliteFileAside(const std::string& path, const std::string& aside) {
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (std::filesystem::exists(path + "-wal", ec))
    std::filesystem::rename(path + "-wal", aside + "-wal", ec);
  std::filesystem::remove(path + "-shm", ec);
}

} // namespace platform
