#pragma once
// The map markers of the own ship and of one AIS report, as the window shows them; the benchmarks
// and the map tests make their markers with the same functions.

#include <cstddef>

#include "decoding/ais_decoder.h"
#include "platform/map.h"

inline constexpr const char* kShipGroup = "_ship";
inline constexpr const char* kTargetGroup = "AISTargets";
inline constexpr TMapColor kShipColor{255, 0, 0};
inline constexpr TMapColor kTargetColor{192, 220, 192};
inline constexpr int kMarkerSize = 16;
// Each AIS report adds a marker: on a busy channel left running the oldest make way.
inline constexpr std::size_t kMaxTargetMarkers = 20000;

// A new marker for aTarget in the group kTargetGroup, after the oldest markers of that group have
// made way down to aMaxMarkers - 1. A heading of 0 counts as none, a speed of 0 as no direction.
TECShapeMarker* AddTargetMarker(TECNativeMap& aMap, const TTarget& aTarget,
                                std::size_t aMaxMarkers = kMaxTargetMarkers);

// The own ship's marker at a first fix, in the group kShipGroup: hidden until the next fix.
TECShapeMarker* AddShipMarker(TECNativeMap& aMap, double aLat, double aLng);

// The direction of a marker in whole degrees; a value that is no angle leaves it as it was.
void SetMarkerDirection(TECShapeMarker& aMarker, double aDegrees);
