/*
 * One function-local static, so every caller and test shares the same timings.
 */
#include "configutil/timings.h"

TolvaneTimings& Timings() {
  static TolvaneTimings timings;
  return timings;
}
