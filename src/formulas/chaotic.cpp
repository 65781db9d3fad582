#include "formulas/chaotic.h"
