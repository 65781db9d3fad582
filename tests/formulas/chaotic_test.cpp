#include "formula_test_support.h"
