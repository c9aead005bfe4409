#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/HistoryStats.h"
#include "platform/rtl/Exception.h"

struct sqlite3;

namespace pingarnya {

// The history file's name, in the log folder.
constexpr const char* HistoryFileName = "history.sqlite";

// The layout of the file this program writes (SQLite's user_version). A file of an older
// layout is brought up to it when opened for writing; a newer one is refused.
constexpr int HistorySchemaVersion = 1;

// A history file that cannot be opened, read or written: the message names the file and why.
class EHistory : public Exception {
public:
    using Exception::Exception;
    PINGARNYA_EXCEPTION_CLASS_NAME(EHistory)
};

// One exchange as the grid showed it: when it ended (µs since the Unix epoch, UTC), the host
// row's name and address (UTF-8), its round-trip time (µs; none for a time-out or an error)
// and whether the row showed the connected status after it.
struct THistoryRow {
    int64_t TimeUs = 0;
    std::string Name;
    std::string Address;
    std::optional<int64_t> RttUs;
    bool Connected = false;
};

struct THistoryHost {
    int64_t Id = 0;
    std::string Name;
    std::string Address;
};

struct THistoryPoint {
    int64_t TimeUs = 0;
    std::optional<int64_t> RttUs;
    bool Connected = false;
};

// Five minutes of a host's exchanges older than the week kept in full.
struct THistoryBucket {
    int64_t StartUs = 0;
    THistorySummary Summary;
};

// The history file, history.sqlite: the hosts, every exchange of the last week, and one
// summary per host per five minutes before that. Written by one monitor at a time in WAL
// mode, so that readers, which open it read-only, read while it writes. Not thread-safe: one
// thread uses an object.
class THistoryStore {
public:
    enum class TMode { Write, Read };

    // Opens (for writing: creates) APath. Raises EHistory for a file that is not a history
    // file, is damaged, locked past a second, of a newer layout, or cannot be made. Read-only,
    // a file no monitor has committed anything to yet is a history without exchanges.
    THistoryStore(const std::string& APath, TMode AMode);
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    // The rows in one transaction. Raises EHistory (a full disk, a lost lock); nothing of
    // them is then kept.
    void Append(const std::vector<THistoryRow>& ARows);

    // Five-minute summaries of one host, made elsewhere (another history brought in, a
    // benchmark's year), in one transaction; a span already there is replaced.
    void AppendBuckets(const std::string& AName, const std::string& AAddress,
                       const std::vector<THistoryBucket>& ABuckets);

    // Sums up the exchanges of whole five-minute spans that ended more than a week before
    // ANowUs, at most ASpanUs of them per host, and removes summaries older than AKeepDays
    // days: one transaction. True when more exchanges are left to sum up.
    bool Compact(int64_t ANowUs, int AKeepDays, int64_t ASpanUs = int64_t{12} * 3600 * 1000000);

    std::vector<THistoryHost> Hosts();
    // A host's exchanges and summaries with AFromUs <= time < AToUs, oldest first.
    std::vector<THistoryPoint> Exchanges(int64_t AHostId, int64_t AFromUs, int64_t AToUs);
    std::vector<THistoryBucket> Buckets(int64_t AHostId, int64_t AFromUs, int64_t AToUs);

    // The layout version of the file as found (0 for a new file), before any migration.
    int FoundVersion() const { return FFoundVersion; }

private:
    class TStatement;
    void Execute(const char* ASql);
    // A statement prepared at its first use and kept until the file is closed: an exchange's
    // transaction compiles no SQL.
    TStatement& Kept(std::unique_ptr<TStatement>& AStatement, const char* ASql);
    void Close();
    // Runs AWork in one write transaction, rolled back whole when it throws.
    template <class TWork>
    void InTransaction(TWork&& AWork);
    [[noreturn]] void Fail(const std::string& AWhat);
    void CheckLayout(TMode AMode);
    int64_t HostId(const std::string& AName, const std::string& AAddress);

    std::string FPath;
    sqlite3* FDb = nullptr;
    int FFoundVersion = 0;
    bool FNothingYet = false;  // opened read-only before any monitor committed its layout
    std::map<std::pair<std::string, std::string>, int64_t> FHostIds;
    std::unique_ptr<TStatement> FBegin;
    std::unique_ptr<TStatement> FCommit;
    std::unique_ptr<TStatement> FInsertExchange;
};

}  // namespace pingarnya
