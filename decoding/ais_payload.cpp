#include "ais_payload.h"
