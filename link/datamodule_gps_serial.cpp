// Serial receiving, port errors, detection and the automatic start.
#include "link/datamodule_gps.h"

bool TDataModuleGPS::DetectGPS(TCommPorts, bool) { return false; }
bool TDataModuleGPS::DetectAIS(TCommPorts, bool) { return false; }
bool TDataModuleGPS::DetectGPS(const std::string&) { return false; }
bool TDataModuleGPS::DetectAIS(const std::string&) { return false; }
void TDataModuleGPS::StartGPS() {}
void TDataModuleGPS::StopGPS() {}
void TDataModuleGPS::StartAIS() {}
void TDataModuleGPS::StopAIS() {}
void TDataModuleGPS::AutoStartGPS() {}
void TDataModuleGPS::AutoStartGPS(TIniFile*) {}
void TDataModuleGPS::AutoStartGPS(const std::string&, const std::string&) {}
void TDataModuleGPS::AutoStartAIS() {}
void TDataModuleGPS::AutoStartAIS(TIniFile*) {}
void TDataModuleGPS::AutoStartAIS(const std::string&, const std::string&) {}
void TDataModuleGPS::SetGPSCommPort(const std::string&) {}
void TDataModuleGPS::SetAISCommPort(const std::string&) {}
std::string TDataModuleGPS::LineErrors() const { return {}; }
int TDataModuleGPS::GetErrorCount(TLineError) const { return 0; }
