#include "base/complex.h"
