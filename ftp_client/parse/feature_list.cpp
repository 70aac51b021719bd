/*
 * Looks through the reply line by line, starting after its first line break.
 */
#include "ftp_client/parse/feature_list.h"

namespace ftp_client::parse {

bool FeatureListOffers(std::string_view text, std::string_view feature) {
  std::size_t at = 0;
  while ((at = text.find('\n', at)) != std::string_view::npos) {
    ++at;
    const auto first = text.find_first_not_of(' ', at);
    // Feature lines begin with a blank; others are passed over.
    if (first == std::string_view::npos || first == at) continue;
    // "MLST type*;" offers "MLST", but "MLSTX" does not.
    if (text.compare(first, feature.size(), feature) == 0 &&
        (first + feature.size() == text.size() || text[first + feature.size()] == ' ' ||
         text[first + feature.size()] == '\r' || text[first + feature.size()] == '\n')) {
      return true;
    }
  }
  return false;
}

}  // namespace ftp_client::parse
