// The sample company written out as the add-on's dataset exports: every value in Tally's text renderings.
#include <cstdio>

#include "grid/format.h"
#include "tools/company/company.h"

namespace hisabot::company {
namespace {

// Month abbreviations indexed from zero by the month number of a YYYY-MM-DD date.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Splits paise into rupees and two-digit paise, e.g. 12345 gives "123.45"; callers pass a
// non-negative amount and write the sign themselves.
std::string decimal(Paise p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(p / 100), static_cast<long long>(p % 100));
  return buf;
}

// Tally keeps debits negative; $$String writes a negative number with "(-)".
std::string plainForm(Paise tallySigned) {
  // Zero writes as an empty cell, not "0.00". Callers pass the amount negated into Tally's sign,
  // so a 500-rupee debit (50000) arrives as -50000 and gives "(-)500.00".
  if (tallySigned == 0) return "";
  return tallySigned < 0 ? "(-)" + decimal(-tallySigned) : decimal(tallySigned);
}

// Same as plainForm but with a bare minus sign: -50000 gives "-500.00".
std::string fieldForm(Paise tallySigned) {
  if (tallySigned == 0) return "";
  return tallySigned < 0 ? "-" + decimal(-tallySigned) : decimal(tallySigned);
}

// Drops the sign, which the caller shows as Dr or Cr, and hands rupees to grid::indian.
std::string groupedForm(Paise p) { return grid::indian(static_cast<double>(p < 0 ? -p : p) / 100); }

// 2024-04-01 -> 20240401 (universal) and 1-Apr-2024 (display).
std::string universalDate(const std::string& iso) { return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2); }
// stoi drops the day's leading zero, and the month number, less one, indexes kMonths, so it must
// lie between 01 and 12.
std::string displayDate(const std::string& iso) {
  return std::to_string(std::stoi(iso.substr(8, 2))) + "-" + kMonths[std::stoi(iso.substr(5, 2)) - 1] + "-" +
         iso.substr(0, 4);
}

// Fills one dataset's rows column by column. Its helpers write a family of columns that share a
// tag: the tag itself, then "T", "S", "DC" or "2" variants.
class Writer {
 public:
  // try_emplace creates the dataset's rows on first use and keeps existing ones; the reference
  // stays valid while `out` lives, since map nodes do not move.
  Writer(intake::datasetRows& out, std::string_view dataset)
      : rows_(out.try_emplace(std::string(dataset), *intake::findDataset(dataset)).first->second) {}

  // Must come before a row's puts, which write into the row opened last.
  Writer& row() {
    rows_.openRow();
    return *this;
  }
  Writer& put(std::string_view tag, std::string_view value) {
    rows_.set(static_cast<size_t>(rows_.dataset().column(tag)), value);
    return *this;
  }
  // An amount with its Dr/Cr column; `p` is debit positive.
  Writer& amount(const std::string& tag, Paise p) {
    // A zero amount leaves all three renderings empty but still writes "Cr".
    if (p == 0) return put(tag, "").put(tag + "T", "").put(tag + "S", "").put(tag + "DC", "Cr");
    // Negated into Tally's sign: a debit of 50000 writes "(-)500.00", "-500.00", the grouped
    // figure with " Dr", and "Dr".
    return put(tag, plainForm(-p))
        .put(tag + "T", fieldForm(-p))
        .put(tag + "S", groupedForm(p) + (p > 0 ? " Dr" : " Cr"))
        .put(tag + "DC", p > 0 ? "Dr" : "Cr");
  }
  // A value without a Dr/Cr column; `p` is debit positive.
  Writer& value(const std::string& tag, Paise p) {
    // Like amount without the DC column; the grouped form is empty for zero, as are the other two.
    std::string shown = groupedForm(p) + (p > 0 ? " Dr" : " Cr");
    return put(tag, plainForm(-p)).put(tag + "T", fieldForm(-p)).put(tag + "S", p ? shown : "");
  }
  Writer& quantity(const std::string& tag, int qty, const std::string& unit) {
    std::string n = std::to_string(qty);
    // The grouped form carries a leading space: 12 of "Nos" gives " 12 Nos".
    return put(tag, n).put(tag + "T", n).put(tag + "S", " " + n + " " + unit);
  }
  Writer& date(const std::string& tag, const std::string& iso) {
    return put(tag, universalDate(iso)).put(tag + "2", displayDate(iso));
  }

 private:
  intake::Rows& rows_;
};

// A rate as $$String writes a number; none set is empty.
std::string rateText(int percent) { return percent ? std::to_string(percent) : ""; }

}  // namespace

intake::datasetRows companyRows(const Company& c) {
  intake::datasetRows out;
  // Balances at the end of the books, worked out once and shared by the group and ledger rows.
  auto closings = c.closings();
  Writer groups(out, "groups");
  for (const auto& g : c.groups)
    groups.row().put("GNAME", g.name).put("GPARENT", g.parent).amount("GCLOSE", c.groupClosing(g.name, closings, c.stock));

  Writer ledgers(out, "ledgers");
  for (const auto& l : c.ledgers) {
    ledgers.row().put("LNAME", l.name).put("LPARENT", l.parent).amount("LOPEN", l.opening);
    ledgers.amount("LCLOSE", closings.at(l.name)).put("LGSTIN", l.gstin).put("LSTATE", l.state);
    ledgers.put("LDUTY", l.duty).put("LTAXTYPE", l.taxType).put("LHSN", l.hsn).put("LRATE", rateText(l.gstRate));
  }

  Writer stock(out, "stock");
  for (const auto& s : c.stock) {
    const Item& it = *c.item(s.item);
    stock.row().put("SNAME", it.name).put("SPARENT", it.group).put("SUNIT", it.unit);
    stock.quantity("SQTY", s.qty, it.unit).value("SVALUE", s.value).value("SOPEN", it.cost * it.openingQty);
    stock.put("SHSN", it.hsn).put("SRATE", rateText(it.gstRate));
  }

  Writer vouchers(out, "vouchers");
  Writer inventory(out, "inventory");
  for (const auto& v : c.vouchers) {
    // Cancelled and optional vouchers reach neither the vouchers nor the inventory dataset.
    if (!v.counts()) continue;
    std::string id = std::to_string(v.id);
    // One row per entry, each repeating the voucher's date, type, number and party; the narration
    // goes in VNARR2, with VNARR left empty.
    for (const auto& e : v.entries) {
      vouchers.row().date("VDATE", v.date).put("VTYPE", v.type).put("VNO", v.number).put("VPARTY", v.party);
      vouchers.put("VLEDGER", e.ledger).amount("VAMT", e.amount).put("VNARR", "").put("VNARR2", v.narration);
      vouchers.put("VID", id).put("VBASE", v.base).put("VGSTIN", v.gstin).put("VPOS", v.placeOfSupply);
    }
    for (const auto& line : v.items) {
      const Item& it = *c.item(line.item);
      inventory.row().date("IDATE", v.date).put("ITYPE", v.type).put("INO", v.number).put("IPARTY", v.party);
      inventory.put("IITEM", line.item).quantity("IQTY", line.qty, it.unit);
      // line.amount is always positive, so inward lines are written as debits and outward lines as
      // credits.
      inventory.value("IAMT", v.inward() ? line.amount : -line.amount);
      inventory.put("IID", id).put("IBASE", v.base).put("IPGSTIN", v.gstin);
    }
  }

  Writer bills(out, "bills");
  for (const auto& b : c.bills) {
    // Settled bills are kept in the model but not exported.
    if (b.pending == 0) continue;
    bills.row().put("BPARTY", b.party).put("BREF", b.ref).date("BDATE", b.date).date("BDUE", b.due);
    bills.amount("BAMT", b.pending);
  }
  return out;
}

}  // namespace hisabot::company
