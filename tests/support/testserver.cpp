/*
 * Runs a scripted HTTP server on loopback inside the test process, plain or over TLS. A listener
 * thread accepts connections and drives them itself or deals their descriptors out to worker
 * threads; the thread that makes a socket also runs its Connection. A Connection parses a request,
 * gets a reply from the shared routes or fallback, and writes the body as the socket drains.
 * Routes, request log and counters sit behind one mutex, because test threads use them while the
 * server runs. Workers start before the listener and stop after it, so a descriptor always has a
 * thread to go to.
 */
#include "support/testserver.h"
#include "support/testutil.h"

#include "platform/httpclient.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// The first match wins. An absent header and one with an empty value look the same to the caller.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

ScriptedReply ScriptedReply::ok(const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply r;
    r.body = body;
    // An empty type leaves the header out altogether instead of sending it blank.
    if (!contentType.isEmpty())
        r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    return r;
}

ScriptedReply ScriptedReply::withStatus(int code, const QByteArray &body)
{
    ScriptedReply r;
    r.status = code;
    r.body = body;
    return r;
}

ScriptedReply ScriptedReply::redirect(const QByteArray &location, int code)
{
    ScriptedReply r;
    r.status = code;
    r.headers.append({QByteArrayLiteral("Location"), location});
    return r;
}

// Depends on the offset alone, so any slice can be made or checked without the bytes before it.
// Offset 0 gives 0 and offset 512 gives 7: 512 * 131 is a multiple of 256, and 512 >> 9 adds 1 *
// 7.
char generatedByte(qint64 offset)
{
    // Not periodic at any power of two, so a lost or repeated chunk shows.
    return char((offset * 131 + (offset >> 9) * 7 + (offset >> 17)) & 0xFF);
}

// Holds the whole body in memory, so `size` must fit an int; piece() makes the same bytes a slice
// at a time.
QByteArray generatedBody(qint64 size)
{
    QByteArray out(int(size), Qt::Uninitialized);
    for (int i = 0; i < out.size(); ++i)
        out[i] = generatedByte(i);
    return out;
}

namespace {

// Callers rule out Identity first: whatever is not Gzip gets the zlib wrapper here.
QByteArray compress(const QByteArray &data, ScriptedReply::Encoding encoding)
{
    // 31: gzip wrapper; 15: zlib wrapper, which is what HTTP calls "deflate".
    return deflated(data, encoding == ScriptedReply::Encoding::Gzip ? 31 : 15);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Lets a header spelled out by the script take the place of the one the server would write.
bool hasHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Set once by one thread, waited for by another. Standard locks, so that
// ThreadSanitizer sees what the setter did before it.
class Signal
{
public:
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    void acquire()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wake-ups and also a release() that came before the wait,
        // which would otherwise be missed.
        changed_.wait(lock, [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false; // guarded by mutex_
};

// What the server's threads and the test's threads have in common. The threads hold plain pointers
// to it, so it has to outlive them.
struct Shared
{
    mutable std::mutex mutex;
    // Keyed by the target exactly as sent, query included: a route for "/a" does not answer
    // "/a?x=1".
    QHash<QByteArray, ScriptedReply> routes;
    std::function<ScriptedReply(const RecordedRequest &)> fallback;
    QList<RecordedRequest> requests;
    int inFlight = 0; // guarded by mutex
    int peak = 0;     // guarded by mutex

    void enter()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Counts first, then compares: with 2 in flight and a peak of 2, a new request makes both
        // 3.
        peak = std::max(peak, ++inFlight);
    }
    void leave()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        --inFlight;
    }

    // A route wins over the fallback, and with neither the answer is 404. The caller gets a copy
    // that it may change, as startAnswer() does with the interim count.
    ScriptedReply answer(const RecordedRequest &request)
    {
        std::function<ScriptedReply(const RecordedRequest &)> handler;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Logged before any answer is sent, so a client that has its response finds the
            // request in the log.
            requests.append(request);
            const auto it = routes.constFind(request.target);
            if (it != routes.constEnd())
                return it.value();
            handler = fallback;
        }
        // Called after the lock is released: the handler may be slow, or may call TestServer
        // methods that take this same non-recursive mutex. With several workers it can run in more
        // than one thread at once.
        if (handler)
            return handler(request);
        return ScriptedReply::withStatus(404, "not found");
    }
};

// One client connection, driven by the server thread's event loop. Bodies are
// produced piece by piece as the socket drains, so their size costs no memory.
class Connection : public QObject
{
public:
    // `ssl_` is null for a plain socket and so also tells whether the connection uses TLS.
    Connection(QTcpSocket *socket, Shared *shared, QObject *parent)
        : QObject(parent), socket_(socket), ssl_(qobject_cast<QSslSocket *>(socket)), shared_(shared)
    {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        // Under TLS the encrypted bytes drain separately. pump() counts both queues, so it has to
        // be woken by both.
        if (ssl_)
            connect(ssl_, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this] {
            // While still connected, the end is left to the disconnected signal; in other states
            // that signal may not follow.
            if (socket_->state() != QAbstractSocket::ConnectedState)
                finish();
        });
        dripTimer_.setSingleShot(true);
        connect(&dripTimer_, &QTimer::timeout, this, [this] { pump(); });
    }

private:
    // Reading waits for a request head, Delaying for a timer, Sending lets pump() write, Stalled
    // keeps the connection open in silence, and Done means it is closing or closed.
    enum class State { Reading, Delaying, Sending, Stalled, Done };

    // An error and a disconnect can both lead here, so only the first call acts. Deletion is
    // deferred because the caller is often a signal of the socket, which is a child of this
    // object.
    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        leaveFlight();
        state_ = State::Done;
        dripTimer_.stop();
        deleteLater();
    }

    void onReadyRead()
    {
        // Read in whatever state: a request that arrives during an answer waits in `in_` until
        // answerDone() looks for it.
        in_ += socket_->readAll();
        if (state_ == State::Reading)
            nextRequest();
    }

    void nextRequest()
    {
        const int end = in_.indexOf("\r\n\r\n");
        if (end < 0) {
            // A head that passes 1 MiB without its blank line ends the connection, which bounds
            // the buffer.
            if (in_.size() > 1024 * 1024)
                closeConnection();
            return;
        }
        const QList<QByteArray> lines = in_.left(end).split('\n');
        // Only the head is taken out. What follows is read as the next request, so requests are
        // expected to have no body.
        in_.remove(0, end + 4);

        RecordedRequest request;
        // "GET /a?x=1 HTTP/1.1" gives the method "GET" and the target "/a?x=1". value() yields an
        // empty string for a missing part where at() would be out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        request.peerPort = socket_->peerPort();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const bool clientCloses = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        // Counted before the reply is looked up, so a fallback handler that asks for inFlight()
        // sees its own request in the number.
        shared_->enter();
        counted_ = true;
        reply_ = shared_->answer(request);

        // The request is in the log by now, and it stays in flight until finish() runs.
        if (reply_.dropBeforeAnswer) {
            closeConnection();
            return;
        }
        // Has to come before the head is written, because Content-Length is taken from `total_`.
        prepareBody();
        // Framing of our own lets the connection serve the next request;
        // anything the script spells out itself ends the connection.
        const bool ownFraming = !hasHeader(reply_.headers, "Content-Length")
                                && !hasHeader(reply_.headers, "Transfer-Encoding")
                                && (reply_.chunked || reply_.contentLength);
        // With neither chunks nor a length, the client can find the end of the body only by the
        // close.
        closeAfter_ = clientCloses || !ownFraming;

        if (reply_.delayMs > 0) {
            state_ = State::Delaying;
            // Passing `this` cancels the call when the object is deleted. The state check covers a
            // connection that has closed but still awaits its deletion.
            QTimer::singleShot(reply_.delayMs, this, [this] {
                if (state_ == State::Delaying)
                    startAnswer();
            });
        } else {
            startAnswer();
        }
    }

    // Sets `total_`, the length that is announced, and `limit_`, the point where sending stops. A
    // body of 1000 bytes with dropAfter 300 announces 1000 and is cut off after 300.
    void prepareBody()
    {
        sent_ = 0;
        generated_ = false;
        // Only an unencoded body can be made on the fly. Compression here needs the whole input,
        // and the length has to be known before the head goes out.
        if (reply_.generatedSize >= 0 && reply_.encoding == ScriptedReply::Encoding::Identity) {
            generated_ = true;
            total_ = reply_.generatedSize;
            body_.clear();
        } else {
            body_ = reply_.generatedSize >= 0 ? generatedBody(reply_.generatedSize) : reply_.body;
            if (reply_.encoding != ScriptedReply::Encoding::Identity)
                body_ = compress(body_, reply_.encoding);
            // The size after encoding, so the announced length and the drop and stall points all
            // count compressed bytes.
            total_ = body_.size();
        }
        limit_ = total_;
        if (reply_.dropAfter >= 0)
            limit_ = std::min(limit_, reply_.dropAfter);
        // The smaller limit wins: with dropAfter 500 and stallAfter 300 the answer stalls at 300
        // and the drop is not reached.
        if (reply_.stallAfter >= 0)
            limit_ = std::min(limit_, reply_.stallAfter);
    }

    void startAnswer()
    {
        // Each interim response is one pass through this method. A count of 2 sends two of them
        // and then the real head; a negative count is not lowered and repeats until the connection
        // ends.
        if (!reply_.interim.isEmpty() && reply_.interimCount != 0) {
            socket_->write(reply_.interim);
            if (reply_.interimCount > 0)
                --reply_.interimCount;
            state_ = State::Delaying;
            QTimer::singleShot(reply_.interimIntervalMs, this, [this] {
                if (state_ == State::Delaying)
                    startAnswer();
            });
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply_.status) + ' '
                          + reasonPhrase(reply_.status) + "\r\n";
        for (const auto &h : qAsConst(reply_.headers))
            head += h.first + ": " + h.second + "\r\n";
        if (reply_.encoding != ScriptedReply::Encoding::Identity && !hasHeader(reply_.headers, "Content-Encoding"))
            head += reply_.encoding == ScriptedReply::Encoding::Gzip ? "Content-Encoding: gzip\r\n"
                                                                     : "Content-Encoding: deflate\r\n";
        // Chunks take precedence: Content-Length is not added to a chunked reply even when the
        // script asks for both.
        if (reply_.chunked) {
            if (!hasHeader(reply_.headers, "Transfer-Encoding"))
                head += "Transfer-Encoding: chunked\r\n";
        } else if (reply_.contentLength && !hasHeader(reply_.headers, "Content-Length")) {
            head += "Content-Length: " + QByteArray::number(total_) + "\r\n";
        }
        if (closeAfter_)
            head += "Connection: close\r\n";
        head += "\r\n";
        socket_->write(head);
        // Must be set before pump(), which does nothing in any other state.
        state_ = State::Sending;
        pump();
    }

    // Bytes still queued in Qt. Under TLS, data leaves the plain queue for the encrypted one, so
    // counting the first alone would let the second grow unchecked.
    qint64 pending() const
    {
        return socket_->bytesToWrite() + (ssl_ ? ssl_->encryptedBytesToWrite() : 0);
    }

    // `offset` counts from the start of the body, so generated slices join up without a seam
    // whatever their sizes.
    QByteArray piece(qint64 offset, qint64 size) const
    {
        if (!generated_)
            return body_.mid(int(offset), int(size));
        QByteArray out(int(size), Qt::Uninitialized);
        char *p = out.data();
        for (qint64 i = 0; i < size; ++i)
            p[i] = generatedByte(offset + i);
        return out;
    }

    void pump()
    {
        // Write signals arrive at any time. While the drip timer runs they must not send the next
        // piece early, or the scripted pace would be lost.
        if (state_ != State::Sending || dripTimer_.isActive())
            return;
        // Keeps about 256 KiB queued: four pieces of 64 KiB fill an empty queue, and the next
        // write signal resumes from `sent_`. This is what keeps a huge generated body out of
        // memory.
        while (pending() < 256 * 1024) {
            if (sent_ >= limit_) {
                // Checked before the drop and the stall, so a dropAfter or stallAfter at or beyond
                // the body's end still gives a complete answer.
                if (sent_ >= total_) {
                    if (reply_.chunked)
                        socket_->write("0\r\n\r\n");
                    answerDone();
                } else if (reply_.dropAfter >= 0 && sent_ >= reply_.dropAfter) {
                    closeConnection();
                } else {
                    state_ = State::Stalled; // keep the connection, send nothing more
                }
                return;
            }
            const qint64 step = reply_.dripBytes > 0 ? reply_.dripBytes : 64 * 1024;
            // The last piece is shortened to the limit: 150000 bytes go out as 65536, 65536 and
            // 18928. It is at least 1, as the check above has returned at the limit.
            const qint64 n = std::min(step, limit_ - sent_);
            const QByteArray data = piece(sent_, n);
            // The chunk size is written in hex, so 65536 becomes "10000". An empty piece would
            // read as the end marker, but `n` is above zero here.
            if (reply_.chunked)
                socket_->write(QByteArray::number(n, 16) + "\r\n" + data + "\r\n");
            else
                socket_->write(data);
            sent_ += n;
            // One piece per timer tick; the timer calls pump() again for the next.
            if (reply_.dripBytes > 0) {
                dripTimer_.start(reply_.dripIntervalMs);
                return;
            }
        }
    }

    // The flag pairs each enter() with exactly one leave(), although answerDone() and finish()
    // both come through here.
    void leaveFlight()
    {
        if (counted_) {
            counted_ = false;
            shared_->leave();
        }
    }

    // Runs when the last piece has been queued, which can be before the client has read it.
    void answerDone()
    {
        leaveFlight();
        if (closeAfter_) {
            closeConnection();
            return;
        }
        state_ = State::Reading;
        body_.clear();
        // The next request may already lie in `in_`, and no further readyRead would announce it.
        nextRequest();
    }

    void closeConnection()
    {
        // Set first, so that write signals from the flushing queue do not make pump() add more
        // data.
        state_ = State::Done;
        // Sends what is queued, then closes; "disconnected" ends this object.
        socket_->disconnectFromHost();
        // With nothing left to send the socket can be closed already. finish() puts up with a
        // second call if the signal was quicker.
        if (socket_->state() == QAbstractSocket::UnconnectedState)
            finish();
    }

    QTcpSocket *socket_;
    QSslSocket *ssl_;
    Shared *shared_;
    // Bytes received and not yet parsed.
    QByteArray in_;
    State state_ = State::Reading;
    bool finished_ = false;
    bool counted_ = false; // this connection's answer counts as in flight

    ScriptedReply reply_;
    bool closeAfter_ = false;
    bool generated_ = false;
    QByteArray body_;
    // `total_`, `limit_` and `sent_` count body bytes after encoding, without the chunk framing.
    qint64 total_ = 0;
    qint64 limit_ = 0;
    qint64 sent_ = 0;
    QTimer dripTimer_;
};

// Wraps an accepted descriptor in a socket and a Connection owned by `parent`,
// all in the calling thread.
void adoptConnection(qintptr descriptor, TestServer::Mode mode, const QSslConfiguration &tls,
                     Shared *shared, QObject *parent)
{
    if (mode == TestServer::Mode::Https) {
        auto *socket = new QSslSocket;
        socket->setSslConfiguration(tls);
        // On failure no Connection exists yet to own the socket, so it is deleted here.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The Connection takes over the socket and connects its signals before the handshake
        // starts, so an early failure is noticed too.
        new Connection(socket, shared, parent);
        socket->startServerEncryption();
    } else {
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new Connection(socket, shared, parent);
    }
}

// One event loop that drives the connections handed to it. They are children of
// `host` and die with it, in this thread, when the loop ends.
class WorkerThread : public QThread
{
public:
    WorkerThread(TestServer::Mode mode, Shared *shared) : mode_(mode), shared_(shared) {}

    QObject *host = nullptr; // set before `ready` is released
    Signal ready;

    // From the listening thread. The descriptor waits in a list behind a mutex;
    // the event only wakes this thread to take it.
    void hand(qintptr descriptor, const QSslConfiguration &tls)
    {
        // Posted under the lock, which the worker takes before it looks at
        // the event: that orders the event's creation before its use.
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back({descriptor, tls});
        QCoreApplication::postEvent(host, new QEvent(kAdoptEvent));
    }

protected:
    void run() override
    {
        // Made on this thread's stack so that it belongs to this thread: its events are handled by
        // the loop below, and sockets created under it live here.
        Host owner(this);
        host = &owner;
        // The constructor of TestServer waits for this before it starts the listener, so hand()
        // finds `host` set.
        ready.release();
        exec();
        // Handed over after the loop's last turn: never served, only closed.
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const Handed &h : pending_)
            ::close(int(h.descriptor));
        pending_.clear();
    }

private:
    static constexpr QEvent::Type kAdoptEvent = QEvent::User;

    struct Handed
    {
        qintptr descriptor;
        QSslConfiguration tls;
    };

    class Host : public QObject
    {
    public:
        explicit Host(WorkerThread *worker) : worker_(worker) {}

    protected:
        bool event(QEvent *e) override
        {
            bool adopt = false;
            {
                // The lock ends with this block because adoptPending() takes the same mutex.
                const std::lock_guard<std::mutex> lock(worker_->mutex_);
                adopt = e->type() == kAdoptEvent;
            }
            if (!adopt)
                return QObject::event(e);
            worker_->adoptPending();
            return true;
        }

    private:
        WorkerThread *worker_;
    };

    // Takes the whole list at once. When three descriptors were handed over before the first event
    // ran, that event adopts all three and the other two find the list empty.
    void adoptPending()
    {
        std::vector<Handed> handed;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            handed.swap(pending_);
        }
        // Works on the private copy outside the lock, so that making sockets does not hold up the
        // listening thread.
        for (const Handed &h : handed)
            adoptConnection(h.descriptor, mode_, h.tls, shared_, host);
    }

    const TestServer::Mode mode_;
    Shared *const shared_;
    std::mutex mutex_;
    std::vector<Handed> pending_; // guarded by mutex_
};

// Created inside ServerThread::run(), so connections are accepted in that thread. The certificate
// is loaded once and its configuration is copied along with each descriptor.
class Listener : public QTcpServer
{
public:
    Listener(TestServer::Mode mode, Shared *shared, std::vector<WorkerThread *> workers)
        : mode_(mode), shared_(shared), workers_(std::move(workers))
    {
        if (mode_ == TestServer::Mode::Https) {
            const QString dir = QStringLiteral(PLENVORA_TEST_CERTS_DIR);
            QFile certFile(dir + QStringLiteral("/server.pem"));
            QFile keyFile(dir + QStringLiteral("/server-key.pem"));
            if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
                qFatal("testserver: cannot read the test certificate in %s", PLENVORA_TEST_CERTS_DIR);
            const QSslCertificate cert(&certFile, QSsl::Pem);
            // The key file has to hold an elliptic curve key; one of another kind loads as null
            // and stops the run below.
            const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
            if (cert.isNull() || key.isNull())
                qFatal("testserver: the test certificate or its key does not load");
            tls_ = QSslConfiguration::defaultConfiguration();
            tls_.setLocalCertificate(cert);
            tls_.setPrivateKey(key);
            tls_.setProtocol(QSsl::TlsV1_2OrLater);
            // Clients are not asked for a certificate of their own.
            tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
        }
    }

protected:
    // Replaces Qt's default, which would make a plain socket in this thread; the bare descriptor
    // can still go to another thread.
    void incomingConnection(qintptr descriptor) override
    {
        if (workers_.empty()) {
            adoptConnection(descriptor, mode_, tls_, shared_, this);
            return;
        }
        // The socket is made in the worker that drives it.
        workers_[next_]->hand(descriptor, tls_);
        // Deals connections out in turn: three workers get 0, 1, 2, 0 and so on, whatever their
        // load.
        next_ = (next_ + 1) % workers_.size();
    }

private:
    TestServer::Mode mode_;
    Shared *shared_;
    QSslConfiguration tls_;
    std::vector<WorkerThread *> workers_;
    size_t next_ = 0;
};

class ServerThread : public QThread
{
public:
    ServerThread(TestServer::Mode mode, Shared *shared, std::vector<WorkerThread *> workers)
        : mode_(mode), shared_(shared), workers_(std::move(workers))
    {
    }

    // Written once before `ready` is released and not changed afterwards, so it can be read
    // without a lock once acquire() has returned.
    quint16 port = 0;
    Signal ready;

protected:
    void run() override
    {
        // Local to run(): without workers the connections are its children and are destroyed in
        // this thread when the loop ends.
        Listener listener(mode_, shared_, workers_);
        if (!listener.listen(QHostAddress::LocalHost, 0))
            qFatal("testserver: cannot listen on 127.0.0.1");
        // Qt listens with a backlog of 50; load tests connect hundreds at once.
        ::listen(int(listener.socketDescriptor()), 4096);
        port = listener.serverPort();
        ready.release();
        exec();
    }

private:
    TestServer::Mode mode_;
    Shared *shared_;
    std::vector<WorkerThread *> workers_;
};

// Looked at by each TestServer constructor, so it has an effect only on servers made after it is
// set.
std::atomic_bool fileLimitKept{false};

void raiseFileLimit()
{
    // Both ends of hundreds of connections live in one test process.
    if (fileLimitKept)
        return;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // Raising the soft limit up to the hard one needs no privilege. If the call fails, the old
        // limit stays in force.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

struct TestServer::Private
{
    Mode mode;
    // Declared before the threads that point to it, and so destroyed after them.
    Shared shared;
    std::unique_ptr<ServerThread> thread;
    std::vector<std::unique_ptr<WorkerThread>> workers; // empty: the listener's thread serves
};

void TestServer::keepFileLimit()
{
    fileLimitKept = true;
}

// Returns only when the port is known and connections are accepted. One thread or fewer means no
// workers; 4 means four workers besides the listener.
TestServer::TestServer(Mode mode, int threads) : d(new Private)
{
    raiseFileLimit();
    if (mode == Mode::Https && !QSslSocket::supportsSsl())
        qFatal("testserver: Qt Network has no TLS support");
    d->mode = mode;
    std::vector<WorkerThread *> workers;
    for (int i = 0; threads > 1 && i < threads; ++i) {
        d->workers.emplace_back(new WorkerThread(mode, &d->shared));
        d->workers.back()->start();
        // Waits for the worker's host object, which the listener will post events to.
        d->workers.back()->ready.acquire();
        workers.push_back(d->workers.back().get());
    }
    d->thread.reset(new ServerThread(mode, &d->shared, workers));
    d->thread->start();
    d->thread->ready.acquire();
}

TestServer::~TestServer()
{
    // The listener first, so that no descriptor is handed out any more.
    d->thread->quit();
    // Waiting matters as much as quitting: the thread still uses `shared` and the workers until
    // run() has returned.
    d->thread->wait();
    for (const auto &worker : d->workers) {
        worker->quit();
        worker->wait();
    }
}

quint16 TestServer::port() const
{
    return d->thread->port;
}

QString TestServer::baseUrl() const
{
    return (d->mode == Mode::Https ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
           + QString::number(port());
}

QString TestServer::url(const QByteArray &target) const
{
    return baseUrl() + QString::fromLatin1(target);
}

// Replaces an earlier reply for the same target and applies from the next request on, on open
// connections too.
void TestServer::route(const QByteArray &target, const ScriptedReply &reply)
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    d->shared.routes.insert(target, reply);
}

// The handler is called from the server's threads, so whatever it captures must live long enough
// and allow use from them.
void TestServer::setFallback(std::function<ScriptedReply(const RecordedRequest &)> handler)
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    d->shared.fallback = std::move(handler);
}

// Answers under way go on unchanged, as each connection holds its own copy of the reply.
void TestServer::clearRoutes()
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    d->shared.routes.clear();
    d->shared.fallback = nullptr;
}

// A snapshot: requests that arrive later do not show in the returned list.
QList<RecordedRequest> TestServer::requests() const
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    return d->shared.requests;
}

int TestServer::requestCount(const QByteArray &target) const
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    return int(std::count_if(d->shared.requests.cbegin(), d->shared.requests.cend(),
                             [&](const RecordedRequest &r) { return r.target == target; }));
}

// Empties the log only; the in-flight number and its peak keep their values.
void TestServer::clearRequests()
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    d->shared.requests.clear();
}

// Counts requests from the parsed head until the last piece of the answer is queued or the
// connection ends. A stalled answer therefore stays counted.
int TestServer::inFlight() const
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    return d->shared.inFlight;
}

int TestServer::peakInFlight() const
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    return d->shared.peak;
}

void TestServer::resetPeakInFlight()
{
    const std::lock_guard<std::mutex> lock(d->shared.mutex);
    // Starts again from the current number instead of 0, so the peak is not below what is running:
    // with 3 in flight it becomes 3.
    d->shared.peak = d->shared.inFlight;
}

QString TestServer::caFile()
{
    return QStringLiteral(PLENVORA_TEST_CERTS_DIR "/ca.pem");
}

QString TestServer::otherCaFile()
{
    return QStringLiteral(PLENVORA_TEST_CERTS_DIR "/other-ca.pem");
}

namespace {
// One list for the whole process, so several servers can each pin hosts of their own.
std::mutex pinMutex;
QStringList pinnedEntries; // guarded by pinMutex
} // namespace

void TestServer::pinHosts(const QStringList &hosts) const
{
    const QString portPart = d->mode == Mode::Https ? QStringLiteral(":443:") : QStringLiteral(":80:");
    const std::lock_guard<std::mutex> lock(pinMutex);
    for (const QString &host : hosts) {
        const QString prefix = host + portPart;
        // Drops an older entry for the same host and port, so the latest server wins. An HTTP and
        // an HTTPS server can pin one host side by side, since the prefix includes the port.
        pinnedEntries.erase(std::remove_if(pinnedEntries.begin(), pinnedEntries.end(),
                                           [&](const QString &e) { return e.startsWith(prefix); }),
                            pinnedEntries.end());
        pinnedEntries.append(prefix + QStringLiteral("127.0.0.1:") + QString::number(port()));
    }
    // Passes on the whole list while the lock is held, so that two calls at once cannot install an
    // older list last.
    HttpClient::setTestConnectTo(pinnedEntries);
    HttpClient::setTestCaFile(caFile());
}

// Clears the pins of all servers, not just those of one, and resets the client's CA file as well.
void TestServer::unpinAll()
{
    const std::lock_guard<std::mutex> lock(pinMutex);
    pinnedEntries.clear();
    HttpClient::setTestConnectTo(QStringList());
    HttpClient::setTestCaFile(QString());
}
