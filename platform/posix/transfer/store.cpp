#include "platform/posix/transfer/store.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unordered_map>

#include "platform/posix/system/temporary_folder.h"
#include "platform/posix/transfer/sqlite.h"
#include "platform/posix/system/trusted_paths.h"

namespace Kestrow::Posix::Transfer {
namespace {

constexpr const char* kDatabaseName = "transfers.sqlite";
// The room that the store keeps on its disk: enough for a dozen changes or
// more (each writes a few pages of 4 KiB to the write-ahead log).
constexpr const char* kRoomName = "transfers.room";
constexpr off_t kRoomBytes = 256 * 1024;
constexpr const char* kChangesName = "transfers.changes";
constexpr int kBusyMilliseconds = 30000;  // another process's transaction is short
constexpr Time kTombstoneLife = 24 * 3600 * 1000;

// SQLite's functions: Open loads them before it makes a store.
const SqliteFunctions& Sql() { return *Sqlite(); }

// Thrown by the helpers below, caught where a store operation returns.
struct SqlError {
    int code;
};

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS jobs(
    number INTEGER PRIMARY KEY AUTOINCREMENT,
    id BLOB NOT NULL UNIQUE,
    name BLOB NOT NULL,
    state INTEGER NOT NULL,
    program BLOB,
    parameters BLOB,
    no_progress_timeout INTEGER NOT NULL,
    retry_delay INTEGER NOT NULL,
    error_count INTEGER NOT NULL DEFAULT 0,
    error_context INTEGER NOT NULL DEFAULT 0,
    error_code INTEGER NOT NULL DEFAULT 0,
    stalled_since INTEGER,
    retry_at INTEGER,
    notified INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL,
    notify_flags INTEGER NOT NULL DEFAULT 3,
    callback TEXT,
    created INTEGER NOT NULL DEFAULT 0,
    transferred_at INTEGER);
CREATE TABLE IF NOT EXISTS files(
    job INTEGER NOT NULL,
    position INTEGER NOT NULL,
    remote_name BLOB NOT NULL,
    local_name BLOB NOT NULL,
    url TEXT NOT NULL,
    path TEXT NOT NULL,
    temporary TEXT,
    total INTEGER NOT NULL DEFAULT -1,
    transferred INTEGER NOT NULL DEFAULT 0,
    complete INTEGER NOT NULL DEFAULT 0,
    validator TEXT NOT NULL DEFAULT '',
    PRIMARY KEY(job, position));
)";

// What the schema adds to a database of an earlier version, and the index
// through which every look for jobs of some states (those due, those to list,
// those to purge) reads only those jobs, however many others there are.
constexpr int kSchemaVersion = 3;
const char* const kAddedColumns[] = {
    "ALTER TABLE jobs ADD COLUMN notify_flags INTEGER NOT NULL DEFAULT 3",
    "ALTER TABLE jobs ADD COLUMN callback TEXT",
    "ALTER TABLE jobs ADD COLUMN created INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE jobs ADD COLUMN transferred_at INTEGER",
};
const char* const kIndexes = "CREATE INDEX IF NOT EXISTS jobs_by_state ON jobs(state, number)";

// A job state, and a list of them ("(0, 1)"), as SQL text: the statements
// name the states they mean.
std::string State(BG_JOB_STATE state) { return std::to_string(static_cast<int>(state)); }

std::string States(std::initializer_list<BG_JOB_STATE> states) {
    std::string list;
    for (const BG_JOB_STATE state : states) list += (list.empty() ? "(" : ", ") + State(state);
    return list + ")";
}

// The states in which a job is the worker's to move; those in which the
// worker moves it now; those after which nothing more happens to it. Made
// when a statement first needs them, not when the library is loaded.
const std::string& MovingStates() {
    static const std::string states =
        States({BG_JOB_STATE_QUEUED, BG_JOB_STATE_CONNECTING, BG_JOB_STATE_TRANSFERRING,
                BG_JOB_STATE_TRANSIENT_ERROR});
    return states;
}

const std::string& WorkingStates() {
    static const std::string states = States({BG_JOB_STATE_CONNECTING, BG_JOB_STATE_TRANSFERRING});
    return states;
}

const std::string& EndedStates() {
    static const std::string states = States({BG_JOB_STATE_ACKNOWLEDGED, BG_JOB_STATE_CANCELLED});
    return states;
}

// The jobs that a worker moves now, as a condition on the statement's first
// parameter, the time: those that wait for it or that it moves, and those
// in a transient error whose retry is due.
const std::string& DueJobs() {
    static const std::string condition =
        "(state IN " +
        States({BG_JOB_STATE_QUEUED, BG_JOB_STATE_CONNECTING, BG_JOB_STATE_TRANSFERRING}) +
        " OR (state = " + State(BG_JOB_STATE_TRANSIENT_ERROR) + " AND retry_at <= ?1))";
    return condition;
}

}  // namespace

// The connection, and the statements it has prepared: a statement is
// prepared once and used again, which costs a tenth of preparing it anew.
struct Store::Database {
    explicit Database(sqlite3* opened) : handle(opened) {}
    ~Database() {
        for (auto& [sql, statement] : idle) Sql().finalize(statement);
        Sql().close(handle);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle;
    // Each prepared statement while no one uses it (null while one does).
    std::unordered_map<std::string, sqlite3_stmt*> idle;
};

namespace {

using Database = Store::Database;

class Statement {
public:
    Statement(Database& database, const std::string& sql) : database_(database), sql_(sql) {
        const auto kept = database.idle.find(sql);
        if (kept != database.idle.end() && kept->second != nullptr) {
            statement_ = kept->second;
            kept->second = nullptr;
            return;
        }
        Check(Sql().prepare_v2(database.handle, sql.c_str(), -1, &statement_, nullptr));
    }
    ~Statement() {
        if (statement_ == nullptr) return;
        Sql().reset(statement_);
        Sql().clear_bindings(statement_);
        sqlite3_stmt*& slot = database_.idle[sql_];
        if (slot == nullptr) {
            slot = statement_;
        } else {
            Sql().finalize(statement_);  // another of the same was in use meanwhile
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value) {
        Check(Sql().bind_int64(statement_, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        Check(Sql().bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, const WideString& text) {
        Check(Sql().bind_blob(statement_, index, text.data(),
                              static_cast<int>(text.size() * sizeof(WCHAR)), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, const GUID& id) {
        Check(Sql().bind_blob(statement_, index, &id, sizeof id, SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, const std::optional<WideString>& text) {
        if (text) return Bind(index, *text);
        Check(Sql().bind_null(statement_, index));
        return *this;
    }
    Statement& Bind(int index, const std::optional<std::int64_t>& value) {
        return value ? Bind(index, *value) : BindNull(index);
    }
    Statement& BindNull(int index) {
        Check(Sql().bind_null(statement_, index));
        return *this;
    }

    // True while there is a row to read.
    bool Step() {
        const int result = Sql().step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) throw SqlError{result};
        return false;
    }
    // Runs a statement that gives no rows; the number of rows it changed.
    int Run() {
        while (Step()) {
        }
        return Sql().changes(database_.handle);
    }

    bool IsNull(int column) const { return Sql().column_type(statement_, column) == SQLITE_NULL; }
    std::int64_t Int(int column) const { return Sql().column_int64(statement_, column); }
    std::string Text(int column) const {
        const auto* text = Sql().column_text(statement_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(Sql().column_bytes(statement_, column)))
                    : std::string();
    }
    WideString Wide(int column) const {
        const void* data = Sql().column_blob(statement_, column);
        const auto bytes = static_cast<std::size_t>(Sql().column_bytes(statement_, column));
        WideString text(bytes / sizeof(WCHAR), u'\0');
        if (data != nullptr) std::memcpy(text.data(), data, text.size() * sizeof(WCHAR));
        return text;
    }
    std::optional<WideString> OptionalWide(int column) const {
        if (IsNull(column)) return std::nullopt;
        return Wide(column);
    }
    GUID Id(int column) const {
        GUID id{};
        if (Sql().column_bytes(statement_, column) == sizeof id) {
            std::memcpy(&id, Sql().column_blob(statement_, column), sizeof id);
        }
        return id;
    }

private:
    void Check(int result) {
        if (result != SQLITE_OK) throw SqlError{result};
    }

    Database& database_;
    std::string sql_;
    sqlite3_stmt* statement_ = nullptr;
};

void Execute(Database& database, const char* sql) { Statement(database, sql).Run(); }

// The version of the schema that the database has (0 for a new one).
std::int64_t SchemaVersion(Database& database) {
    Statement version(database, "PRAGMA user_version");
    return version.Step() ? version.Int(0) : 0;
}

// Statements that are run once, not kept.
void ExecuteScript(Database& database, const char* sql) {
    const int result = Sql().exec(database.handle, sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) throw SqlError{result};
}

// A write transaction, taken at once so that a read-then-write cannot be
// overtaken by another process; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& database) : database_(database) {
        Execute(database, "BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (!done_) Sql().exec(database_.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        Execute(database_, "COMMIT");
        done_ = true;
    }

private:
    Database& database_;
    bool done_ = false;
};

// A read transaction: what several statements read is one state of the
// database.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& database) : database_(database) {
        Execute(database, "BEGIN");
    }
    ~ReadTransaction() { Sql().exec(database_.handle, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database& database_;
};

HRESULT FromSqlite(int code) {
    switch (code & 0xFF) {
        case SQLITE_FULL:
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case SQLITE_NOMEM:
            return E_OUTOFMEMORY;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return E_ACCESSDENIED;
        default:
            return E_FAIL;
    }
}

// A new identifier, random as version 4 identifiers are.
GUID NewId() {
    GUID id;
    auto* bytes = reinterpret_cast<unsigned char*>(&id);
    for (std::size_t got = 0; got < sizeof id;) {
        const ssize_t read = getrandom(bytes + got, sizeof id - got, 0);
        if (read > 0) got += static_cast<std::size_t>(read);
    }
    id.Data3 = static_cast<WORD>((id.Data3 & 0x0FFF) | 0x4000);
    id.Data4[0] = static_cast<BYTE>((id.Data4[0] & 0x3F) | 0x80);
    return id;
}

JobRecord ReadJobRow(const Statement& row) {
    JobRecord job;
    job.number = row.Int(0);
    job.id = row.Id(1);
    job.displayName = row.Wide(2);
    job.state = static_cast<BG_JOB_STATE>(row.Int(3));
    job.notifyProgram = row.OptionalWide(4);
    job.notifyParameters = row.OptionalWide(5);
    job.noProgressTimeout = static_cast<ULONG>(row.Int(6));
    job.retryDelay = static_cast<ULONG>(row.Int(7));
    job.errorCount = static_cast<ULONG>(row.Int(8));
    job.errorContext = static_cast<BG_ERROR_CONTEXT>(row.Int(9));
    job.errorCode = static_cast<HRESULT>(row.Int(10));
    job.notifyFlags = static_cast<ULONG>(row.Int(11));
    job.callbackHolder = row.Text(12);
    job.created = row.Int(13);
    job.modified = row.Int(14);
    if (!row.IsNull(15)) job.transferredAt = row.Int(15);
    return job;
}

#define JOB_COLUMNS                                                                    \
    "number, id, name, state, program, parameters, no_progress_timeout, retry_delay, " \
    "error_count, error_context, error_code, notify_flags, callback, created, modified, " \
    "transferred_at"

std::vector<FileRecord> ReadFiles(Database& database, std::int64_t job) {
    Statement select(database,
                     "SELECT position, remote_name, local_name, url, path, temporary, total, "
                     "transferred, complete, validator FROM files WHERE job = ? ORDER BY position");
    select.Bind(1, job);
    std::vector<FileRecord> files;
    while (select.Step()) {
        FileRecord file;
        file.position = static_cast<int>(select.Int(0));
        file.remoteName = select.Wide(1);
        file.localName = select.Wide(2);
        file.url = select.Text(3);
        file.path = select.Text(4);
        file.temporary = select.Text(5);
        file.total = static_cast<UINT64>(select.Int(6));
        file.transferred = static_cast<UINT64>(select.Int(7));
        file.complete = select.Int(8) != 0;
        file.validator = select.Text(9);
        files.push_back(std::move(file));
    }
    return files;
}

// The job with the id, with its files; nothing when there is none.
std::optional<JobRecord> FindJob(Database& database, const GUID& id) {
    Statement select(database, "SELECT " JOB_COLUMNS " FROM jobs WHERE id = ?");
    select.Bind(1, id);
    if (!select.Step()) return std::nullopt;
    JobRecord job = ReadJobRow(select);
    job.files = ReadFiles(database, job.number);
    return job;
}

void SetState(Database& database, std::int64_t job, BG_JOB_STATE state) {
    Statement update(database, "UPDATE jobs SET state = ?, modified = ? WHERE number = ?");
    update.Bind(1, state).Bind(2, Now()).Bind(3, job).Run();
}

// Syncs the folder that holds the path, so that a rename in it lasts.
void SyncFolderOf(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file that each change writes (see ChangesPath), opened for writing:
// made by us, readable by the user alone; -1 when it cannot be had.
int OpenChanges(const std::string& folder) {
    const std::string path = folder + "/" + kChangesName;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
                    status.st_uid != geteuid() || (status.st_mode & 077) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

const std::string& NotifiedStates() {
    static const std::string states = States({BG_JOB_STATE_ERROR, BG_JOB_STATE_TRANSFERRED});
    return states;
}

// The jobs whose end has a notify command line that has not run yet.
const std::string& UntoldEnds() {
    static const std::string jobs =
        "state IN " + NotifiedStates() + " AND notified = 0 AND program IS NOT NULL";
    return jobs;
}

}  // namespace

HRESULT FileError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case EACCES:
        case EPERM:
        case EROFS:
            return E_ACCESSDENIED;
        case ENOENT:
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        default:
            return E_FAIL;
    }
}

Time Now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<Time>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

HRESULT Store::Open(std::shared_ptr<Store>& store) {
    const auto folder = PrivateStateFolder();
    if (!folder) return E_ACCESSDENIED;
    return OpenFolder(*folder, store);
}

HRESULT Store::OpenFolder(const std::string& folder, std::shared_ptr<Store>& store) {
    // Without SQLite the service is not there, as on a Windows system without it.
    if (Sqlite() == nullptr) return REGDB_E_CLASSNOTREG;
    if (!IsPrivateFolder(folder)) return E_ACCESSDENIED;
    // The database is made by us, readable by the user alone, and never a
    // file that someone else has put in its place; SQLite gives its journals
    // the same mode. An existing database is looked at by name only: closing
    // a descriptor of it would drop the locks that this process's other
    // connections hold on it.
    const std::string path = folder + "/" + kDatabaseName;
    static std::mutex creating;
    {
        std::lock_guard<std::mutex> lock(creating);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        } else if (errno != EEXIST) {
            return E_ACCESSDENIED;
        }
    }
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        return E_ACCESSDENIED;
    }

    sqlite3* handle = nullptr;
    const int opened = Sql().open_v2(
        path.c_str(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        Sql().close(handle);
        return FromSqlite(opened);
    }
    std::unique_ptr<Database> database(new (std::nothrow) Database(handle));
    if (!database) {
        Sql().close(handle);
        return E_OUTOFMEMORY;
    }
    Sql().busy_timeout(handle, kBusyMilliseconds);
    std::shared_ptr<Store> opening(new (std::nothrow)
                                       Store(folder, std::move(database), OpenChanges(folder)));
    if (!opening) return E_OUTOFMEMORY;
    const HRESULT prepared = opening->Guarded([&] {
        Database& db = *opening->database_;
        // The write-ahead log lets readers and a writer work at once.
        Execute(db, "PRAGMA journal_mode = WAL");
        if (SchemaVersion(db) < kSchemaVersion) {
            Transaction transaction(db);
            ExecuteScript(db, kSchema);
            for (const char* column : kAddedColumns) {
                // A database of this version has the column already.
                Sql().exec(db.handle, column, nullptr, nullptr, nullptr);
            }
            ExecuteScript(db, kIndexes);
            ExecuteScript(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
            transaction.Commit();
        }
        // Ended jobs stay a day, for those who still hold them.
        Statement purge(db,
                        "DELETE FROM jobs WHERE state IN " + EndedStates() + " AND modified < ?");
        purge.Bind(1, Now() - kTombstoneLife).Run();
        return S_OK;
    });
    if (FAILED(prepared)) return prepared;
    opening->KeepRoom();
    store = std::move(opening);
    return S_OK;
}

Store::Store(std::string folder, std::unique_ptr<Database> database, int changes)
    : folder_(std::move(folder)), database_(std::move(database)), changes_(changes) {}

Store::~Store() {
    if (changes_ >= 0) close(changes_);
}

template <typename Work>
HRESULT Store::Guarded(Work work) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int before = Sql().total_changes(database_->handle);
    for (bool roomGiven = false;; roomGiven = true) {
        try {
            const HRESULT result = work();
            // Whoever waits for the jobs' changes is woken.
            if (changes_ >= 0 && Sql().total_changes(database_->handle) != before) {
                const ssize_t wrote = pwrite(changes_, "", 1, 0);
                static_cast<void>(wrote);
            }
            return result;
        } catch (const SqlError& error) {
            // A change that did not fit was rolled back: with the room given
            // back it is made afresh.
            const bool full = (error.code & 0xFF) == SQLITE_FULL;
            if (!full || roomGiven || !GiveBackRoom()) return FromSqlite(error.code);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
}

void Store::KeepRoom() {
    const std::string path = folder_ + "/" + kRoomName;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;  // there already, or no room even for its name
    const bool made = posix_fallocate(fd, 0, kRoomBytes) == 0;
    close(fd);
    if (!made) unlink(path.c_str());
}

std::string Store::ChangesPath() const { return folder_ + "/" + kChangesName; }

bool Store::GiveBackRoom() { return unlink((folder_ + "/" + kRoomName).c_str()) == 0; }

HRESULT Store::CreateJob(const WideString& displayName, GUID& id) {
    return Guarded([&] {
        const GUID made = NewId();
        Statement insert(*database_,
                         "INSERT INTO jobs(id, name, state, no_progress_timeout, retry_delay, "
                         "modified, created) VALUES(?, ?, ?, ?, ?, ?6, ?6)");
        insert.Bind(1, made)
            .Bind(2, displayName)
            .Bind(3, BG_JOB_STATE_SUSPENDED)
            .Bind(4, kDefaultNoProgressTimeout)
            .Bind(5, kDefaultRetryDelay)
            .Bind(6, Now())
            .Run();
        id = made;
        return S_OK;
    });
}

HRESULT Store::ReadJob(const GUID& id, JobRecord& job) {
    return Guarded([&] {
        ReadTransaction reading(*database_);
        auto found = FindJob(*database_, id);
        if (!found) return BG_E_NOT_FOUND;
        job = std::move(*found);
        return S_OK;
    });
}

HRESULT Store::ReadState(const GUID& id, BG_JOB_STATE& state) {
    return Guarded([&] {
        Statement select(*database_, "SELECT state FROM jobs WHERE id = ?");
        if (!select.Bind(1, id).Step()) return BG_E_NOT_FOUND;
        state = static_cast<BG_JOB_STATE>(select.Int(0));
        return S_OK;
    });
}

HRESULT Store::ListJobs(std::vector<ListedJob>& jobs) {
    return Guarded([&] {
        // Nearly every job is listed: the table is read in its own order,
        // the jobs' (the index on state would make it sort them).
        Statement select(*database_, "SELECT id, name FROM jobs WHERE +state NOT IN " +
                                         EndedStates() + " ORDER BY number");
        jobs.clear();
        while (select.Step()) jobs.push_back({select.Id(0), select.Wide(1)});
        return S_OK;
    });
}

template <typename Change>
HRESULT Store::ChangeJob(const GUID& id, Change change) {
    return Guarded([&] {
        Transaction transaction(*database_);
        const auto job = FindJob(*database_, id);
        if (!job) return BG_E_NOT_FOUND;
        if (job->state == BG_JOB_STATE_ACKNOWLEDGED || job->state == BG_JOB_STATE_CANCELLED) {
            return BG_E_INVALID_STATE;
        }
        // What a change wrote before it failed stands.
        const HRESULT result = change(*job);
        transaction.Commit();
        return result;
    });
}

HRESULT Store::AddFile(const GUID& id, FileRecord file) {
    return ChangeJob(id, [&](const JobRecord& job) {
        if (job.state == BG_JOB_STATE_TRANSFERRED) return BG_E_INVALID_STATE;
        Statement insert(*database_,
                         "INSERT INTO files(job, position, remote_name, local_name, url, path) "
                         "VALUES(?, ?, ?, ?, ?, ?)");
        insert.Bind(1, job.number)
            .Bind(2, static_cast<std::int64_t>(job.files.size()))
            .Bind(3, file.remoteName)
            .Bind(4, file.localName)
            .Bind(5, file.url)
            .Bind(6, file.path)
            .Run();
        return S_OK;
    });
}

HRESULT Store::Suspend(const GUID& id) {
    return ChangeJob(id, [&](const JobRecord& job) {
        if (job.state == BG_JOB_STATE_TRANSFERRED) return BG_E_INVALID_STATE;
        if (job.state == BG_JOB_STATE_SUSPENDED) return S_OK;
        Statement update(*database_,
                         "UPDATE jobs SET state = ?, stalled_since = NULL, retry_at = NULL, "
                         "modified = ? WHERE number = ?");
        update.Bind(1, BG_JOB_STATE_SUSPENDED).Bind(2, Now()).Bind(3, job.number).Run();
        return S_OK;
    });
}

HRESULT Store::Resume(const GUID& id, std::optional<QueuedJob>& queued) {
    queued.reset();
    return ChangeJob(id, [&](const JobRecord& job) {
        switch (job.state) {
            case BG_JOB_STATE_TRANSFERRED:
                return BG_E_INVALID_STATE;
            case BG_JOB_STATE_QUEUED:
            case BG_JOB_STATE_CONNECTING:
            case BG_JOB_STATE_TRANSFERRING:
                return S_OK;  // moving already
            default:
                break;
        }
        if (job.files.empty()) return BG_E_EMPTY;
        Statement select(*database_,
                         "SELECT stalled_since, retry_at, notified FROM jobs WHERE number = ?");
        select.Bind(1, job.number);
        if (!select.Step()) return BG_E_NOT_FOUND;
        QueuedJob before;
        before.number = job.number;
        before.state = job.state;
        before.errorContext = job.errorContext;
        before.errorCode = job.errorCode;
        if (!select.IsNull(0)) before.stalledSince = select.Int(0);
        if (!select.IsNull(1)) before.retryAt = select.Int(1);
        before.notified = select.Int(2) != 0;
        // A resumed job starts afresh: its no-progress clock, its error and
        // its notification.
        Statement update(*database_,
                         "UPDATE jobs SET state = ?, stalled_since = NULL, retry_at = NULL, "
                         "error_context = 0, error_code = 0, notified = 0, modified = ? "
                         "WHERE number = ?");
        update.Bind(1, BG_JOB_STATE_QUEUED).Bind(2, Now()).Bind(3, job.number).Run();
        queued = before;
        return S_OK;
    });
}

bool Store::Unqueue(const QueuedJob& job) {
    int changed = 0;
    Guarded([&] {
        Statement update(*database_,
                         "UPDATE jobs SET state = ?, error_context = ?, error_code = ?, "
                         "stalled_since = ?, retry_at = ?, notified = ?, modified = ? "
                         "WHERE number = ? AND state = ?");
        update.Bind(1, job.state).Bind(2, job.errorContext).Bind(3, job.errorCode);
        update.Bind(4, job.stalledSince).Bind(5, job.retryAt);
        changed = update.Bind(6, job.notified ? 1 : 0)
                      .Bind(7, Now())
                      .Bind(8, job.number)
                      .Bind(9, BG_JOB_STATE_QUEUED)
                      .Run();
        return S_OK;
    });
    return changed > 0;
}

HRESULT Store::Cancel(const GUID& id) {
    std::vector<std::string> temporaries;
    const HRESULT cancelled = ChangeJob(id, [&](const JobRecord& job) {
        temporaries.clear();
        for (const auto& file : job.files) {
            if (!file.temporary.empty()) temporaries.push_back(file.temporary);
        }
        SetState(*database_, job.number, BG_JOB_STATE_CANCELLED);
        Statement remove(*database_, "DELETE FROM files WHERE job = ?");
        remove.Bind(1, job.number).Run();
        return S_OK;
    });
    if (FAILED(cancelled)) return cancelled;
    // Once the job is cancelled no one writes its files; the worker removes
    // a file that it still had open when it notices.
    HRESULT result = S_OK;
    for (const auto& temporary : temporaries) {
        if (RemoveInPlace(temporary) != 0 && errno != ENOENT) result = BG_S_UNABLE_TO_DELETE_FILES;
    }
    return result;
}

HRESULT Store::Complete(const GUID& id) {
    std::vector<std::string> unfinished;
    bool partial = false;
    const HRESULT completed = ChangeJob(id, [&](const JobRecord& job) {
        // The transferred files take their local names; a file that cannot
        // keeps its temporary file and the job stays, so that nothing is lost
        // and Complete can be called again.
        HRESULT failed = S_OK;
        for (const auto& file : job.files) {
            if (!file.complete) {
                partial = true;
                if (!file.temporary.empty()) unfinished.push_back(file.temporary);
                continue;
            }
            if (file.temporary.empty()) continue;  // moved by an earlier call
            // Through folders and links of the user's or root's only, so
            // that no link planted since the job was made turns the file's
            // place to another user's.
            if (RenameInPlace(file.temporary, file.path) != 0) {
                failed = FileError(errno);
                continue;
            }
            SyncFolderOf(file.path);
            Statement update(*database_,
                             "UPDATE files SET temporary = NULL WHERE job = ? AND position = ?");
            update.Bind(1, job.number).Bind(2, file.position).Run();
        }
        if (FAILED(failed)) {
            unfinished.clear();
            return failed;
        }
        SetState(*database_, job.number, BG_JOB_STATE_ACKNOWLEDGED);
        Statement remove(*database_, "DELETE FROM files WHERE job = ?");
        remove.Bind(1, job.number).Run();
        return S_OK;
    });
    if (FAILED(completed)) return completed;
    for (const auto& temporary : unfinished) RemoveInPlace(temporary);
    return partial ? BG_S_PARTIAL_COMPLETE : S_OK;
}

HRESULT Store::SetNoProgressTimeout(const GUID& id, ULONG seconds) {
    return ChangeJob(id, [&](const JobRecord& job) {
        Statement update(*database_,
                         "UPDATE jobs SET no_progress_timeout = ?, modified = ? WHERE number = ?");
        update.Bind(1, seconds).Bind(2, Now()).Bind(3, job.number).Run();
        return S_OK;
    });
}

HRESULT Store::SetNotifyCmdLine(const GUID& id, const std::optional<WideString>& program,
                                const std::optional<WideString>& parameters) {
    return ChangeJob(id, [&](const JobRecord& job) {
        Statement update(*database_,
                         "UPDATE jobs SET program = ?, parameters = ?, modified = ? "
                         "WHERE number = ?");
        update.Bind(1, program).Bind(2, parameters).Bind(3, Now()).Bind(4, job.number).Run();
        return S_OK;
    });
}

bool Store::AnyJobDue(Time now) {
    bool any = false;
    Guarded([&] {
        Statement select(*database_, "SELECT EXISTS(SELECT 1 FROM jobs WHERE " + DueJobs() + ")");
        any = select.Bind(1, now).Step() && select.Int(0) != 0;
        return S_OK;
    });
    return any;
}

bool Store::AnyJobToMove() {
    bool any = false;
    const HRESULT result = Guarded([&] {
        Statement select(*database_,
                         "SELECT EXISTS(SELECT 1 FROM jobs WHERE state IN " + MovingStates() + ")");
        any = select.Step() && select.Int(0) != 0;
        return S_OK;
    });
    // A database that cannot be read leaves nothing the worker could do.
    return SUCCEEDED(result) && any;
}

std::optional<JobRecord> Store::NextJobToMove(Time now) {
    std::optional<JobRecord> next;
    Guarded([&] {
        ReadTransaction reading(*database_);
        Statement select(*database_, "SELECT " JOB_COLUMNS " FROM jobs WHERE " + DueJobs() +
                                        " ORDER BY number LIMIT 1");
        select.Bind(1, now);
        if (select.Step()) {
            next = ReadJobRow(select);
            next->files = ReadFiles(*database_, next->number);
        }
        return S_OK;
    });
    return next;
}

HRESULT Store::StartMoving(std::int64_t job) {
    return Guarded([&] {
        Statement update(*database_, "UPDATE jobs SET state = " + State(BG_JOB_STATE_CONNECTING) +
                                        ", modified = ? WHERE number = ? AND state IN " +
                                        MovingStates());
        return update.Bind(1, Now()).Bind(2, job).Run() > 0 ? S_OK : S_FALSE;
    });
}

HRESULT Store::SetTemporary(std::int64_t job, int position, const std::string& temporary) {
    return Guarded([&] {
        Statement update(*database_,
                         "UPDATE files SET temporary = ?, transferred = 0, validator = '' "
                         "WHERE job = ? AND position = ? AND EXISTS(SELECT 1 FROM jobs WHERE "
                         "number = ? AND state IN " +
                             MovingStates() + ")");
        update.Bind(1, temporary).Bind(2, job).Bind(3, position).Bind(4, job);
        return update.Run() > 0 ? S_OK : S_FALSE;
    });
}

bool Store::HoldsTemporary(std::int64_t job, int position, const std::string& temporary) {
    bool holds = true;  // when in doubt, the file stays
    Guarded([&] {
        Statement select(*database_, "SELECT temporary FROM files WHERE job = ? AND position = ?");
        select.Bind(1, job).Bind(2, position);
        holds = select.Step() && select.Text(0) == temporary;
        return S_OK;
    });
    return holds;
}

HRESULT Store::Progress(std::int64_t job, int position, UINT64 transferred, UINT64 total,
                        const std::string& validator) {
    return Guarded([&] {
        Transaction transaction(*database_);
        // Bytes that arrive are progress: the no-progress clock stops.
        Statement state(*database_,
                        "UPDATE jobs SET state = " + State(BG_JOB_STATE_TRANSFERRING) +
                            ", stalled_since = NULL, modified = ? WHERE number = ? AND state IN " +
                            WorkingStates());
        if (state.Bind(1, Now()).Bind(2, job).Run() == 0) return S_FALSE;
        Statement file(*database_,
                       "UPDATE files SET transferred = ?, total = ?, validator = ? "
                       "WHERE job = ? AND position = ?");
        file.Bind(1, static_cast<std::int64_t>(transferred))
            .Bind(2, static_cast<std::int64_t>(total))
            .Bind(3, validator)
            .Bind(4, job)
            .Bind(5, position)
            .Run();
        transaction.Commit();
        return S_OK;
    });
}

HRESULT Store::FileDone(std::int64_t job, int position, UINT64 size, const std::string& validator) {
    return Guarded([&] {
        Statement update(*database_,
                         "UPDATE files SET transferred = ?, total = ?, validator = ?, "
                         "complete = 1 WHERE job = ? AND position = ? AND EXISTS(SELECT 1 FROM "
                         "jobs WHERE number = ? AND state IN " +
                             WorkingStates() + ")");
        update.Bind(1, static_cast<std::int64_t>(size))
            .Bind(2, static_cast<std::int64_t>(size))
            .Bind(3, validator)
            .Bind(4, job)
            .Bind(5, position)
            .Bind(6, job);
        return update.Run() > 0 ? S_OK : S_FALSE;
    });
}

HRESULT Store::Finish(std::int64_t job, bool& transferred) {
    transferred = false;
    return Guarded([&] {
        // A file added while the job moved sends it back to the queue, so
        // that it is moved again: a job is transferred only with every file.
        Statement update(
            *database_,
            "UPDATE jobs SET state = CASE WHEN EXISTS(SELECT 1 FROM files WHERE files.job = "
            "jobs.number AND complete = 0) THEN " +
                State(BG_JOB_STATE_QUEUED) + " ELSE " + State(BG_JOB_STATE_TRANSFERRED) +
                " END, transferred_at = CASE WHEN EXISTS(SELECT 1 FROM files WHERE files.job = "
                "jobs.number AND complete = 0) THEN NULL ELSE ?1 END, stalled_since = NULL, "
                "modified = ?1 WHERE number = ?2 AND state IN " +
                WorkingStates() + " RETURNING state");
        update.Bind(1, Now()).Bind(2, job);
        if (!update.Step()) return S_FALSE;
        const bool done = update.Int(0) == BG_JOB_STATE_TRANSFERRED;
        while (update.Step()) {
        }
        transferred = done;
        return S_OK;
    });
}

HRESULT Store::Fail(std::int64_t job, const Failure& failure, Time now, bool& ended) {
    ended = false;
    return Guarded([&] {
        Transaction transaction(*database_);
        Statement select(*database_,
                         "SELECT no_progress_timeout, retry_delay, stalled_since FROM jobs "
                         "WHERE number = ? AND state IN " +
                             WorkingStates());
        select.Bind(1, job);
        if (!select.Step()) return S_FALSE;
        const Time timeout = select.Int(0) * 1000;
        const Time retryDelay = select.Int(1) * 1000;
        // The no-progress clock runs from the first transient error after
        // the last progress.
        const Time stalledSince = select.IsNull(2) ? now : select.Int(2);
        const bool toError = !failure.transient || now - stalledSince >= timeout;
        Statement update(*database_,
                         "UPDATE jobs SET state = ?, error_context = ?, error_code = ?, "
                         "error_count = error_count + 1, stalled_since = ?, retry_at = ?, "
                         "modified = ? WHERE number = ?");
        update.Bind(1, toError ? BG_JOB_STATE_ERROR : BG_JOB_STATE_TRANSIENT_ERROR)
            .Bind(2, failure.context)
            .Bind(3, failure.code);
        if (toError) {
            update.BindNull(4).BindNull(5);
        } else {
            update.Bind(4, stalledSince).Bind(5, now + retryDelay);
        }
        update.Bind(6, now).Bind(7, job).Run();
        transaction.Commit();
        ended = toError;
        return S_OK;
    });
}

std::vector<std::int64_t> Store::TimeOutStalledJobs(Time now) {
    std::vector<std::int64_t> jobs;
    Guarded([&] {
        Statement update(*database_, "UPDATE jobs SET state = " + State(BG_JOB_STATE_ERROR) +
                                        ", stalled_since = NULL, retry_at = NULL, modified = ? "
                                        "WHERE state = " +
                                        State(BG_JOB_STATE_TRANSIENT_ERROR) +
                                        " AND stalled_since + no_progress_timeout * 1000 <= ? "
                                        "RETURNING number");
        update.Bind(1, now).Bind(2, now);
        jobs.clear();
        while (update.Step()) jobs.push_back(update.Int(0));
        return S_OK;
    });
    return jobs;
}

HRESULT Store::SetNotifyFlags(const GUID& id, ULONG flags) {
    return ChangeJob(id, [&](const JobRecord& job) {
        Statement update(*database_,
                         "UPDATE jobs SET notify_flags = ?, modified = ? WHERE number = ?");
        update.Bind(1, flags).Bind(2, Now()).Bind(3, job.number).Run();
        return S_OK;
    });
}

HRESULT Store::SetCallbackHolder(const GUID& id, const std::string& process) {
    return ChangeJob(id, [&](const JobRecord& job) {
        Statement update(*database_, "UPDATE jobs SET callback = ? WHERE number = ?");
        update.Bind(1, process).Bind(2, job.number).Run();
        return S_OK;
    });
}

void Store::DropCallbackHolder(const GUID& id, const std::string& process) {
    Guarded([&] {
        Statement update(*database_, "UPDATE jobs SET callback = NULL WHERE id = ? AND callback = ?");
        update.Bind(1, id).Bind(2, process).Run();
        return S_OK;
    });
}

std::optional<Notification> Store::ClaimNotification(
    std::int64_t job, const std::function<bool(const std::string&)>& holderLives) {
    std::optional<Notification> claimed;
    Guarded([&] {
        claimed.reset();
        Transaction transaction(*database_);
        Statement select(*database_,
                         "SELECT program, parameters, state, notify_flags, callback FROM jobs "
                         "WHERE number = ? AND " +
                             UntoldEnds());
        if (!select.Bind(1, job).Step()) return S_OK;
        if (!TellsEnd(static_cast<ULONG>(select.Int(3)),
                      static_cast<BG_JOB_STATE>(select.Int(2)))) {
            return S_OK;
        }
        if (!select.IsNull(4) && holderLives(select.Text(4))) return S_OK;
        Notification notification{select.Wide(0), select.OptionalWide(1)};
        Statement update(*database_, "UPDATE jobs SET notified = 1 WHERE number = ?");
        update.Bind(1, job).Run();
        transaction.Commit();
        claimed = std::move(notification);
        return S_OK;
    });
    return claimed;
}

void Store::MarkNotified(std::int64_t job) {
    Guarded([&] {
        Statement update(*database_, "UPDATE jobs SET notified = 1 WHERE number = ? AND "
                                     "notified = 0 AND state IN " + NotifiedStates());
        update.Bind(1, job).Run();
        return S_OK;
    });
}

std::vector<std::pair<std::int64_t, std::string>> Store::HeldNotifications() {
    std::vector<std::pair<std::int64_t, std::string>> jobs;
    Guarded([&] {
        Statement select(*database_, "SELECT number, callback FROM jobs WHERE " + UntoldEnds() +
                                         " AND callback IS NOT NULL");
        jobs.clear();
        while (select.Step()) jobs.emplace_back(select.Int(0), select.Text(1));
        return S_OK;
    });
    return jobs;
}

}  // namespace Kestrow::Posix::Transfer
