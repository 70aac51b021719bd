/*
 * Moves the group's selection after checking the index against the button count.
 */
#include "upload_job/option_group.h"

namespace upload_job {

bool OptionGroup::Select(int index) {
  if (index < 0 || index >= buttons_) return false;
  selected_ = index;
  return true;
}

}  // namespace upload_job
