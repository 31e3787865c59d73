#pragma once
// The map marker of one AIS report, as the window shows it; the benchmarks and the map tests make
// their markers with the same function.

#include <cstddef>

#include "decoding/ais_decoder.h"
#include "platform/map.h"

inline constexpr const char* kTargetGroup = "AISTargets";
// Each AIS report adds a marker: on a busy channel left running the oldest make way.
inline constexpr std::size_t kMaxTargetMarkers = 20000;

// A new marker for aTarget in the group kTargetGroup, after the oldest markers of that group have
// made way down to aMaxMarkers - 1. A heading of 0 counts as none, a speed of 0 as no direction.
TECShapeMarker* AddTargetMarker(TECNativeMap& aMap, const TTarget& aTarget,
                                std::size_t aMaxMarkers = kMaxTargetMarkers);

// The direction of a marker in whole degrees; a value that is no angle leaves it as it was.
void SetMarkerDirection(TECShapeMarker& aMarker, double aDegrees);
