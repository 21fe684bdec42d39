#include "demo/controls/label.h"
