#include "nmea_fields.h"
