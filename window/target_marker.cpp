#include "window/target_marker.h"

#include <string>

#include "window/value_format.h"

namespace {
constexpr TMapColor kTargetColor{192, 220, 192};
constexpr int kTargetSize = 16;
}  // namespace

void SetMarkerDirection(TECShapeMarker& aMarker, double aDegrees) {
  if (const auto angle = ValueFormat::WholeDegrees(aDegrees)) aMarker.SetAngle(*angle);
}

TECShapeMarker* AddTargetMarker(TECNativeMap& aMap, const TTarget& aTarget,
                                std::size_t aMaxMarkers) {
  if (TECMarkerGroup* targets = aMap.Group(kTargetGroup))
    while (targets->Count() > 0 && targets->Count() >= aMaxMarkers) targets->RemoveFirst();
  TECShapeMarker* marker = aMap.AddMarker(aTarget.lat, aTarget.long_, kTargetGroup);
  if (aTarget.speed != 0)
    SetMarkerDirection(*marker, aTarget.heading != 0 ? aTarget.heading : aTarget.course);
  marker->SetClusterable(true);
  marker->SetOwnsGraphic(false);
  marker->SetVisible(true);
  marker->SetGraphic(nullptr);
  marker->SetStyleIcon(siDirection);
  marker->SetWidth(kTargetSize);
  marker->SetHeight(kTargetSize);
  marker->SetColor(kTargetColor);
  marker->setProperty("mmsi", std::to_string(aTarget.mmsi));
  return marker;
}
