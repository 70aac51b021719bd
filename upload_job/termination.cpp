/*
 * Sets the two time rules the platform watchers share: when a repeated request counts, and how
 * long to wait for the job.
 */
#include "upload_job/termination.h"

#include <algorithm>

#include "upload_job/job_limits.h"

namespace upload_job {

bool IsSecondRequest(std::chrono::milliseconds sinceFirst) { return sinceFirst >= kSecondRequestGap; }

std::chrono::milliseconds AnswerWait(const TerminationHandlers& handlers, const TerminationRequest& request) {
  if (!request.notice) return handlers.grace;
  // A notice shorter than both margins goes negative here; the clamp makes it 0.
  const auto wait = *request.notice - kLastLogWait - kNoticeMargin;
  return std::clamp(wait, std::chrono::milliseconds(0), handlers.grace);
}

}  // namespace upload_job
