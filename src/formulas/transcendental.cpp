#include "formulas/transcendental.h"
