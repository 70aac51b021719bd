/*
 * Checks that a feature is found only at the start of an indented reply line, and as a whole word.
 */
#include "ftp_client/parse/feature_list.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

TEST(FeatureList, AFeatureIsALineOfItsOwn) {
  const std::string reply = "211-Features:\n MDTM\n MLST type*;size*;modify*;\n REST STREAM\n SIZE\n211 End";
  for (const char* offered : {"MLST", "SIZE", "REST STREAM", "REST", "MDTM"}) EXPECT_TRUE(FeatureListOffers(reply, offered)) << offered;
  // MDT is merely the beginning of MDTM, and STREAM is the second word of its line.
  for (const char* other : {"MLSD", "MDT", "STREAM", "211", "Features:", "End"}) EXPECT_FALSE(FeatureListOffers(reply, other)) << other;
  EXPECT_FALSE(FeatureListOffers("", "MLST"));
  EXPECT_FALSE(FeatureListOffers("211-MLST\n211 End", "MLST"));  // no blank before it
}
