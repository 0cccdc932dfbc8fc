// The station's databases on SQLite.
#include <sqlite3.h>

#include "platform/database.h"

namespace ps {
namespace {

// How long a statement waits for a lock another program holds on the file.
constexpr int kBusyMs = 200;

// Owns one open connection and closes it on destruction. execute and query both go through run and
// differ only in whether rows are collected.
class SqliteDatabase : public Database {
  public:
    // A statement that meets a lock another program holds keeps retrying for up to kBusyMs before
    // it fails busy.
    explicit SqliteDatabase(sqlite3* db) : db_(db) { sqlite3_busy_timeout(db_, kBusyMs); }
    ~SqliteDatabase() override { sqlite3_close_v2(db_); }

    bool execute(std::string_view sql, const std::vector<DbValue>& params) override {
        return run(sql, params, nullptr);
    }

    std::optional<std::vector<DbRow>> query(std::string_view sql,
                                            const std::vector<DbValue>& params) override {
        std::vector<DbRow> rows;
        if (!run(sql, params, &rows)) return std::nullopt;
        return rows;
    }

    std::string lastError() const override { return error_; }

  private:
    // Takes the connection's message before finalizing. Finalizing null does nothing, so a failed
    // prepare can pass its null statement here.
    bool fail(sqlite3_stmt* st) {
        error_ = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return false;
    }

    // Only the first statement in sql is compiled, because the tail pointer is discarded. Text
    // that compiles to no statement, such as an empty string, leaves st null and counts as a
    // failure.
    bool run(std::string_view sql, const std::vector<DbValue>& params, std::vector<DbRow>* rows) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) !=
                SQLITE_OK ||
            !st) {
            return fail(st);
        }
        // Placeholders count from 1, so params[0] binds ?1. Any value that is neither int64 nor
        // string binds NULL. SQLITE_TRANSIENT makes SQLite copy the text.
        for (size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            if (const auto* n = std::get_if<int64_t>(&params[i])) {
                rc = sqlite3_bind_int64(st, at, *n);
            } else if (const auto* t = std::get_if<std::string>(&params[i])) {
                rc = sqlite3_bind_text(st, at, t->data(), static_cast<int>(t->size()),
                                       SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(st, at);
            }
            if (rc != SQLITE_OK) return fail(st);
        }
        // Steps to the end even for execute, which discards rows, so a write takes effect. Any
        // result other than ROW or DONE fails, including busy after the timeout.
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) return fail(st);
            if (!rows) continue;
            DbRow row;
            const int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                // Only NULL and INTEGER keep their type. Floating values come back as their text,
                // and blobs as their raw bytes.
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_NULL:
                        row.emplace_back(std::monostate{});
                        break;
                    case SQLITE_INTEGER:
                        row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(st, c)));
                        break;
                    default: {
                        const auto* p = sqlite3_column_text(st, c);
                        row.emplace_back(
                            std::string(p ? reinterpret_cast<const char*>(p) : "",
                                        static_cast<size_t>(sqlite3_column_bytes(st, c))));
                    }
                }
            }
            rows->push_back(std::move(row));
        }
        sqlite3_finalize(st);
        // Cleared on success, so lastError describes only the latest call.
        error_.clear();
        return true;
    }

    sqlite3* db_;
    std::string error_;
};

}  // namespace

// Creates the file if it is absent. A failed open can still hand back a connection, so its message
// is read and the connection is closed.
std::unique_ptr<Database> OpenSqliteDatabase(const std::filesystem::path& file, std::string& why) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::make_unique<SqliteDatabase>(db);
}

std::string DbText(const DbValue& v) {
    if (const auto* t = std::get_if<std::string>(&v)) return *t;
    if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
    return {};
}

// stoll reads a leading number, so "42abc" gives 42. Non-numeric or out-of-range text gives 0, and
// so does NULL.
int64_t DbNumber(const DbValue& v) {
    if (const auto* n = std::get_if<int64_t>(&v)) return *n;
    if (const auto* t = std::get_if<std::string>(&v)) {
        try {
            return std::stoll(*t);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

}  // namespace ps
