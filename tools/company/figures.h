// What the ready-made reports must show for a company, worked out from its own vouchers and masters.
#pragma once

#include <map>
#include <string>

#include "grid/format.h"
#include "tools/company/company.h"

namespace hisabot::company {

// A grid's renderings: 1,50,000.00 and 01-04-2024.
std::string money(Paise p);
std::string gridDate(const std::string& iso);

// One voucher as the GST views see it: taxable from the sales and purchase accounts, tax per head.
struct GstFigures {
  Paise taxable = 0, total = 0;
  std::map<std::string, Paise> tax;  // CGST, SGST, IGST, Cess
  bool outward = false;              // it books to a sales account
  Paise allTax() const;
};
GstFigures gstOf(const Company& c, const Voucher& v);
// How a voucher counts in the sales (base "Sales") or the purchases ("Purchase"): 1, -1 for a note that
// takes an invoice back, 0 when not at all; a debit note that books to a sales account adds to the sales.
int signIn(const Company& c, const Voucher& v, const std::string& base);

// The cells of these reports, in their order (bills receivable sorted, as bills due on one day may come in either order).
grid::Cells debtorsCells(const Company& c);
grid::Cells daybookCells(const Company& c);
grid::Cells salesItemCells(const Company& c);
// Bills receivable pending at the end of `through`, their overdue days or days left counted from `asOf`.
grid::Cells billsReceivableCells(const Company& c, const std::string& asOf, std::string_view through = kEndOfBooks);
grid::Cells gstRegisterCells(const Company& c, const std::string& base);
grid::Cells stockCells(const Company& c);
// Month-wise sales ("Sales") or purchases ("Purchase"): bills, and the taxable value, tax and total of
// the month's invoices with its notes, as signIn counts them.
grid::Cells monthWiseCells(const Company& c, const std::string& base);

// The final accounts from the start of the books to the end of `through`, the stock valued as the
// books hold it.
struct FinalAccounts {
  Paise openingStock = 0, closingStock = 0, grossProfit = 0, netProfit = 0;
};
FinalAccounts finalAccounts(const Company& c, std::string_view through = kEndOfBooks);

// The amount beside `label` in a statement of two sides (label, amount, label, amount), or "".
std::string sideAmount(const grid::Cells& cells, const std::string& label);

}  // namespace hisabot::company
