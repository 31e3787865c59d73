// The TCP client input.
#include "link/datamodule_gps.h"
#include "link/link_text.h"
#include "platform/application.h"

namespace {

// The %d takes the dropped byte count, passed as text, because link_text::Fmt substitutes strings
// only.
constexpr const char* kLineDropped = "Line of %d bytes dropped on TCP";

}  // namespace

void TDataModuleGPS::WireTCPComponent() {
  // The lambdas capture this, so every client event runs the matching member handler of this
  // module; until this runs, the client's events reach none of them.
  ClientSocket.OnLookup = [this](TObject* Sender, TCustomWinSocket* Socket) {
    ClientSocketLookup(Sender, Socket);
  };
  ClientSocket.OnConnecting = [this](TObject* Sender, TCustomWinSocket* Socket) {
    ClientSocketConnecting(Sender, Socket);
  };
  ClientSocket.OnConnect = [this](TObject* Sender, TCustomWinSocket* Socket) {
    ClientSocketConnect(Sender, Socket);
  };
  ClientSocket.OnDisconnect = [this](TObject* Sender, TCustomWinSocket* Socket) {
    ClientSocketDisconnect(Sender, Socket);
  };
  ClientSocket.OnRead = [this](TObject* Sender, TCustomWinSocket* Socket) {
    ClientSocketRead(Sender, Socket);
  };
  // ErrorCode is passed on by reference: whatever the handler leaves in it decides whether the
  // client raises an ESocketError after the report, and a zero means it raises none.
  ClientSocket.OnError = [this](TObject* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent,
                                int& ErrorCode) {
    ClientSocketError(Sender, Socket, ErrorEvent, ErrorCode);
  };
}

std::string TDataModuleGPS::GetTCPHost() const { return ClientSocket.Host(); }
int TDataModuleGPS::GetTCPPort() const { return ClientSocket.Port(); }
std::string TDataModuleGPS::GetTCPIPAddress() const { return ClientSocket.Address(); }
bool TDataModuleGPS::GetTCPStarted() const { return ClientSocket.Active(); }

// --- start and stop --------------------------------------------------------------------------

void TDataModuleGPS::StartTCP(const std::string& Host, int Port) {
  // Port < 1 rejects only zero and negatives; a port above 65535 passes this check, and SetPort
  // then throws to the caller.
  if (Host.empty() || Port < 1) {
    Log("Unable to start TCP. IP and/or Port empty. " + TTCPStateHelper::ToString(fTCPState));
    return;
  }
  // Set before Open so that a CloseTCP during the attempt flags fCancelDetection.
  fTCPConnecting = true;
  fTCPErrorEncountered = false;
  // The client refuses a port out of range, or a new target while in use; that reaches the caller.
  ClientSocket.SetHost(Host);
  ClientSocket.SetPort(Port);
  ClearErrorCount();
  MarkNoPreviousFix();
  ForgetFixByRMC();
  Fire(OnBeforeStartTCP, this);
  // With an empty client address, Open fires OnLookup (so OnTCPLookUp) before it returns;
  // connecting, connect and errors arrive later from the event loop. On a client already in use,
  // Open does nothing.
  ClientSocket.Open();
  Timer.SetInterval(cIntervalDefault);
  Timer.SetEnabled(true);
  Log("Started TCP: " + TTCPStateHelper::ToString(fTCPState));
}

void TDataModuleGPS::StopTCP() {
  ClientSocket.Close();
  // Asked once the client is down: another input may still deliver into the fix.
  if (!AnyInputLive()) Timer.SetEnabled(false);
  Fire(OnAfterStopTCP, this);
  Log("TCP Stopped");
}

void TDataModuleGPS::CloseTCP() {
  // fCancelDetection is set only while an attempt has not yet reported a connection.
  if (fTCPConnecting) fCancelDetection = true;
  StopTCP();
}

// --- the client's reports --------------------------------------------------------------------

void TDataModuleGPS::ClientSocketLookup(TObject* Sender, TCustomWinSocket*) {
  Fire(OnTCPLookUp, Sender);
}

void TDataModuleGPS::ClientSocketConnecting(TObject* Sender, TCustomWinSocket*) {
  fTCPConnecting = true;
  Fire(OnTCPConnecting, Sender);
}

void TDataModuleGPS::ClientSocketConnect(TObject* Sender, TCustomWinSocket*) {
  fTCPConnecting = false;
  fTCPConnected = true;
  SetTCPState(tcpConnected);
  Fire(OnTCPConnected, Sender);
  Log("TCP connected : " + TTCPStateHelper::ToString(fTCPState));
}

void TDataModuleGPS::ClientSocketDisconnect(TObject* Sender, TCustomWinSocket*) {
  SetTCPState(tcpDisconnected);
  Fire(OnTCPDisconnected, Sender);
  Log("TCP disconnected : " + TTCPStateHelper::ToString(fTCPState));
}

// The text is a byte stream: each read takes one line, whatever pieces it came in, and pumps.
void TDataModuleGPS::ClientSocketRead(TObject*, TCustomWinSocket* Socket) {
  std::string raw;
  uint64_t dropped = 0;
  // Each call yields at most one line, built across as many received blocks as it needs: lrNone
  // means no complete line yet, and lrDropped means a line too long to keep was skipped, with its
  // size in dropped.
  const TLineReader::TResult read = Socket->ReceiveLine(raw, dropped);
  if (read == TLineReader::lrDropped) Log(link_text::Fmt(kLineDropped, {std::to_string(dropped)}));
  // Trimmed returns a view into raw; copying it keeps the text valid. It strips the CR and any
  // leading LF left by a CR LF pair.
  const std::string line(link_text::Trimmed(raw));
  if (read == TLineReader::lrLine && !line.empty()) {
    // A line that is not valid NMEA clears fTCPConnected, so the flag follows the validity of the
    // last non-empty line.
    fTCPConnected = TNMEACommandHelper::IsValid(NMEACommand, line);
    if (fTCPConnected) {
      Fire(OnNMEAReceived, this, line);
      ParseNMEA(line);
    }
  }
  // The message pump runs after every read, even one that gave no line. The client's delivery loop
  // is marked as running during this, so readyRead starts no second delivery from inside it.
  Application::ProcessMessages();
}

void TDataModuleGPS::ClientSocketError(TObject*, TCustomWinSocket*, TErrorEvent ErrorEvent,
                                       int& ErrorCode) {
  Log(link_text::Fmt("Error %d: %s (%s %s)",
                     {std::to_string(ErrorCode), ClientSocket.Host(), ClientSocket.Address(),
                      std::to_string(ClientSocket.Port())}));
  fTCPComPortErrorCode = ErrorCode;
  Fire(OnTCPError, this, ErrorCode, TErrorEventHelper::ToString(ErrorEvent));
  // Zeroed so that the client raises no ESocketError once this handler returns.
  ErrorCode = 0;
  // Closing fires OnDisconnect, and so ClientSocketDisconnect, only when the client had reached
  // the connected phase.
  ClientSocket.SetActive(false);
  SetTCPState(tcpDisconnected);
}
