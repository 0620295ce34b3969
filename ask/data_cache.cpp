// The per-company cache of the datasets Tally sent.
#include "ask/data_cache.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "intake/values.h"

namespace hisabot::ask {

namespace {

struct DatedTags {
  std::string_view dataset;
  std::array<std::string_view, 2> tags;
};
constexpr DatedTags kDated[] = {{"vouchers", {"VDATE", "VDATE2"}}, {"inventory", {"IDATE", "IDATE2"}}};

const DatedTags* datedTags(const std::string& dataset) {
  for (const DatedTags& d : kDated) {
    if (d.dataset == dataset) return &d;
  }
  return nullptr;
}

std::optional<uint64_t> markNumber(const std::string& text) {
  uint64_t n = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return n;
}

std::string megabytes(size_t bytes) { return std::to_string((bytes + 500'000) / 1'000'000) + " MB"; }

}  // namespace

std::optional<BooksMarks> booksMarks(const std::string& company, const std::string& booksFrom,
                                     const std::string& altVchId, const std::string& altMstId) {
  auto vouchers = markNumber(altVchId), masters = markNumber(altMstId);
  if (company.empty() || !vouchers || !masters) return std::nullopt;
  return BooksMarks{company + "|" + booksFrom, *vouchers, *masters};
}

intake::RowParts partsOf(const HeldRows& rows) {
  intake::RowParts parts;
  for (const auto& [name, held] : rows) parts[name].push_back(held.get());
  return parts;
}

bool isDated(const std::string& dataset) { return datedTags(dataset) != nullptr; }

intake::Rows rowsWithin(const std::string& dataset, const intake::Rows& rows, const std::string& from,
                        const std::string& to) {
  const DatedTags* dated = datedTags(dataset);
  if (!dated) return rows;
  return rows.keptWhere([&](const intake::Row& r) {
    std::string date = intake::firstDate(std::array{r[dated->tags[0]], r[dated->tags[1]]});
    return date.empty() || (date >= from && date <= to);
  });
}

CacheHit DataCache::lookup(const BooksMarks& marks, const std::string& from, const std::string& to,
                           const std::vector<std::string>& need) {
  CacheHit hit;
  std::vector<std::pair<std::string, Held>> served;  // cut outside the lock
  {
    MutexLock lock(mutex_);
    auto it = companies_.find(marks.company);
    // A mark that went down is a change too: a restored backup holds other entries.
    if (it != companies_.end() && (it->second.vouchers != marks.vouchers || it->second.masters != marks.masters)) {
      companies_.erase(it);
      it = companies_.end();
    }
    for (const std::string& name : need) {
      const Held* best = nullptr;
      if (it != companies_.end()) {
        for (const Held& h : it->second.held) {
          if (h.dataset != name) continue;
          bool exact = h.from == from && h.to == to;
          bool within = isDated(name) && h.from <= from && to <= h.to;
          if (exact) {
            best = &h;
            break;
          }
          if (within && (!best || best->rows->size() > h.rows->size())) best = &h;
        }
      }
      if (best) served.emplace_back(name, *best);
      else hit.missing.push_back(name);
    }
  }
  std::vector<Held> cuts;
  for (auto& [name, held] : served) {
    if (held.from != from || held.to != to) {
      held.rows = std::make_shared<const intake::Rows>(rowsWithin(name, *held.rows, from, to));
      cuts.push_back({name, from, to, held.readAt, held.rows, held.rows->memoryBytes(), 0});
    }
    hit.rows[name] = held.rows;
    if (hit.readAt.empty() || held.readAt < hit.readAt) hit.readAt = held.readAt;
  }
  keepCuts(marks, std::move(cuts));
  return hit;
}

void DataCache::keepCuts(const BooksMarks& marks, std::vector<Held> cuts) {
  if (cuts.empty()) return;
  MutexLock lock(mutex_);
  Company* company = companyAt(marks);
  // The books changed while the rows were cut: the cuts are of the old books.
  if (!company) return;
  for (Held& cut : cuts) {
    if (cut.bytes > lastBound_) continue;
    cut.order = ++stored_;
    company->held.push_back(std::move(cut));
  }
  while (heldBytes() > lastBound_) dropOldest();
}

void DataCache::store(const BooksMarks& marks, const std::string& from, const std::string& to,
                      const std::string& dataset, std::shared_ptr<const intake::Rows> rows, size_t bodyBytes,
                      const std::string& readAt, size_t limitBytes) {
  MutexLock lock(mutex_);
  largestBody_ = std::max(largestBody_, bodyBytes);
  Company& company = companies_[marks.company];
  if (company.vouchers != marks.vouchers || company.masters != marks.masters) company = {marks.vouchers, marks.masters, {}, {}};
  std::erase_if(company.held, [&](const Held& h) { return h.dataset == dataset && h.from == from && h.to == to; });
  // A snapshot of replaced rows would keep them alive and serve no run again.
  std::erase_if(company.snapshots, [&](const KeptSnapshot& k) { return !allHeld(company, k.rows); });
  const size_t bytes = rows->memoryBytes();
  lastBound_ = boundBytes(limitBytes);
  if (bytes > lastBound_) return;  // it would push out everything else and still not fit
  company.held.push_back({dataset, from, to, readAt, std::move(rows), bytes, ++stored_});
  while (heldBytes() > lastBound_) dropOldest();
}

DataCache::Company* DataCache::companyAt(const BooksMarks& marks) {
  auto it = companies_.find(marks.company);
  if (it == companies_.end() || it->second.vouchers != marks.vouchers || it->second.masters != marks.masters) return nullptr;
  return &it->second;
}

bool DataCache::allHeld(const Company& company, const HeldRows& rows) {
  return std::all_of(rows.begin(), rows.end(), [&](const auto& named) {
    return std::any_of(company.held.begin(), company.held.end(), [&](const Held& h) { return h.rows == named.second; });
  });
}

size_t DataCache::sharedRows(const HeldRows& kept, const HeldRows& rows) {
  size_t shared = 0;
  for (const auto& [name, held] : rows) {
    auto it = kept.find(name);
    if (it != kept.end() && it->second == held) shared += held->size() + 1;
  }
  return shared;
}

std::optional<DataCache::KeptTables> DataCache::takeSnapshot(const BooksMarks& marks, const HeldRows& rows) {
  MutexLock lock(mutex_);
  Company* company = companyAt(marks);
  if (!company) return std::nullopt;
  auto kept = std::find_if(company->snapshots.begin(), company->snapshots.end(),
                           [&](const KeptSnapshot& k) { return k.rows == rows; });
  if (kept == company->snapshots.end()) {
    size_t most = 0;
    for (auto k = company->snapshots.begin(); k != company->snapshots.end(); ++k) {
      if (size_t shared = sharedRows(k->rows, rows); shared > most) most = shared, kept = k;
    }
  }
  if (kept == company->snapshots.end()) return std::nullopt;
  std::optional<KeptTables> taken = KeptTables{std::move(kept->rows), std::move(kept->snapshot)};
  company->snapshots.erase(kept);
  return taken;
}

void DataCache::keepSnapshot(const BooksMarks& marks, HeldRows rows, intake::Snapshot snapshot) {
  const size_t bytes = snapshot.memoryBytes();
  MutexLock lock(mutex_);
  Company* company = companyAt(marks);
  // The books changed while it was read, or its rows went: it would serve no run.
  if (!company || bytes > lastBound_ || !allHeld(*company, rows)) return;
  if (company->snapshots.size() >= kKeptSnapshots) company->snapshots.erase(company->snapshots.begin());
  company->snapshots.push_back({std::move(rows), std::move(snapshot), bytes, ++stored_});
  while (heldBytes() > lastBound_) dropOldest();
}

size_t DataCache::boundBytes(size_t limitBytes) const {
  return std::min(limitBytes ? limitBytes : std::max(2 * largestBody_, kLeastBytes), kMostBytes);
}

size_t DataCache::heldBytes() const {
  size_t total = 0;
  for (const auto& [key, company] : companies_) {
    for (const Held& h : company.held) total += h.bytes;
    for (const KeptSnapshot& k : company.snapshots) total += k.bytes;
  }
  return total;
}

void DataCache::dropOldest() {
  std::vector<KeptSnapshot>* snapshotsIn = nullptr;
  for (auto& [key, company] : companies_) {
    if (!company.snapshots.empty() && (!snapshotsIn || company.snapshots.front().order < snapshotsIn->front().order)) {
      snapshotsIn = &company.snapshots;
    }
  }
  if (snapshotsIn) return void(snapshotsIn->erase(snapshotsIn->begin()));
  Company* oldestIn = nullptr;
  std::vector<Held>::iterator oldest;
  for (auto& [key, company] : companies_) {
    for (auto h = company.held.begin(); h != company.held.end(); ++h) {
      if (!oldestIn || h->order < oldest->order) {
        oldestIn = &company;
        oldest = h;
      }
    }
  }
  if (oldestIn) oldestIn->held.erase(oldest);
}

std::string DataCache::stateText() const {
  MutexLock lock(mutex_);
  size_t datasets = 0, companies = 0;
  std::vector<std::string> periods;
  for (const auto& [key, company] : companies_) {
    if (company.held.empty()) continue;
    ++companies;
    for (const Held& h : company.held) {
      ++datasets;
      std::string period = h.from + " to " + h.to;
      if (std::find(periods.begin(), periods.end(), period) == periods.end()) periods.push_back(period);
    }
  }
  if (datasets == 0) return "empty";
  std::string snapshots;
  size_t tables = 0, tableBytes = 0;
  for (const auto& [key, company] : companies_) {
    for (const KeptSnapshot& k : company.snapshots) ++tables, tableBytes += k.bytes;
  }
  if (tables) snapshots = ", and the tables of " + std::to_string(tables) + (tables == 1 ? " run (" : " runs (") + megabytes(tableBytes) + ")";
  return std::to_string(datasets) + " datasets of " + std::to_string(companies) +
         (companies == 1 ? " company" : " companies") + " over " + std::to_string(periods.size()) +
         (periods.size() == 1 ? " period" : " periods") + ", " + megabytes(heldBytes()) + " of " + megabytes(lastBound_) + snapshots;
}

}  // namespace hisabot::ask
