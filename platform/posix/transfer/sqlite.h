// SQLite, loaded when the transfer service is first used rather than linked:
// most hosts never start a job, and a library that the dynamic linker loads
// with the host adds a fifth to the start of every host.
#pragma once

#include <sqlite3.h>

namespace Kestrow::Posix::Transfer {

#define KESTROW_SQLITE_FUNCTIONS(F)                                                             \
    F(open_v2)                                                                                  \
    F(close) F(busy_timeout) F(exec) F(changes) F(total_changes) F(prepare_v2) F(finalize)      \
        F(reset) F(clear_bindings) F(step) F(bind_int64) F(bind_text) F(bind_blob) F(bind_null) \
            F(column_type) F(column_int64) F(column_text) F(column_blob) F(column_bytes)

// The functions of SQLite that the job store calls, named without their
// sqlite3_ prefix.
struct SqliteFunctions {
#define KESTROW_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name;
    KESTROW_SQLITE_FUNCTIONS(KESTROW_SQLITE_MEMBER)
#undef KESTROW_SQLITE_MEMBER
};

// SQLite's functions, loaded on the first call; null when the library or
// one of its functions cannot be found.
const SqliteFunctions* Sqlite();

}  // namespace Kestrow::Posix::Transfer
