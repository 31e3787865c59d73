// Inputs the host feeds: playback of a recorded file, track points and positions.
#include "link/datamodule_gps.h"

unsigned TDataModuleGPS::GetPlaySpeed() const { return timerSimulate.Interval(); }
void TDataModuleGPS::SetPlaySpeed(unsigned) {}
void TDataModuleGPS::Play(const std::string&, int, int) {}
void TDataModuleGPS::PlayPause() {}
void TDataModuleGPS::PlayResume() {}
void TDataModuleGPS::PlayStop() {}
void TDataModuleGPS::timerSimulateTimer(TObject*) {}
void TDataModuleGPS::Tracking_Start() {}
void TDataModuleGPS::Tracking_Stop() {}
void TDataModuleGPS::ProcessPoint(TDateTime, double, double, double, double) {}
void TDataModuleGPS::ProcessAsNMEA(double, double, TNMEACommand) {}
void TDataModuleGPS::ProcessAsNMEA(bool) {}
