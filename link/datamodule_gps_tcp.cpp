// The TCP client input.
#include "link/datamodule_gps.h"

void TDataModuleGPS::WireTCPComponent() {}
std::string TDataModuleGPS::GetTCPHost() const { return ClientSocket.Host(); }
int TDataModuleGPS::GetTCPPort() const { return ClientSocket.Port(); }
std::string TDataModuleGPS::GetTCPIPAddress() const { return ClientSocket.Address(); }
bool TDataModuleGPS::GetTCPStarted() const { return ClientSocket.Active(); }
void TDataModuleGPS::StartTCP(const std::string&, int) {}
void TDataModuleGPS::StopTCP() {}
void TDataModuleGPS::CloseTCP() {}
