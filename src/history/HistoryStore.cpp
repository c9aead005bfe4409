#include "history/HistoryStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

namespace pingarnya {

namespace {

// Each migration brings a file from the version before it to its own: MigrationSteps[k]
// makes version k + 1. A new file (version 0, no tables) runs them all.
const char* const MigrationSteps[] = {
    // 1: hosts by id, so that a year of summaries does not repeat each host's texts; the
    // exchanges and the summaries keyed by host and time, in the order readers ask for them.
    "CREATE TABLE host(id INTEGER PRIMARY KEY, name TEXT NOT NULL, address TEXT NOT NULL,"
    " UNIQUE(name, address));"
    "CREATE TABLE exchange(host INTEGER NOT NULL, time_us INTEGER NOT NULL, rtt_us INTEGER,"
    " connected INTEGER NOT NULL, PRIMARY KEY(host, time_us)) WITHOUT ROWID;"
    "CREATE TABLE bucket(host INTEGER NOT NULL, start_s INTEGER NOT NULL,"
    " count INTEGER NOT NULL, lost INTEGER NOT NULL, min_us INTEGER, p10_us INTEGER,"
    " median_us INTEGER, p90_us INTEGER, max_us INTEGER,"
    " PRIMARY KEY(host, start_s)) WITHOUT ROWID;",
};
static_assert(std::size(MigrationSteps) == HistorySchemaVersion);

constexpr int64_t UsPerSecond = 1000000;
constexpr int64_t UsPerDay = int64_t{86400} * UsPerSecond;

// The writer's page cache, KiB. Its transactions touch the last pages of two trees, and the
// compaction a few spans of rows; SQLite's default of 2,000 KiB would fill up with the pages
// of the whole file that the check at opening reads (a year's file is 80 MB), and stay: 2 MiB
// more for a service whose whole budget is 12 MiB.
constexpr int WriterCacheKiB = 256;

// By default each connection takes room for 20 pages (84 KiB) at its first read, before it
// needs any. Asked for once per process before SQLite starts up; SQLite refuses the setting
// once it has started (another part of the process opened a file first), and then runs as by
// default.
void ConfigureSqliteOnce() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
}

}  // namespace

// One prepared statement, finalized when it goes.
class THistoryStore::TStatement {
public:
    TStatement(THistoryStore& AStore, const char* ASql) : FStore(AStore) {
        if (sqlite3_prepare_v2(AStore.FDb, ASql, -1, &FStatement, nullptr) != SQLITE_OK)
            AStore.Fail("not read");
    }
    ~TStatement() { sqlite3_finalize(FStatement); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int AIndex, int64_t AValue) {
        sqlite3_bind_int64(FStatement, AIndex, AValue);
        return *this;
    }
    TStatement& Bind(int AIndex, const std::optional<int64_t>& AValue) {
        if (AValue) sqlite3_bind_int64(FStatement, AIndex, *AValue);
        else sqlite3_bind_null(FStatement, AIndex);
        return *this;
    }
    TStatement& Bind(int AIndex, const std::string& AValue) {
        sqlite3_bind_text(FStatement, AIndex, AValue.data(), static_cast<int>(AValue.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is there; raises on an error.
    bool Step() {
        const int result = sqlite3_step(FStatement);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        // A kept statement is used again: it must not stay half run.
        const std::string reason = sqlite3_errmsg(FStore.FDb);
        sqlite3_reset(FStatement);
        throw EHistory(FStore.FPath + ": not read or written: " + reason);
    }
    void Run() {
        while (Step()) {
        }
        Reset();
    }
    void Reset() {
        sqlite3_reset(FStatement);
        sqlite3_clear_bindings(FStatement);
    }
    int64_t Int(int AColumn) { return sqlite3_column_int64(FStatement, AColumn); }
    std::optional<int64_t> OptionalInt(int AColumn) {
        if (sqlite3_column_type(FStatement, AColumn) == SQLITE_NULL) return std::nullopt;
        return Int(AColumn);
    }
    std::string Text(int AColumn) {
        const auto* text = sqlite3_column_text(FStatement, AColumn);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(FStatement, AColumn)))
                    : std::string();
    }

private:
    THistoryStore& FStore;
    sqlite3_stmt* FStatement = nullptr;
};

THistoryStore::THistoryStore(const std::string& APath, TMode AMode) : FPath(APath) {
    const int flags = AMode == TMode::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                            : SQLITE_OPEN_READONLY;
    ConfigureSqliteOnce();
    if (sqlite3_open_v2(APath.c_str(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string reason = FDb ? sqlite3_errmsg(FDb) : "out of memory";
        sqlite3_close(FDb);
        FDb = nullptr;
        throw EHistory(FPath + ": not opened: " + reason);
    }
    try {
        // Another writer's transaction (a second copy of the monitor) is waited for no longer
        // than this; the caller is never the window's thread.
        sqlite3_busy_timeout(FDb, 1000);
        CheckLayout(AMode);
    } catch (...) {
        Close();
        throw;
    }
}

THistoryStore::~THistoryStore() { Close(); }

void THistoryStore::Close() {
    // A connection with statements still prepared is not closed: they go first.
    FBegin.reset();
    FCommit.reset();
    FInsertExchange.reset();
    sqlite3_close(FDb);
    FDb = nullptr;
}

THistoryStore::TStatement& THistoryStore::Kept(std::unique_ptr<TStatement>& AStatement,
                                               const char* ASql) {
    if (!AStatement) AStatement = std::make_unique<TStatement>(*this, ASql);
    return *AStatement;
}

void THistoryStore::Fail(const std::string& AWhat) {
    throw EHistory(FPath + ": " + AWhat + ": " + sqlite3_errmsg(FDb));
}

void THistoryStore::Execute(const char* ASql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, ASql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error ? error : sqlite3_errmsg(FDb);
        sqlite3_free(error);
        throw EHistory(FPath + ": " + reason);
    }
}

template <class TWork>
void THistoryStore::InTransaction(TWork&& AWork) {
    Kept(FBegin, "BEGIN IMMEDIATE").Run();
    try {
        AWork();
        Kept(FCommit, "COMMIT").Run();
    } catch (...) {
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        // Ids made in the lost transaction are gone with it.
        FHostIds.clear();
        throw;
    }
}

void THistoryStore::CheckLayout(TMode AMode) {
    int64_t tables = 0;
    {
        // The first read of the file: a file of garbage or a cut one fails here.
        TStatement version(*this, "PRAGMA user_version");
        if (version.Step()) FFoundVersion = static_cast<int>(version.Int(0));
        TStatement count(*this, "SELECT count(*) FROM sqlite_schema");
        if (count.Step()) tables = count.Int(0);
    }
    if (FFoundVersion > HistorySchemaVersion)
        throw EHistory(FPath + ": written by a newer version of the program (layout " +
                       std::to_string(FFoundVersion) + "; this one knows up to " +
                       std::to_string(HistorySchemaVersion) + ")");
    if (FFoundVersion == 0 && tables != 0)
        throw EHistory(FPath + ": not a history file (it holds tables of something else)");
    if (AMode == TMode::Read) {
        // Nothing committed yet: a monitor killed before its first commit leaves such a file,
        // and a reader may open one the moment a monitor makes it. A history without
        // exchanges, not one that cannot be read.
        if (FFoundVersion == 0 && tables == 0) {
            FNothingYet = true;
            return;
        }
        if (FFoundVersion < HistorySchemaVersion)
            throw EHistory(FPath +
                           ": of an older version of the program "
                           "(opened for reading only, it is not brought up to date)");
        // A reader goes through a year of summaries at once: the file's pages mapped rather
        // than copied through the page cache one by one.
        Execute("PRAGMA mmap_size=268435456");
        return;
    }
    {
        TStatement wal(*this, "PRAGMA journal_mode=WAL");
        if (!wal.Step() || wal.Text(0) != "wal") Fail("not put in WAL mode");
    }
    // In WAL mode a commit is in the file once written: a killed program loses nothing it
    // committed; only a power cut may take the last commits, never the file's soundness.
    Execute("PRAGMA synchronous=NORMAL");
    Execute(("PRAGMA cache_size=-" + std::to_string(WriterCacheKiB)).c_str());
    if (FFoundVersion == HistorySchemaVersion) {
        // A file cut short (or overwritten in part) may open and fail only when the damaged
        // pages are read: found now, not a week later in the compaction.
        TStatement check(*this, "PRAGMA quick_check");
        if (!check.Step() || check.Text(0) != "ok") Fail("damaged");
        return;
    }
    InTransaction([&] {
        for (int k = FFoundVersion; k < HistorySchemaVersion; ++k) Execute(MigrationSteps[k]);
        Execute(("PRAGMA user_version=" + std::to_string(HistorySchemaVersion)).c_str());
    });
}

int64_t THistoryStore::HostId(const std::string& AName, const std::string& AAddress) {
    const auto key = std::make_pair(AName, AAddress);
    const auto found = FHostIds.find(key);
    if (found != FHostIds.end()) return found->second;
    TStatement insert(*this, "INSERT OR IGNORE INTO host(name, address) VALUES(?, ?)");
    insert.Bind(1, AName).Bind(2, AAddress).Run();
    TStatement select(*this, "SELECT id FROM host WHERE name = ? AND address = ?");
    select.Bind(1, AName).Bind(2, AAddress);
    if (!select.Step()) Fail("host not kept");
    const int64_t id = select.Int(0);
    FHostIds.emplace(key, id);
    return id;
}

void THistoryStore::Append(const std::vector<THistoryRow>& ARows) {
    InTransaction([&] {
        // Two exchanges of one host never end in the same µs; a clock set back might repeat
        // one, and the later is kept.
        TStatement& insert = Kept(FInsertExchange,
                                  "INSERT OR REPLACE INTO exchange(host, time_us, rtt_us,"
                                  " connected) VALUES(?, ?, ?, ?)");
        for (const THistoryRow& row : ARows) {
            insert.Bind(1, HostId(row.Name, row.Address))
                .Bind(2, row.TimeUs)
                .Bind(3, row.RttUs)
                .Bind(4, int64_t{row.Connected})
                .Run();
        }
    });
}

void THistoryStore::AppendBuckets(const std::string& AName, const std::string& AAddress,
                                  const std::vector<THistoryBucket>& ABuckets) {
    InTransaction([&] {
        const int64_t host = HostId(AName, AAddress);
        TStatement insert(
            *this,
            "INSERT OR REPLACE INTO bucket(host, start_s, count, lost, min_us, p10_us,"
            " median_us, p90_us, max_us) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const THistoryBucket& bucket : ABuckets) {
            const THistorySummary& s = bucket.Summary;
            insert.Bind(1, host)
                .Bind(2, BucketStartUs(bucket.StartUs) / UsPerSecond)
                .Bind(3, s.Count)
                .Bind(4, s.Lost)
                .Bind(5, s.MinUs)
                .Bind(6, s.P10Us)
                .Bind(7, s.MedianUs)
                .Bind(8, s.P90Us)
                .Bind(9, s.MaxUs)
                .Run();
        }
    });
}

bool THistoryStore::Compact(int64_t ANowUs, int AKeepDays, int64_t ASpanUs) {
    const int64_t cutoff = BucketStartUs(ANowUs - HistoryRawKeptUs);
    const int64_t keptFrom = ANowUs - int64_t{AKeepDays} * UsPerDay;
    bool more = false;
    InTransaction([&] {
        std::vector<int64_t> hosts;
        {
            TStatement select(*this, "SELECT id FROM host");
            while (select.Step()) hosts.push_back(select.Int(0));
        }
        TStatement first(*this, "SELECT min(time_us) FROM exchange WHERE host = ?");
        TStatement rows(*this,
                        "SELECT time_us, rtt_us FROM exchange WHERE host = ? AND time_us < ?"
                        " ORDER BY time_us");
        // A span summed up before (its exchanges came again after a clock was set back) adds
        // its counts; its times keep the larger part's figures.
        TStatement upsert(
            *this,
            "INSERT INTO bucket(host, start_s, count, lost, min_us, p10_us, median_us, p90_us,"
            " max_us) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(host, start_s) DO UPDATE SET"
            " min_us = min(coalesce(min_us, excluded.min_us), coalesce(excluded.min_us, min_us)),"
            " max_us = max(coalesce(max_us, excluded.max_us), coalesce(excluded.max_us, max_us)),"
            " p10_us = iif(excluded.count > count, excluded.p10_us, p10_us),"
            " median_us = iif(excluded.count > count, excluded.median_us, median_us),"
            " p90_us = iif(excluded.count > count, excluded.p90_us, p90_us),"
            " count = count + excluded.count, lost = lost + excluded.lost");
        TStatement remove(*this, "DELETE FROM exchange WHERE host = ? AND time_us < ?");
        for (const int64_t host : hosts) {
            first.Bind(1, host);
            int64_t oldest = cutoff;
            if (first.Step() && first.OptionalInt(0)) oldest = first.Int(0);
            first.Reset();
            if (oldest >= cutoff) continue;
            const int64_t upTo = std::min(cutoff, BucketStartUs(oldest) + ASpanUs);
            rows.Bind(1, host).Bind(2, upTo);
            int64_t spanStart = 0;
            std::vector<std::optional<int64_t>> rtts;
            auto flush = [&] {
                if (rtts.empty()) return;
                const THistorySummary s = SummaryOf(rtts);
                upsert.Bind(1, host)
                    .Bind(2, spanStart / UsPerSecond)
                    .Bind(3, s.Count)
                    .Bind(4, s.Lost)
                    .Bind(5, s.MinUs)
                    .Bind(6, s.P10Us)
                    .Bind(7, s.MedianUs)
                    .Bind(8, s.P90Us)
                    .Bind(9, s.MaxUs)
                    .Run();
                rtts.clear();
            };
            while (rows.Step()) {
                const int64_t start = BucketStartUs(rows.Int(0));
                if (start != spanStart) flush();
                spanStart = start;
                rtts.push_back(rows.OptionalInt(1));
            }
            flush();
            rows.Reset();
            remove.Bind(1, host).Bind(2, upTo).Run();
            first.Bind(1, host);
            if (first.Step() && first.OptionalInt(0) && first.Int(0) < cutoff) more = true;
            first.Reset();
        }
        // A span goes when all of it is older than the days kept: start + 300 s <= keptFrom.
        // Host by host, so that each is a range of the table's key: one condition on the time
        // alone reads every summary kept (a year's are 2 million rows, 50 ms).
        TStatement expire(*this, "DELETE FROM bucket WHERE host = ? AND start_s < ?");
        const int64_t expireBefore = keptFrom / UsPerSecond - HistoryBucketUs / UsPerSecond + 1;
        for (const int64_t host : hosts) expire.Bind(1, host).Bind(2, expireBefore).Run();
    });
    return more;
}

std::vector<THistoryHost> THistoryStore::Hosts() {
    std::vector<THistoryHost> hosts;
    if (FNothingYet) return hosts;
    TStatement select(*this, "SELECT id, name, address FROM host ORDER BY id");
    while (select.Step()) hosts.push_back({select.Int(0), select.Text(1), select.Text(2)});
    return hosts;
}

std::vector<THistoryPoint> THistoryStore::Exchanges(int64_t AHostId, int64_t AFromUs,
                                                    int64_t AToUs) {
    std::vector<THistoryPoint> points;
    if (FNothingYet) return points;
    TStatement select(*this,
                      "SELECT time_us, rtt_us, connected FROM exchange WHERE host = ?"
                      " AND time_us >= ? AND time_us < ? ORDER BY time_us");
    select.Bind(1, AHostId).Bind(2, AFromUs).Bind(3, AToUs);
    while (select.Step())
        points.push_back({select.Int(0), select.OptionalInt(1), select.Int(2) != 0});
    return points;
}

std::vector<THistoryBucket> THistoryStore::Buckets(int64_t AHostId, int64_t AFromUs,
                                                   int64_t AToUs) {
    std::vector<THistoryBucket> buckets;
    if (FNothingYet) return buckets;
    TStatement select(*this,
                      "SELECT start_s, count, lost, min_us, p10_us, median_us, p90_us, max_us"
                      " FROM bucket WHERE host = ? AND start_s >= ? AND start_s < ?"
                      " ORDER BY start_s");
    // Whole spans that begin in the range.
    select.Bind(1, AHostId)
        .Bind(2, (AFromUs + UsPerSecond - 1) / UsPerSecond)
        .Bind(3, (AToUs + UsPerSecond - 1) / UsPerSecond);
    while (select.Step()) {
        THistoryBucket bucket;
        bucket.StartUs = select.Int(0) * UsPerSecond;
        bucket.Summary = {select.Int(1),         select.Int(2),         select.OptionalInt(3),
                          select.OptionalInt(4), select.OptionalInt(5), select.OptionalInt(6),
                          select.OptionalInt(7)};
        buckets.push_back(bucket);
    }
    return buckets;
}

}  // namespace pingarnya
