/*
 * Checks that a CLabel can be built and starts with empty text.
 */
#include <gtest/gtest.h>

#include "demo/controls/label.h"

TEST(DemoSmoke, LabelConstructs) {
  CLabel l;
  EXPECT_TRUE(l.text().isEmpty());
}
