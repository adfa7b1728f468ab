#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// Request or response headers, in wire order.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Status and headers of the final answer, after redirects.
struct HttpResponseHead
{
    int status = 0;
    HttpHeaders headers;

    // Case-insensitive lookup of the first header called `name`; false when absent.
    bool header(const QByteArray &name, QByteArray *value) const;
};

struct HttpReply : HttpResponseHead
{
    QByteArray body;

    // The body decoded in the charset the answer declares, UTF-8 when it declares none.
    QString text() const;
};

namespace HttpClient {

// Must run once in the main thread before any other thread uses the client.
void globalInit();

// The largest body get() keeps, decoded: past it the answer is refused.
constexpr int maxBodySize = 32 * 1024 * 1024;

// Every transfer fails when it receives nothing for 30 s or cannot connect in
// 30 s, and when the head of its answer (interim answers included) is not in
// within 60 s. There is no limit on a transfer that keeps moving.

// GET with the whole body. An error status is an ordinary answer; false (with a
// readable `error` naming the address) when no answer came, when it stalled and
// when its decoded body passes maxBodySize. Safe from any thread.
bool get(const QString &url, const HttpHeaders &headers, HttpReply *reply, QString *error);

// Test support, set from code before requests run: trust this CA bundle in
// place of the system's, and connect to other places than the address says
// (libcurl CONNECT_TO entries such as "th.wallhaven.cc:443:127.0.0.1:40123").
void setTestCaFile(const QString &path);
void setTestConnectTo(const QStringList &entries);
// Shorter stall and head limits, in seconds (0: the real ones).
void setTestLimits(int stallSeconds, int headSeconds);

} // namespace HttpClient

// GET whose body is read piece by piece. Lives and dies in one thread; only the
// abort flag may be set from elsewhere.
class HttpStream
{
public:
    HttpStream(const QString &url, const HttpHeaders &headers,
               const std::atomic_bool *abort = nullptr);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    // Sends the request and reads until the final answer's status and headers are in.
    bool open(QString *error);
    const HttpResponseHead &head() const;
    // After a failed open(): a status line came, but libcurl refused the head
    // (say, a length such as "abc"), so there was an answer, unusable.
    bool headRefused() const;
    // Whether read() undoes content codings: then the body is longer than
    // what the transfer was framed by.
    bool decodes() const;
    // The body length libcurl frames the transfer by, -1 when none is known.
    qint64 framedLength() const;

    // The next `chunkSize` bytes of the body (fewer only for the last chunk),
    // decoded. Holds at most a small buffer, whatever the body inflates to.
    // False at the end of the body with `error` empty, or on failure (broken
    // off, stalled, not decodable, aborted) with `error` set.
    bool read(int chunkSize, QByteArray *chunk, QString *error);
    // The most body bytes, as they came on the wire, held at once so far.
    int heldPeak() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
