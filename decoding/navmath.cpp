#include "navmath.h"
