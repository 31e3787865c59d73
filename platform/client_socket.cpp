#include "platform/client_socket.h"

#include <netdb.h>

#include <QNetworkProxy>
#include <QTcpSocket>
#include <cerrno>
#include <chrono>
#include <climits>
#include <iterator>
#include <string_view>

#include "platform/application.h"
#include "platform/comport.h"  // ComExceptions

// ---------------------------------------------------------------------------------------------
// Tables

namespace {

// Qt's error, the kind while the attempt runs and once connected, and the system's code.
// Qt hands on no errno; these are the errors Qt's own names stand for on Linux. A failed lookup
// has no errno: its code is the resolver's.
struct ErrorRow {
  QAbstractSocket::SocketError error;
  TErrorEvent whileConnecting;
  TErrorEvent whileConnected;
  int code;
};
constexpr ErrorRow kErrors[] = {
    {QAbstractSocket::ConnectionRefusedError, eeConnect, eeConnect, ECONNREFUSED},
    {QAbstractSocket::RemoteHostClosedError, eeConnect, eeReceive, ECONNRESET},
    {QAbstractSocket::HostNotFoundError, eeLookup, eeLookup, EAI_NONAME},
    {QAbstractSocket::SocketAccessError, eeGeneral, eeGeneral, EACCES},
    {QAbstractSocket::SocketResourceError, eeGeneral, eeGeneral, EMFILE},
    {QAbstractSocket::SocketTimeoutError, eeConnect, eeReceive, ETIMEDOUT},
    {QAbstractSocket::DatagramTooLargeError, eeSend, eeSend, EMSGSIZE},
    {QAbstractSocket::NetworkError, eeConnect, eeReceive, EIO},  // refined by its text below
    {QAbstractSocket::AddressInUseError, eeConnect, eeGeneral, EADDRINUSE},
    {QAbstractSocket::SocketAddressNotAvailableError, eeConnect, eeGeneral, EADDRNOTAVAIL},
    {QAbstractSocket::UnsupportedSocketOperationError, eeGeneral, eeGeneral, EOPNOTSUPP},
    {QAbstractSocket::UnfinishedSocketOperationError, eeGeneral, eeGeneral, EALREADY},
    {QAbstractSocket::OperationError, eeGeneral, eeGeneral, EINVAL},
    {QAbstractSocket::TemporaryError, eeGeneral, eeReceive, EAGAIN},
    {QAbstractSocket::UnknownSocketError, eeGeneral, eeGeneral, EIO},
};

// NetworkError covers several system errors; Qt's untranslated text tells them apart.
struct NetworkText {
  const char* text;
  int code;
};
constexpr NetworkText kNetworkTexts[] = {
    {"Connection timed out", ETIMEDOUT},
    {"Network operation timed out", ETIMEDOUT},
    {"Host unreachable", EHOSTUNREACH},
    {"Network unreachable", ENETUNREACH},
};

const ErrorRow& errorRow(QAbstractSocket::SocketError aError) {
  for (const ErrorRow& row : kErrors)
    if (row.error == aError) return row;
  return kErrors[std::size(kErrors) - 1];  // proxy and TLS errors: no proxy, no TLS here
}

int codeOf(QAbstractSocket::SocketError aError, const QString& aText) {
  if (aError == QAbstractSocket::NetworkError)
    for (const NetworkText& row : kNetworkTexts)
      if (aText == QLatin1String(row.text)) return row.code;
  return errorRow(aError).code;
}

}  // namespace

// Unread bytes the client keeps, and reads handed to the handler in one go and the time they may
// take before the event loop runs again.
constexpr qint64 kMaxUnread = 16 * 1024;
constexpr int kReadsPerDelivery = 64;
constexpr auto kDeliveryTime = std::chrono::milliseconds(5);

// ---------------------------------------------------------------------------------------------
// The connection and the client's state

struct TCustomWinSocket::Impl {
  explicit Impl(TClientSocket& aOwner);

  enum class Phase { Idle, LookingUp, Connecting, Connected };

  TObject* sender() { return &owner; }
  bool current(uint64_t aAttempt) const { return attempt == aAttempt && phase != Phase::Idle; }

  void refuseChangeWhileInUse(bool aChanged) const;
  void open();
  void close();
  void endAttempt();

  void onStateChanged(QAbstractSocket::SocketState aState);
  void onConnected();
  void onErrorOccurred(QAbstractSocket::SocketError aError);
  void onDisconnected();
  void reportConnecting(uint64_t aAttempt);
  void reportError(uint64_t aAttempt, TErrorEvent aKind, int aCode, const std::string& aText);
  void reportPeerClose(uint64_t aAttempt);
  void post(void (Impl::*aReport)(uint64_t));
  // aAll: everything that has come, as before a close; otherwise a bounded run.
  void deliver(bool aAll = false);
  // Something waits for a read: bytes, or the end of a line too long to keep after the close.
  bool waiting() const;
  void clearInput();

  TClientSocket& owner;
  TCustomWinSocket connection{*this};
  QTcpSocket socket;

  TClientType clientType = ctNonBlocking;
  std::string host;
  std::string address;
  int port = 0;

  Phase phase = Phase::Idle;
  uint64_t attempt = 0;  // changes at every Open and end, so stale queued reports find no match
  bool connectingReported = false;
  bool errorPending = false;  // an error report is queued; it also ends the connection
  bool peerClosed = false;    // the peer closed; reported once the data is delivered
  bool peerCloseDeferred = false;
  bool delivering = false;
  uint64_t taken = 0;  // ReceiveText and ReceiveLine calls, to see whether a read handler read

  // ReceiveLine's input: a block taken from the socket and how far the reader has got in it.
  TLineReader reader;
  std::string block;
  size_t blockPos = 0;
  bool inputEnded = false;  // the peer has closed: an unfinished line ends with the input

  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Receiver of every connection and queued call; declared last, so it goes first.
  QObject context;
};

TCustomWinSocket::Impl::Impl(TClientSocket& aOwner) : owner(aOwner) {
  socket.setProxy(QNetworkProxy::NoProxy);  // the target is always reached directly
  // A server faster than the handlers waits in TCP's own flow control, not in our memory.
  socket.setReadBufferSize(kMaxUnread);
  QObject::connect(&socket, &QAbstractSocket::stateChanged, &context,
                   [this](QAbstractSocket::SocketState s) { onStateChanged(s); });
  QObject::connect(&socket, &QAbstractSocket::connected, &context, [this] { onConnected(); });
  QObject::connect(&socket, &QAbstractSocket::readyRead, &context, [this] {
    if (!delivering && phase == Phase::Connected) deliver();
  });
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &context,
                   [this](QAbstractSocket::SocketError e) { onErrorOccurred(e); });
  QObject::connect(&socket, &QAbstractSocket::disconnected, &context, [this] { onDisconnected(); });
}

void TCustomWinSocket::Impl::refuseChangeWhileInUse(bool aChanged) const {
  if (aChanged && phase != Phase::Idle)
    throw ESocketError(0, "Cannot change the target of a socket in use");
}

void TCustomWinSocket::Impl::open() {
  if (phase != Phase::Idle) return;
  if (clientType != ctNonBlocking) throw ESocketError(0, "Only non-blocking client sockets exist");
  const uint64_t mine = ++attempt;
  phase = Phase::LookingUp;
  connectingReported = errorPending = peerClosed = peerCloseDeferred = false;
  socket.abort();  // leftovers of the last connection
  clearInput();

  const bool lookup = address.empty();
  if (lookup) {
    const auto stillAlive = alive;
    try {
      Fire(owner.OnLookup, sender(), &connection);
    } catch (...) {
      if (*stillAlive && current(mine)) endAttempt();
      throw;
    }
    if (!*stillAlive || !current(mine)) return;  // closed from the handler
  }
  // Qt's state changes and errors inside this call become queued reports.
  socket.connectToHost(QString::fromStdString(lookup ? host : address), static_cast<quint16>(port));
}

void TCustomWinSocket::Impl::endAttempt() {
  ++attempt;
  phase = Phase::Idle;
  errorPending = peerClosed = peerCloseDeferred = false;
  socket.abort();  // Qt's signals from here find the attempt gone
  clearInput();
}

void TCustomWinSocket::Impl::clearInput() {
  reader.Reset();
  block.clear();
  blockPos = 0;
  inputEnded = false;
}

bool TCustomWinSocket::Impl::waiting() const {
  return socket.bytesAvailable() > 0 || blockPos < block.size() || (inputEnded && reader.InLine());
}

void TCustomWinSocket::Impl::close() {
  if (phase == Phase::Idle) return;
  const bool wasConnected = phase == Phase::Connected;
  endAttempt();
  if (wasConnected) Fire(owner.OnDisconnect, sender(), &connection);
}

void TCustomWinSocket::Impl::post(void (Impl::*aReport)(uint64_t)) {
  const uint64_t mine = attempt;
  QMetaObject::invokeMethod(
      &context, [this, aReport, mine] { (this->*aReport)(mine); }, Qt::QueuedConnection);
}

void TCustomWinSocket::Impl::onStateChanged(QAbstractSocket::SocketState aState) {
  if (aState != QAbstractSocket::ConnectingState || phase != Phase::LookingUp) return;
  phase = Phase::Connecting;
  post(&Impl::reportConnecting);
}

void TCustomWinSocket::Impl::reportConnecting(uint64_t aAttempt) {
  if (!current(aAttempt) || connectingReported || phase != Phase::Connecting) return;
  connectingReported = true;
  ComExceptions::Run([this] { Fire(owner.OnConnecting, sender(), &connection); });
}

void TCustomWinSocket::Impl::onConnected() {
  if (phase != Phase::Connecting || errorPending) return;
  const uint64_t mine = attempt;
  reportConnecting(mine);  // in case Qt's signal came ahead of the queued report
  if (!current(mine)) return;
  phase = Phase::Connected;
  ComExceptions::Run([this] { Fire(owner.OnConnect, sender(), &connection); });
}

void TCustomWinSocket::Impl::onErrorOccurred(QAbstractSocket::SocketError aError) {
  if (phase == Phase::Idle || errorPending) return;
  if (aError == QAbstractSocket::RemoteHostClosedError && phase == Phase::Connected)
    return;  // a normal close: disconnected follows
  errorPending = true;
  const ErrorRow& row = errorRow(aError);
  const TErrorEvent kind = phase == Phase::Connected ? row.whileConnected : row.whileConnecting;
  const QString text = socket.errorString();
  const int code = codeOf(aError, text);
  const uint64_t mine = attempt;
  // Reported from the event loop: Qt is still inside its own failure handling here, and the
  // handler may close or reopen the client.
  QMetaObject::invokeMethod(
      &context,
      [this, mine, kind, code, message = text.toStdString()] {
        reportError(mine, kind, code, message);
      },
      Qt::QueuedConnection);
}

void TCustomWinSocket::Impl::reportError(uint64_t aAttempt, TErrorEvent aKind, int aCode,
                                         const std::string& aText) {
  if (!current(aAttempt)) return;
  const auto stillAlive = alive;
  ComExceptions::Run([&] {
    if (phase == Phase::Connecting) reportConnecting(aAttempt);
    if (!*stillAlive || !current(aAttempt)) return;
    int code = aCode;
    Fire(owner.OnError, sender(), &connection, aKind, code);
    if (!*stillAlive) return;
    if (current(aAttempt)) close();  // the handler left it open
    if (code != 0) throw ESocketError(code, aText + " (error " + std::to_string(code) + ")");
  });
}

void TCustomWinSocket::Impl::onDisconnected() {
  if (phase != Phase::Connected || errorPending || peerClosed) return;
  peerClosed = true;
  // From the event loop: Qt goes on tidying the socket after this signal, so a handler must not
  // reopen it from here.
  post(&Impl::reportPeerClose);
}

void TCustomWinSocket::Impl::reportPeerClose(uint64_t aAttempt) {
  if (!current(aAttempt)) return;
  if (delivering) {  // inside a read handler's pump: once that delivery is over
    peerCloseDeferred = true;
    return;
  }
  inputEnded = true;
  deliver(true);  // what came before the close
  if (current(aAttempt)) ComExceptions::Run([this] { close(); });
}

void TCustomWinSocket::Impl::deliver(bool aAll) {
  delivering = true;
  const auto stillAlive = alive;
  const uint64_t mine = attempt;
  // A bounded run, then the event loop again: a server that never pauses must not keep the other
  // inputs and the window waiting.
  const Application::TDeliveryRun run;
  int budget = aAll ? INT_MAX : run.Nested() ? 1 : kReadsPerDelivery;
  const auto until = std::chrono::steady_clock::now() + kDeliveryTime;
  while (current(mine) && waiting() && budget-- > 0) {
    const uint64_t takenBefore = taken;
    const qint64 waitingBefore = socket.bytesAvailable();
    ComExceptions::Run([this] { Fire(owner.OnRead, sender(), &connection); });
    if (!*stillAlive) return;
    if (!aAll && std::chrono::steady_clock::now() >= until) budget = -1;
    if (taken == takenBefore) {
      // The handler read nothing; bytes that came during its own event pumps get no readyRead.
      if (current(mine) && socket.bytesAvailable() > waitingBefore)
        QMetaObject::invokeMethod(
            &context,
            [this, mine] {
              if (current(mine) && !delivering) deliver();
            },
            Qt::QueuedConnection);
      break;
    }
  }
  delivering = false;
  if (budget < 0 && current(mine))
    QMetaObject::invokeMethod(
        &context,
        [this, mine] {
          if (current(mine) && !delivering) deliver();
        },
        Qt::QueuedConnection);
  if (peerCloseDeferred && current(mine)) {
    peerCloseDeferred = false;
    post(&Impl::reportPeerClose);
  }
}

// ---------------------------------------------------------------------------------------------
// TCustomWinSocket

std::string TCustomWinSocket::ReceiveText() {
  ++m_impl.taken;
  std::string text = m_impl.block.substr(m_impl.blockPos);
  m_impl.block.clear();
  m_impl.blockPos = 0;
  if (!m_impl.socket.isOpen()) return text;
  const QByteArray bytes = m_impl.socket.readAll();
  return text.append(bytes.constData(), static_cast<size_t>(bytes.size()));
}

TLineReader::TResult TCustomWinSocket::ReceiveLine(std::string& aLine, uint64_t& aDropped) {
  Impl& m = m_impl;
  ++m.taken;
  for (;;) {
    if (m.blockPos == m.block.size()) {
      m.block.clear();
      m.blockPos = 0;
      if (m.socket.isOpen()) {
        const QByteArray bytes = m.socket.read(kMaxUnread);
        m.block.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
      }
      if (m.block.empty()) {
        if (!m.inputEnded) return TLineReader::lrNone;
        // A line without its end when the peer closed is no line; one too long still is told.
        const TLineReader::TResult last = m.reader.End(aLine, aDropped);
        return last == TLineReader::lrDropped ? last : TLineReader::lrNone;
      }
    }
    std::string_view rest(m.block.data() + m.blockPos, m.block.size() - m.blockPos);
    const TLineReader::TResult read = m.reader.Next(rest, aLine, aDropped);
    m.blockPos = m.block.size() - rest.size();
    if (read != TLineReader::lrNone) return read;
  }
}

int TCustomWinSocket::ReceiveLength() const {
  return static_cast<int>(m_impl.socket.bytesAvailable() +
                          static_cast<qint64>(m_impl.block.size() - m_impl.blockPos));
}

bool TCustomWinSocket::Connected() const { return m_impl.phase == Impl::Phase::Connected; }

// ---------------------------------------------------------------------------------------------
// TClientSocket

TClientSocket::TClientSocket() : m_impl(std::make_unique<TCustomWinSocket::Impl>(*this)) {}

TClientSocket::~TClientSocket() {
  ComExceptions::Run([this] { m_impl->close(); });
  *m_impl->alive = false;
  m_impl->socket.disconnect();  // its destructor would emit disconnected
  m_impl->socket.abort();
}

TClientType TClientSocket::ClientType() const { return m_impl->clientType; }
void TClientSocket::SetClientType(TClientType aType) {
  m_impl->refuseChangeWhileInUse(aType != m_impl->clientType);
  m_impl->clientType = aType;
}

const std::string& TClientSocket::Host() const { return m_impl->host; }
void TClientSocket::SetHost(const std::string& aHost) {
  m_impl->refuseChangeWhileInUse(aHost != m_impl->host);
  m_impl->host = aHost;
}

const std::string& TClientSocket::Address() const { return m_impl->address; }
void TClientSocket::SetAddress(const std::string& aAddress) {
  m_impl->refuseChangeWhileInUse(aAddress != m_impl->address);
  m_impl->address = aAddress;
}

int TClientSocket::Port() const { return m_impl->port; }
void TClientSocket::SetPort(int aPort) {
  if (aPort < 0 || aPort > 65535) throw ESocketError(0, "A port number is 0 to 65535");
  m_impl->refuseChangeWhileInUse(aPort != m_impl->port);
  m_impl->port = aPort;
}

bool TClientSocket::Active() const { return m_impl->connection.Connected(); }
bool TClientSocket::InUse() const { return m_impl->phase != TCustomWinSocket::Impl::Phase::Idle; }

void TClientSocket::SetActive(bool aActive) {
  if (aActive)
    Open();
  else
    Close();
}

void TClientSocket::Open() { m_impl->open(); }
void TClientSocket::Close() { m_impl->close(); }

TCustomWinSocket* TClientSocket::Socket() { return &m_impl->connection; }
