/*
 * Builds the map markers as direction icons of kMarkerSize with no graphic of their own. The ship
 * marker starts hidden, while each target marker is visible and clusterable and stores its mmsi as
 * a property.
 */
#include "window/target_marker.h"

#include <string>

#include "window/value_format.h"

void SetMarkerDirection(TECShapeMarker& aMarker, double aDegrees) {
  if (const auto angle = ValueFormat::WholeDegrees(aDegrees)) aMarker.SetAngle(*angle);
}

TECShapeMarker* AddShipMarker(TECNativeMap& aMap, double aLat, double aLng) {
  TECShapeMarker* ship = aMap.AddMarker(aLat, aLng, kShipGroup);
  ship->SetOwnsGraphic(false);
  ship->SetVisible(false);
  ship->SetGraphic(nullptr);
  ship->SetStyleIcon(siDirection);
  ship->SetWidth(kMarkerSize);
  ship->SetHeight(kMarkerSize);
  ship->SetColor(kShipColor);
  return ship;
}

TECShapeMarker* AddTargetMarker(TECNativeMap& aMap, const TTarget& aTarget,
                                std::size_t aMaxMarkers) {
  // Removes from the front until one slot is free: with aMaxMarkers 3 and five markers, three go,
  // leaving two before the add. A limit of 0 stops at an empty group instead of looping forever.
  if (TECMarkerGroup* targets = aMap.Group(kTargetGroup))
    while (targets->Count() > 0 && targets->Count() >= aMaxMarkers) targets->RemoveFirst();
  TECShapeMarker* marker = aMap.AddMarker(aTarget.lat, aTarget.long_, kTargetGroup);
  // A stopped target keeps the marker's default angle; a moving one points along its heading, or
  // along its course when the heading is 0.
  if (aTarget.speed != 0)
    SetMarkerDirection(*marker, aTarget.heading != 0 ? aTarget.heading : aTarget.course);
  marker->SetClusterable(true);
  marker->SetOwnsGraphic(false);
  marker->SetVisible(true);
  marker->SetGraphic(nullptr);
  marker->SetStyleIcon(siDirection);
  marker->SetWidth(kMarkerSize);
  marker->SetHeight(kMarkerSize);
  marker->SetColor(kTargetColor);
  marker->setProperty("mmsi", std::to_string(aTarget.mmsi));
  return marker;
}
