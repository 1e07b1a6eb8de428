#include "sqlitekit/database.h"

namespace msgrelay::sqlitekit {

Statement::Statement(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (db != nullptr && sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw,
                                            nullptr) == SQLITE_OK) {
        stmt_.reset(raw);
        ok_ = raw != nullptr;  // text holding no statement prepares to nothing
    }
}

// Binds on a statement that failed to prepare do nothing: the failure is already remembered.
Statement& Statement::Bind(int index, const char* text) {
    if (text == nullptr) {
        if (stmt_ != nullptr) {
            ok_ = ok_ && sqlite3_bind_null(stmt_.get(), index) == SQLITE_OK;
        }
        return *this;
    }
    return Bind(index, std::string_view(text));
}

Statement& Statement::Bind(int index, std::string_view text) {
    if (stmt_ != nullptr) {
        // An empty view may carry no pointer, which SQLite would bind as NULL rather than "".
        const char* data = text.data() != nullptr ? text.data() : "";
        ok_ = ok_ && sqlite3_bind_text(stmt_.get(), index, data, static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
    }
    return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
    if (stmt_ != nullptr) {
        ok_ = ok_ && sqlite3_bind_int64(stmt_.get(), index, value) == SQLITE_OK;
    }
    return *this;
}

int Statement::Step() {
    return Valid() ? sqlite3_step(stmt_.get()) : SQLITE_MISUSE;
}

void Statement::Reset() {
    if (stmt_ == nullptr) {
        return;
    }
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
    ok_ = true;
}

std::string_view Statement::Text(int column) const {
    if (stmt_ == nullptr) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
    if (text == nullptr) {
        return {};
    }
    return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), column))};
}

int64_t Statement::Int(int column) const {
    return stmt_ != nullptr ? sqlite3_column_int64(stmt_.get(), column) : 0;
}

}  // namespace msgrelay::sqlitekit
