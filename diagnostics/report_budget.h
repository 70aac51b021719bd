#pragma once
// Bounds the error reports of a loop over outside input (the entries of a listing): while a
// budget is open, each item's first report is traced as long as the budget lasts, an item's
// further reports are dropped, and items past the budget are only counted. The trace of one
// job then stays bounded whatever a server sends.
namespace diagnostics {

class ReportBudget {
 public:
  explicit ReportBudget(int items);
  ~ReportBudget();
  ReportBudget(const ReportBudget&) = delete;
  ReportBudget& operator=(const ReportBudget&) = delete;

  // The reports that follow belong to the next item.
  void NextItem() { itemReported_ = itemCounted_ = false; }
  // Items whose reports were dropped because the budget was spent.
  int ItemsNotReported() const { return notReported_; }

  // Whether a report may be traced now (always, when no budget is open); counts it.
  static bool Admit();

 private:
  int left_;
  int notReported_ = 0;
  bool itemReported_ = false;
  bool itemCounted_ = false;
  ReportBudget* outer_;
};

}  // namespace diagnostics
