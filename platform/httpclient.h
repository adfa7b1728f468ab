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

// GET with the whole body. An error status is an ordinary answer; false (with a
// readable `error` naming the address) only when no answer came.
bool get(const QString &url, const HttpHeaders &headers, HttpReply *reply, QString *error);

// Test support, set from code before requests run: trust this CA bundle in
// place of the system's, and connect to other places than the address says
// (libcurl CONNECT_TO entries such as "th.wallhaven.cc:443:127.0.0.1:40123").
void setTestCaFile(const QString &path);
void setTestConnectTo(const QStringList &entries);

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

    // The next `chunkSize` bytes of the body (fewer only for the last chunk).
    // False at the end of the body with `error` empty, or on failure (broken
    // off, aborted) with `error` set.
    bool read(int chunkSize, QByteArray *chunk, QString *error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
