// The TCP client input.
#include <utility>
#include <vector>

#include "link/datamodule_gps.h"
#include "link/link_text.h"
#include "platform/application.h"

namespace {

constexpr const char* kLineDropped = "Line of %d bytes dropped on TCP";

}  // namespace

void TDataModuleGPS::WireTCPComponent() {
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
  if (Host.empty() || Port < 1) {
    Log("Unable to start TCP. IP and/or Port empty. " + TTCPStateHelper::ToString(fTCPState));
    return;
  }
  fTCPConnecting = true;
  fTCPErrorEncountered = false;
  // The client refuses a port out of range, or a new target while in use; that reaches the caller.
  ClientSocket.SetHost(Host);
  ClientSocket.SetPort(Port);
  ClearErrorCount();
  MarkNoPreviousFix();
  Fire(OnBeforeStartTCP, this);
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
  fTCPTail.clear();
  fTCPLines.clear();
  fTCPConnecting = false;
  fTCPConnected = true;
  SetTCPState(tcpConnected);
  Fire(OnTCPConnected, Sender);
  Log("TCP connected : " + TTCPStateHelper::ToString(fTCPState));
}

void TDataModuleGPS::ClientSocketDisconnect(TObject* Sender, TCustomWinSocket*) {
  // Nothing of the ended connection is handled after this, not even by a read still running.
  fTCPTail.clear();
  fTCPLines.clear();
  SetTCPState(tcpDisconnected);
  Fire(OnTCPDisconnected, Sender);
  Log("TCP disconnected : " + TTCPStateHelper::ToString(fTCPState));
}

// The text is a byte stream: lines end at CR or LF and may arrive in pieces, several in one read.
// A read running nested inside another one's handling (a VDM pumps messages) only queues its
// lines, so they are handled after the earlier ones, by the outer read.
void TDataModuleGPS::ClientSocketRead(TObject*, TCustomWinSocket* Socket) {
  const std::string text = Socket->ReceiveText();

  // Split on copies, so that a log handler below sees the link in a whole state. A tail over
  // cMaxLineLength is a line being dropped; it stays at that size until its line end comes.
  std::string tail = std::move(fTCPTail);
  std::vector<std::string> lines;
  std::vector<std::size_t> dropped;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view piece =
        std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    if (tail.size() <= cMaxLineLength) {
      tail.append(piece);
      if (tail.size() > cMaxLineLength) {
        dropped.push_back(tail.size());
        tail.resize(cMaxLineLength + 1);
      }
    }
    if (end == std::string::npos) break;
    if (tail.size() <= cMaxLineLength) {
      const std::string_view line = link_text::Trimmed(tail);
      if (!line.empty()) lines.emplace_back(line);
    }
    tail.clear();
    start = end + 1;
  }
  fTCPTail = std::move(tail);
  for (std::string& line : lines) fTCPLines.push_back(std::move(line));
  for (const std::size_t length : dropped)
    Log(link_text::Fmt(kLineDropped, {std::to_string(length)}));

  if (!fTCPHandlingLines) {
    struct THandling {
      bool& flag;
      ~THandling() { flag = false; }
    } handling{fTCPHandlingLines};
    fTCPHandlingLines = true;
    // A stop or disconnect from a handler below empties the queue and so ends the loop.
    while (!fTCPLines.empty()) {
      const std::string line = std::move(fTCPLines.front());
      fTCPLines.pop_front();
      fTCPConnected = TNMEACommandHelper::IsValid(NMEACommand, line);
      if (!fTCPConnected) continue;
      Fire(OnNMEAReceived, this, line);
      ParseNMEA(line);
    }
  }
  Application::ProcessMessages();
}

void TDataModuleGPS::ClientSocketError(TObject*, TCustomWinSocket*, TErrorEvent ErrorEvent,
                                       int& ErrorCode) {
  Log(link_text::Fmt("Error %d: %s (%s %s)",
                     {std::to_string(ErrorCode), ClientSocket.Host(), ClientSocket.Address(),
                      std::to_string(ClientSocket.Port())}));
  fTCPComPortErrorCode = ErrorCode;
  Fire(OnTCPError, this, ErrorCode, TErrorEventHelper::ToString(ErrorEvent));
  ErrorCode = 0;
  ClientSocket.SetActive(false);
  SetTCPState(tcpDisconnected);
}
