/*
 * Keeps open budgets as a chain in which the innermost one decides whether a report is traced.
 */
#include "diagnostics/report_budget.h"

namespace diagnostics {

namespace {

ReportBudget* open = nullptr;

}  // namespace

// Budgets must close in reverse order of opening, as nested scopes do, since the destructor puts
// back the outer one.
ReportBudget::ReportBudget(int items) : left_(items), outer_(open) { open = this; }

ReportBudget::~ReportBudget() { open = outer_; }

bool ReportBudget::Admit() {
  ReportBudget* budget = open;
  if (budget == nullptr) return true;
  if (budget->itemReported_ || budget->itemCounted_) return false;
  if (budget->left_ > 0) {
    --budget->left_;
    budget->itemReported_ = true;
    return true;
  }
  budget->itemCounted_ = true;
  ++budget->notReported_;
  return false;
}

}  // namespace diagnostics
