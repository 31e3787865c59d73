#pragma once
// Degree trigonometry and great-circle navigation on a sphere; distances in nautical miles
// (one minute of arc is one mile), speeds in knots.

#include "datetime.h"

// A previous fix time that means "there is none".
inline constexpr int32_t cUnassignedDate = -693594;

double SING(double invoer);
double COSG(double invoer);
double TANG(double invoer, bool& fout);
double ARCCOSG(double invoer, bool& fout);
double ARCTANG(double invoer);
double LENGTE_VERSCHIL(double lA, double lB);
double GROOTCIRKELVERHEID(double bA, double lA, double bB, double lB);
double GROOTCIRKELKOERS(double bA, double lA, double bB, double lB);

// The great-circle routines and the fix-level functions below give 0 for a longitude beyond
// ±180 or any value that is not finite, such as the no-previous-value mark 2147483647.

// New fix first, previous fix second; measured from the previous fix to the new one.
double CalcDistance(double aLat, double aLng, double aOldLat, double aOldLng);
double CalcSpeed(TDateTime aDateTime, double aLat, double aLng, TDateTime aOldDateTime,
                 double aOldLat, double aOldLng);
double CalcCourse(double aLat, double aLng, double aOldLat, double aOldLng);
