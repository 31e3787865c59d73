#include "ais_decoder.h"
