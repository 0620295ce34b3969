// The datasets Tally sent, kept per company while its books are unchanged, so the next commands on
// a period already read need no export.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "intake/rows.h"
#include "intake/snapshot.h"

namespace hisabot::ask {

// Which books the add-on spoke of and their change numbers: Tally raises AltVchID on every change
// of a voucher and AltMstID on every change of a master.
struct BooksMarks {
  std::string company;  // the company's name and the first day of its books
  uint64_t vouchers = 0, masters = 0;
};

// The marks of a /plan, or none when any is missing or no number (an older add-on): such a plan
// is neither served from nor kept in the cache.
std::optional<BooksMarks> booksMarks(const std::string& company, const std::string& booksFrom,
                                     const std::string& altVchId, const std::string& altMstId);

using HeldRows = std::map<std::string, std::shared_ptr<const intake::Rows>>;
intake::RowParts partsOf(const HeldRows& rows);

// Whether a dataset's rows are entries with dates of their own (vouchers, inventory).
bool isDated(const std::string& dataset);
// The rows of a dated dataset that fall within from..to; a row without a readable date stays.
intake::Rows rowsWithin(const std::string& dataset, const intake::Rows& rows, const std::string& from,
                        const std::string& to);

struct CacheHit {
  HeldRows rows;                     // what the cache serves, cut to the period
  std::vector<std::string> missing;  // what Tally must still send, in the plan's order
  std::string readAt;                // when the oldest dataset served was read (HH:MM); empty when none
};

class DataCache {
 public:
  // A bound of 0 bytes means twice the largest body seen, but at least kLeastBytes, where a small
  // company's rows would weigh more than their bodies; never more than kMostBytes.
  static constexpr size_t kLeastBytes = size_t{64} << 20;
  static constexpr size_t kMostBytes = size_t{2} << 30;

  // The held datasets that serve `need` over from..to. Entries serve only their own period, but
  // a dated dataset of a longer period serves a shorter one within it. Other marks than those
  // held mean the books changed: the company's data goes.
  CacheHit lookup(const BooksMarks& marks, const std::string& from, const std::string& to,
                  const std::vector<std::string>& need) EXCLUDES(mutex_);
  // Keeps a dataset Tally sent for from..to, read at `readAt`, replacing the one held for the
  // same period; the oldest go while the whole is over the bound (`limitBytes`, 0 for the default).
  void store(const BooksMarks& marks, const std::string& from, const std::string& to, const std::string& dataset,
             std::shared_ptr<const intake::Rows> rows, size_t bodyBytes, const std::string& readAt,
             size_t limitBytes = 0) EXCLUDES(mutex_);
  // The snapshot built from exactly these rows of these books, else the one sharing the most rows
  // with them (the very same rows), with the rows it was built from; none when none shares any. It
  // leaves the cache while a run reads it, so no two runs ever share its connection; a run that
  // only made its own tables from it gives it back with keepSnapshot.
  struct KeptTables {
    HeldRows rows;
    intake::Snapshot snapshot;
  };
  std::optional<KeptTables> takeSnapshot(const BooksMarks& marks, const HeldRows& rows) EXCLUDES(mutex_);
  // Keeps a snapshot for the next run on the same rows while they are all held, the last
  // kKeptSnapshots runs' at most. They count toward the bound and are the first to go when over
  // it: rebuilding one is far cheaper than another export.
  static constexpr size_t kKeptSnapshots = 3;
  void keepSnapshot(const BooksMarks& marks, HeldRows rows, intake::Snapshot snapshot) EXCLUDES(mutex_);
  // One line for Check Setup: what is held, for which company, against which bound.
  std::string stateText() const EXCLUDES(mutex_);

 private:
  struct Held {
    std::string dataset, from, to, readAt;
    std::shared_ptr<const intake::Rows> rows;
    size_t bytes = 0;
    uint64_t order = 0;  // when it came; the oldest goes first
  };
  struct KeptSnapshot {
    HeldRows rows;  // held so no other rows can come to live at their addresses
    intake::Snapshot snapshot;
    size_t bytes = 0;
    uint64_t order = 0;
  };
  struct Company {
    uint64_t vouchers = 0, masters = 0;
    std::vector<Held> held;
    std::vector<KeptSnapshot> snapshots;  // of the books at these marks only, oldest first
  };

  // Keeps the rows cut from a longer period, so the next command on the shorter one needs no cut.
  void keepCuts(const BooksMarks& marks, std::vector<Held> cuts) EXCLUDES(mutex_);
  size_t boundBytes(size_t limitBytes) const REQUIRES(mutex_);
  size_t heldBytes() const REQUIRES(mutex_);
  void dropOldest() REQUIRES(mutex_);
  Company* companyAt(const BooksMarks& marks) REQUIRES(mutex_);
  static bool allHeld(const Company& company, const HeldRows& rows);
  // How many of `rows` the kept snapshot has the very same rows of: each such dataset's size, plus one.
  static size_t sharedRows(const HeldRows& kept, const HeldRows& rows);

  mutable Mutex mutex_;
  std::map<std::string, Company> companies_ GUARDED_BY(mutex_);
  size_t largestBody_ GUARDED_BY(mutex_) = 0;
  size_t lastBound_ GUARDED_BY(mutex_) = 0;
  uint64_t stored_ GUARDED_BY(mutex_) = 0;
};

}  // namespace hisabot::ask
