#include "nmea_vocabulary.h"
