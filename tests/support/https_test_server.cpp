/*
 * Serves canned HTTPS responses on the loopback interface for tests. start() runs the openssl
 * command line to make a self-signed EC certificate in a temporary folder, then listens, and the
 * Listener hands each accepted descriptor to acceptConnection(), which wraps it in a Connection
 * parented to the listener. Each Connection finishes the TLS handshake and buffers bytes until the
 * blank line that ends the headers. It then looks up the decoded path, records the request, and
 * writes a head and body that may be gzipped, chunked with pauses, truncated, or replaced by a
 * reset. Connections raise the server's open-connection count in begin() and lower it once in
 * finish().
 */
#include "support/https_test_server.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only the status codes tests use have phrases; any other code gets the word "Status", so the
// status line stays well formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Closing with a zero linger time makes the kernel send RST instead of FIN.
void resetSocket(QSslSocket* socket)
{
    const qintptr fd = socket->socketDescriptor();
    // A socket with no descriptor (-1) is only aborted, because SO_LINGER can only be set on a
    // real descriptor.
    if (fd != -1) {
        linger l{};
        l.l_onoff = 1;
        l.l_linger = 0;
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    // abort() discards unwritten output and closes at once; the zero linger set above turns that
    // close into a reset.
    socket->abort();
}

} // namespace

// Overrides QTcpServer's connection handling, so raw descriptors go to the owning server, which
// puts them into TLS sockets itself; nothing is queued for nextPendingConnection().
class HttpsTestServer::Listener : public QTcpServer
{
public:
    explicit Listener(HttpsTestServer* owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_owner->acceptConnection(descriptor); }

private:
    HttpsTestServer* m_owner;
};

// One accepted connection: TLS handshake, one request, one response, close.
class HttpsTestServer::Connection : public QObject
{
public:
    // The socket is a child of the Connection, so the deleteLater() in finish() also removes the
    // socket.
    Connection(HttpsTestServer* owner, QObject* parent) : QObject(parent), m_owner(owner)
    {
        m_socket = new QSslSocket(this);
    }

    // Returns false without touching the counter when the descriptor cannot be adopted;
    // acceptConnection() then deletes this object and closes the descriptor itself.
    bool begin(qintptr descriptor)
    {
        if (!m_socket->setSocketDescriptor(descriptor))
            return false;
        ++m_owner->m_openConnections;
        m_socket->setLocalCertificate(m_owner->m_certificate);
        m_socket->setPrivateKey(m_owner->m_key);
        // The client is never asked for a certificate; only the server side presents one.
        m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(m_socket, &QSslSocket::readyRead, this, [this] { readRequest(); });
        connect(m_socket, &QSslSocket::disconnected, this, [this] { finish(); });
        // An error ends the connection only when it leaves the socket unconnected; otherwise the
        // disconnected signal is awaited. finish() is written to be reached from both paths.
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                finish();
        });
        // The handshake runs asynchronously; readyRead then delivers decrypted request bytes.
        m_socket->startServerEncryption();
        return true;
    }

private:
    // Disconnected, errorOccurred and the reset path can each call this; the m_finished guard
    // keeps the open-connection count from dropping twice.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        --m_owner->m_openConnections;
        deleteLater();
    }

    // Accumulates readAll() across readyRead signals until the header terminator arrives; anything
    // after the headers is never read as a body, and once m_answered is set later data is ignored.
    void readRequest()
    {
        if (m_answered)
            return;
        m_request += m_socket->readAll();
        const int headerEnd = m_request.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        m_answered = true;

        // "GET /path?query HTTP/1.1"
        const QByteArray requestLine = m_request.left(m_request.indexOf("\r\n"));
        const QList<QByteArray> parts = requestLine.split(' ');
        // A request line without a space gives an empty target, which is looked up like any other
        // path.
        QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray();
        // Example: "GET /a%20b?x=1 HTTP/1.1" gives the target "/a%20b?x=1", truncated to "/a%20b"
        // and decoded to "/a b".
        const int query = target.indexOf('?');
        if (query >= 0)
            target.truncate(query);
        const QString path = QUrl::fromPercentEncoding(target);

        // The response is taken before noteRequest(), so a test that changes the table from its
        // requestReceived handler affects only later requests.
        const Response response = m_owner->responseFor(path);
        bool acceptsGzip = false;
        // Lines are split on '\n' and trimmed, which drops the '\r'; the request line is included
        // but cannot match. If Accept-Encoding appears twice, the last one decides.
        const QList<QByteArray> headerLines = m_request.left(headerEnd).split('\n');
        for (const QByteArray& line : headerLines) {
            const QByteArray lower = line.trimmed().toLower();
            if (lower.startsWith("accept-encoding:"))
                acceptsGzip = lower.contains("gzip");
        }
        // A slot on requestReceived may delete the server, and with it the listener and this
        // Connection, so the guarded pointer is checked before anything else is touched.
        QPointer<Connection> alive(this);
        m_owner->noteRequest(path); // a test may react to the signal synchronously
        if (!alive)
            return;
        answer(response, acceptsGzip);
    }

    void answer(const Response& response, bool acceptsGzip)
    {
        // A reset sends no status line at all; the client sees its connection reset after it has
        // sent the request.
        if (response.resetConnection) {
            resetSocket(m_socket);
            finish();
            return;
        }
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        if (!response.location.isEmpty())
            head += "Location: " + response.location + "\r\n";
        const bool gzip = response.gzip == Response::Gzip::Always
                          || (response.gzip == Response::Gzip::WhenAccepted && acceptsGzip);
        const QByteArray body = gzip ? gzipped(response.body) : response.body;
        if (gzip)
            head += "Content-Encoding: gzip\r\n";
        // Without Content-Length the client can only find the end of the body at the end of the
        // connection, which closes once the pending bytes are flushed.
        if (!response.omitContentLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);

        m_pending = body;
        // truncateAfter cuts the bytes actually sent, so with gzip it cuts the compressed stream;
        // -1, or any value at least the body size, sends everything. Content-Length still
        // announces the full size, so the client receives a short body.
        if (response.truncateAfter >= 0 && response.truncateAfter < m_pending.size())
            m_pending.truncate(response.truncateAfter);
        // A bytesPerChunk of 0 or less sends the body in one write; for an empty body the chunk is
        // 0 and sendNextChunk() only disconnects.
        m_chunk = response.bytesPerChunk > 0 ? response.bytesPerChunk : m_pending.size();
        // A negative pause is treated as no pause.
        m_pause = qMax(0, response.msBetweenChunks);
        sendNextChunk();
    }

    // Writes one chunk per call and reschedules itself with a single-shot timer owned by this
    // Connection, so deleting the Connection cancels the rest. Example: 10 bytes in chunks of 4 go
    // out as 4, 4 and 2, then the disconnect.
    void sendNextChunk()
    {
        if (m_finished)
            return;
        if (!m_pending.isEmpty()) {
            m_socket->write(m_pending.left(m_chunk));
            m_pending.remove(0, m_chunk);
        }
        if (m_pending.isEmpty()) {
            // Pending bytes are flushed before the TLS close.
            m_socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(m_pause, this, [this] { sendNextChunk(); });
    }

    HttpsTestServer* m_owner;
    QSslSocket* m_socket = nullptr;
    QByteArray m_request;
    QByteArray m_pending;
    int m_chunk = 0;
    int m_pause = 0;
    bool m_answered = false;
    bool m_finished = false;
};

HttpsTestServer::HttpsTestServer(QObject* parent) : QObject(parent) {}

QByteArray HttpsTestServer::gzipped(const QByteArray& data)
{
    // qCompress gives a 4-byte length, then a zlib stream: a 2-byte header, the raw
    // deflate data and a 4-byte Adler-32. gzip wraps the same deflate data differently.
    const QByteArray zlib = qCompress(data, 9);
    // Example: a 20-byte qCompress result gives mid(6, 10), bytes 6 to 15, dropping the length
    // prefix, the zlib header and the Adler-32.
    const QByteArray deflate = zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
    // CRC-32 over the uncompressed input as the gzip trailer needs it, computed bit by bit with
    // the reflected polynomial, starting and ending with all bits inverted.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // The gzip trailer stores both fields least significant byte first.
    const auto le32 = [](quint32 v) {
        QByteArray bytes(4, Qt::Uninitialized);
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((v >> (8 * i)) & 0xFF);
        return bytes;
    };
    QByteArray out = QByteArray::fromHex("1F 8B 08 00 00 00 00 00 02 FF"); // no name, no time
    out += deflate;
    out += le32(crc);
    // The quint32 cast keeps the input length modulo 2^32, as the trailer's size field holds.
    out += le32(quint32(data.size()));
    return out;
}

HttpsTestServer::~HttpsTestServer()
{
    // Connections are children of the listener and touch this object while closing.
    delete m_listener;
    m_listener = nullptr;
}

bool HttpsTestServer::makeCertificate()
{
    if (!m_dir.isValid()) {
        qWarning("HttpsTestServer: no temporary folder");
        return false;
    }
    const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = m_dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // Merged channels let the warning below show openssl's error output as well.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-nodes"),
                   QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-keyout"), keyPath,
                   QStringLiteral("-out"), certPath, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // Waits at most 30 seconds; a process that cannot start, for example a missing openssl binary,
    // also fails here.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        qWarning("HttpsTestServer: openssl failed: %s", openssl.readAll().constData());
        return false;
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        qWarning("HttpsTestServer: cannot read the certificate files");
        return false;
    }
    m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    // The key type must be Ec to match the -newkey ec argument above.
    m_key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        qWarning("HttpsTestServer: cannot load the certificate or key");
        return false;
    }
    return true;
}

// Later calls do not make a new certificate: once a listener exists, the result is whether it is
// listening, so after a failed listen every later call returns false.
bool HttpsTestServer::start()
{
    if (m_listener)
        return m_listener->isListening();
    if (!QSslSocket::supportsSsl()) {
        qWarning("HttpsTestServer: Qt has no TLS backend");
        return false;
    }
    if (!makeCertificate())
        return false;
    m_listener = new Listener(this);
    // Port 0 lets the system pick a free port, which port() reads back.
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        qWarning("HttpsTestServer: listen failed: %s", qPrintable(m_listener->errorString()));
        return false;
    }
    return true;
}

// Gives 0 before start(), so baseAddress() then names port 0.
quint16 HttpsTestServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString HttpsTestServer::baseAddress() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

// Changes the process-wide default, so the certificate stays trusted for the rest of the process;
// a repeated call adds no second copy.
void HttpsTestServer::trustInThisProcess()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = config.caCertificates();
    if (!cas.contains(m_certificate)) {
        cas.append(m_certificate);
        config.setCaCertificates(cas);
        QSslConfiguration::setDefaultConfiguration(config);
    }
}

// insert() replaces any response already set for the same path.
void HttpsTestServer::setResponse(const QString& path, const Response& response)
{
    m_responses.insert(path, response);
}

void HttpsTestServer::setText(const QString& path, const QByteArray& text)
{
    Response r;
    r.body = text;
    setResponse(path, r);
}

void HttpsTestServer::removeResponse(const QString& path)
{
    m_responses.remove(path);
}

// A path with no entry, including one removed by removeResponse(), gets a 404 with the body "Not
// Found".
HttpsTestServer::Response HttpsTestServer::responseFor(const QString& path) const
{
    const auto it = m_responses.constFind(path);
    if (it != m_responses.constEnd())
        return it.value();
    Response notFound;
    notFound.status = 404;
    notFound.body = "Not Found";
    return notFound;
}

// The path is appended before the signal, so a handler already finds it in requestedPaths().
void HttpsTestServer::noteRequest(const QString& path)
{
    m_requested.append(path);
    emit requestReceived(path);
}

// Each Connection is a child of the listener, so deleting the listener deletes every connection.
// If adoption fails no socket owns the descriptor, so it is closed here.
void HttpsTestServer::acceptConnection(qintptr descriptor)
{
    auto* connection = new Connection(this, m_listener);
    if (!connection->begin(descriptor)) {
        delete connection;
        ::close(int(descriptor));
    }
}
