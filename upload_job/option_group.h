#pragma once
// A group of option buttons: selecting one deselects the others, so exactly one is
// selected at any time.
#include <cstddef>

namespace upload_job {

class OptionGroup {
 public:
  explicit OptionGroup(int buttons, int selected = 0) : buttons_(buttons), selected_(selected) {}

  // False, and nothing changes, when there is no button of that index.
  bool Select(int index);
  bool Value(int index) const { return index == selected_; }

 private:
  int buttons_;
  int selected_;
};

}  // namespace upload_job
