#pragma once
// The TCP client component the receiver link is written against: a target by host name or
// address and port, a connection started without waiting, and reports of its course (lookup,
// connecting, connect, read, disconnect, error) on the GUI thread. Linux stands behind it through
// QTcpSocket.
//
// What this papers over in QTcpSocket:
// - Qt enters ConnectingState and finds an address literal inside connectToHost; our connecting
//   report always comes later, from the event loop, so it never runs inside Open.
// - A peer's normal close arrives as RemoteHostClosedError before disconnected; it is reported as
//   the disconnect alone.
// - Qt keeps no system error code; codes come from our own table (client_socket.cpp).
// - Data read during a nested event pump gets no readyRead; we drain after every handler.
// - The socket's destructor emits disconnected; no report of ours runs from it.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/line_reader.h"
#include "platform/object.h"

// The socket error kinds. eeDisconnect and eeAccept belong to servers; this client gives the
// others.
enum TErrorEvent : uint8_t {
  eeGeneral,
  eeSend,
  eeReceive,
  eeConnect,
  eeDisconnect,
  eeAccept,
  eeLookup,
};

// Only the non-blocking client exists; a blocking one is refused at Open.
enum TClientType : uint8_t { ctNonBlocking, ctBlocking };

// A failure of the client: the system's error code, or 0 for the component's own refusals.
class ESocketError : public std::runtime_error {
 public:
  ESocketError(int aErrorCode, const std::string& aMessage)
      : std::runtime_error(aMessage), ErrorCode(aErrorCode) {}
  int ErrorCode;
  std::string Message() const { return what(); }
};

class TClientSocket;

// The client's connection: what has arrived on it. Lives as long as its client.
class TCustomWinSocket {
 public:
  TCustomWinSocket(const TCustomWinSocket&) = delete;
  TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

  // Every byte that has arrived and was not read yet, as it came (8-bit); empty when none.
  std::string ReceiveText();
  // The next line of what has arrived, by TLineReader's rules: a line (without its end), the
  // length of a line too long to keep (once its end has come, or the peer has closed), or lrNone
  // when no line is complete yet. Bytes are taken from the connection a block at a time, so what
  // waits stays bounded by the connection's own buffer.
  TLineReader::TResult ReceiveLine(std::string& aLine, uint64_t& aDropped);
  // The number of bytes not read yet, in lines or as text.
  int ReceiveLength() const;
  // True from the connect report until the disconnect report.
  bool Connected() const;

 private:
  friend class TClientSocket;
  struct Impl;
  explicit TCustomWinSocket(Impl& aImpl) : m_impl(aImpl) {}
  Impl& m_impl;
};

using TSocketNotifyEvent = std::function<void(TObject* Sender, TCustomWinSocket* Socket)>;
// ErrorCode comes in as the system's code; a handler that sets it to 0 keeps the client from
// raising ESocketError afterwards.
using TSocketErrorEvent = std::function<void(TObject* Sender, TCustomWinSocket* Socket,
                                             TErrorEvent ErrorEvent, int& ErrorCode)>;

class TClientSocket : public TObject {
 public:
  TClientSocket();
  // A connection that is still up is closed here and reported as a disconnect to the handlers
  // that are still assigned; an owner whose handlers are gone by then clears them first.
  ~TClientSocket() override;

  // The target of the next Open. An Address, when given, is used instead of Host and needs no
  // lookup. While an attempt or a connection is under way, a different value is refused with
  // ESocketError (code 0) and the same value changes nothing. Port takes 0..65535.
  TClientType ClientType() const;
  void SetClientType(TClientType aType);
  const std::string& Host() const;
  void SetHost(const std::string& aHost);
  const std::string& Address() const;
  void SetAddress(const std::string& aAddress);
  int Port() const;
  void SetPort(int aPort);

  // True from the connect report until the disconnect report; False while connecting.
  bool Active() const;
  // True from Open until the attempt or the connection has ended.
  bool InUse() const;
  // SetActive(true) is Open, SetActive(false) is Close.
  void SetActive(bool aActive);
  // Starts an attempt without waiting; no effect while an attempt or a connection is under way.
  // OnLookup runs inside (when Host is looked up); connecting, connect or an error follow from
  // the event loop. ESocketError for a blocking client.
  void Open();
  // Ends the attempt or the connection at once. An established connection is reported to
  // OnDisconnect before Close returns; an attempt ends without a report. No report of the ended
  // attempt or connection runs afterwards. Allowed from inside any handler.
  void Close();

  TCustomWinSocket* Socket();

  // Each gets the client as Sender and its connection as Socket. Reports from the event loop
  // hand exceptions to ComExceptions; those from Open and Close pass to their caller.
  TSocketNotifyEvent OnLookup;      // inside Open, before the name is looked up
  TSocketNotifyEvent OnConnecting;  // the address is known and the connection is being set up
  TSocketNotifyEvent OnConnect;
  // An established connection ended: the peer closed it, Close, SetActive(false), destruction,
  // or after an error report on it.
  TSocketNotifyEvent OnDisconnect;
  // Bytes wait for ReceiveText or ReceiveLine; again after the handler while it read and more
  // waits, in short runs between which the event loop gets its turn.
  TSocketNotifyEvent OnRead;
  // An attempt or a connection failed; it is ended after the handler (with the disconnect
  // report when it was established) unless the handler closed the client itself. A non-zero
  // ErrorCode then raises ESocketError into ComExceptions.
  TSocketErrorEvent OnError;

 private:
  friend class TCustomWinSocket;
  std::unique_ptr<TCustomWinSocket::Impl> m_impl;
};
