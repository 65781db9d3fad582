#include "formulas/rational_power.h"
