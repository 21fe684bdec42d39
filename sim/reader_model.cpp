#include "sim/reader_model.h"
