#include "formulas/integer_power.h"
