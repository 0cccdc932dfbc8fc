// A small database file of the station's own (the stored-value transaction tables), reached
// through prepared statements only: every value is bound as a parameter, never written into the
// statement's text. Each open is its own connection, released when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ps {

// A column value: SQL NULL, a whole number or a text.
using DbValue = std::variant<std::monostate, int64_t, std::string>;
using DbRow = std::vector<DbValue>;

class Database {
  public:
    virtual ~Database() = default;

    // One statement with its parameters bound in order (?1, ?2 ...); false on any failure.
    virtual bool execute(std::string_view sql, const std::vector<DbValue>& params = {}) = 0;
    // A query's rows in the order the statement gives them; nothing on any failure.
    virtual std::optional<std::vector<DbRow>> query(std::string_view sql,
                                                    const std::vector<DbValue>& params = {}) = 0;
    // Why the last call failed.
    virtual std::string lastError() const = 0;
};

// Opens the SQLite file, creating it when missing; null with the reason when it cannot be opened.
std::unique_ptr<Database> OpenSqliteDatabase(const std::filesystem::path& file, std::string& why);

// A column as text (numbers in decimal, NULL as empty) and as a number (0 unless numeric).
std::string DbText(const DbValue& v);
int64_t DbNumber(const DbValue& v);

}  // namespace ps
