#include "platform/httpclient.h"

#include "platform/bodydecoder.h"

#include <QElapsedTimer>
#include <QTextCodec>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

// Every call builds its own easy handle (and, for a stream, its own multi
// handle), so nothing is shared between threads but the test settings below.

namespace {

// A standard mutex rather than a QMutex: ThreadSanitizer sees it without help.
std::mutex &settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}
QString testCaFile;            // guarded by settingsMutex()
QStringList testConnectTo;     // guarded by settingsMutex()
int testStallSeconds = 0;      // guarded by settingsMutex(); 0: the real limit
int testHeadSeconds = 0;       // guarded by settingsMutex(); 0: the real limit

// A transfer that receives nothing for this long, or cannot connect in it, fails.
constexpr int stallSeconds = 30;
// The head of an answer, interim answers included, must be in within this.
constexpr int headSeconds = 60;
// One answer's status line and headers together.
constexpr int maxHeadBytes = 256 * 1024;
// A whole body (page, thumbnail) larger than this, once decoded, is refused.
constexpr int maxWholeBody = HttpClient::maxBodySize;
// A stream stops libcurl from handing it more once this much waits unread.
constexpr int streamBuffer = 64 * 1024;

std::once_flag globalInitOnce;

QString describe(const QString &url, const QString &what)
{
    return url % QLatin1String(": ") % what;
}

// Takes an address the way a browser's address bar does: characters a URL may
// not hold as they stand are percent-encoded (UTF-8 for non-ASCII). Only http
// and https addresses with a host pass, so outside input never reads local files.
bool encodeUrl(const QString &text, QByteArray *encoded, QString *error)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        if (error)
            *error = describe(text, QStringLiteral("not an http or https address"));
        return false;
    }
    *encoded = url.toEncoded();
    return true;
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (sameName(h.first, name))
            return true;
    }
    return false;
}

curl_slist *appendLine(curl_slist *list, const QByteArray &line)
{
    curl_slist *next = curl_slist_append(list, line.constData());
    if (!next) {
        curl_slist_free_all(list);
        throw std::bad_alloc();
    }
    return next;
}

curl_slist *requestHeaders(const HttpHeaders &headers)
{
    curl_slist *list = nullptr;
    for (const auto &h : headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        QByteArray line = h.first;
        if (h.second.isEmpty())
            line += ';';
        else
            line += ": " + h.second;
        list = appendLine(list, line);
    }
    if (!hasHeader(headers, "Accept"))
        list = appendLine(list, "Accept: */*");
    if (!hasHeader(headers, "Connection"))
        list = appendLine(list, "Connection: keep-alive");
    return list;
}

// One transfer: the easy handle with everything its callbacks fill in. No
// exception leaves a callback: libcurl is C and would be unwound through.
struct Transfer
{
    QString url;                // as the caller gave it, for error texts
    QByteArray encodedUrl;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    curl_slist *connectTo = nullptr;
    QByteArray caFile;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const std::atomic_bool *abort = nullptr;
    HttpResponseHead head;
    bool headComplete = false;  // the final answer's status and headers are in
    int headBytes = 0;          // of the answer now being read
    QElapsedTimer headClock;    // since the request for the answer now awaited
    qint64 headLimitMs = 0;
    int stallLimit = stallSeconds;
    // Since the last byte came (or the transfer started or resumed from a
    // pause that was ours): libcurl's low-speed check averages over seconds
    // and would see a stall only well after the limit.
    QElapsedTimer quietClock;

    // Body bytes received; those before bodyOffset are handed out. For a
    // whole-body GET they are decoded (by libcurl), for a stream as on the wire.
    QByteArray body;
    int bodyOffset = 0;
    int bodyLimit = -1;         // whole-body GET: the most that may be kept
    bool pauseWhenFull = false; // stream: pause libcurl once streamBuffer waits
    bool paused = false;
    int heldPeak = 0;           // the most body bytes held at once
    qint64 received = 0;        // body bytes so far
    QString failure;            // why a callback stopped the transfer

    int available() const { return body.size() - bodyOffset; }

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
        curl_slist_free_all(connectTo);
    }

    bool aborted() const { return abort && abort->load(); }

    QString errorText(CURLcode code) const
    {
        if (aborted())
            return describe(url, QStringLiteral("aborted"));
        if (!failure.isEmpty())
            return describe(url, failure);
        const QString text = errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                            : QString::fromUtf8(curl_easy_strerror(code));
        return describe(url, text);
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        Transfer *t = static_cast<Transfer *>(self);
        const size_t n = size * count;
        t->quietClock.restart();
        try {
            t->headBytes += int(qMin(n, size_t(maxHeadBytes)));
            if (t->headBytes > maxHeadBytes) {
                t->failure = QStringLiteral("the answer's head is larger than %1 KiB").arg(maxHeadBytes / 1024);
                return 0;
            }
            t->headerLine(QByteArray(data, int(n)));
        } catch (...) {
            t->failure = QStringLiteral("out of memory");
            return 0;
        }
        return n;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        Transfer *t = static_cast<Transfer *>(self);
        const size_t n = size * count;
        if (t->aborted())
            return 0; // libcurl ends the transfer with a write error
        t->quietClock.restart();
        // Body bytes mean the answer in hand is the final one.
        t->headComplete = true;
        try {
            if (t->pauseWhenFull && t->available() >= streamBuffer) {
                // libcurl keeps these bytes and hands them over again on resume.
                t->paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            if (t->bodyOffset > 0 && t->bodyOffset >= t->body.size() / 2) {
                t->body.remove(0, t->bodyOffset);
                t->bodyOffset = 0;
            }
            if (t->bodyLimit >= 0) {
                if (n > size_t(t->bodyLimit - t->body.size())) {
                    t->failure = QStringLiteral("the answer is too large (more than %1 MiB)")
                                     .arg(t->bodyLimit / (1024 * 1024));
                    return 0;
                }
                // Grow as QByteArray would, but never past the limit.
                const int needed = t->body.size() + int(n);
                if (needed > t->body.capacity())
                    t->body.reserve(qMin(qMax(needed, t->body.capacity() * 2), t->bodyLimit));
            }
            t->body.append(data, int(n));
            t->heldPeak = qMax(t->heldPeak, t->body.size());
            t->received += qint64(n);
        } catch (...) {
            t->failure = QStringLiteral("out of memory");
            return 0;
        }
        return n;
    }

    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        Transfer *t = static_cast<Transfer *>(self);
        if (t->aborted())
            return 1;
        try {
            if (t->quietClock.elapsed() > qint64(t->stallLimit) * 1000) {
                t->failure = QStringLiteral("no data for %1 s").arg(t->stallLimit);
                return 1;
            }
            // Bytes that keep coming (endless interim answers) are no progress
            // towards a head; the stall limit cannot see that.
            if (!t->headComplete && t->headClock.isValid() && t->headClock.elapsed() > t->headLimitMs) {
                t->failure = QStringLiteral("no complete answer within %1 s").arg(t->headLimitMs / 1000);
                return 1;
            }
        } catch (...) {
            return 1; // out of memory: libcurl's own words follow
        }
        return 0;
    }

    void headerLine(QByteArray line)
    {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new answer (after a redirect or a 1xx): forget the previous one.
            head = HttpResponseHead();
            headComplete = false;
            headBytes = line.size();
            const QList<QByteArray> parts = line.split(' ');
            head.status = parts.size() > 1 ? parts.at(1).toInt() : 0;
            return;
        }
        if (headComplete)
            return; // trailers of a chunked body
        if (line.isEmpty()) {
            // End of a header block. A redirect that libcurl follows and an
            // interim 1xx answer are not final; anything else is (a proxy's
            // reply to CONNECT never comes here, see setUp()).
            const bool followed = head.status >= 300 && head.status < 400 && hasHeader(head.headers, "Location");
            if (followed) {
                headClock.restart(); // the next request's answer gets its own time
                return;
            }
            if (head.status >= 200)
                headComplete = true;
            return;
        }
        if ((line.startsWith(' ') || line.startsWith('\t')) && !head.headers.isEmpty()) {
            // Folded continuation of the previous header.
            QByteArray &value = head.headers.last().second;
            value += ' ' + line.trimmed();
            return;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return;
        head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    // Builds the handle; false with `error` set when the address is refused.
    bool setUp(const QString &address, const HttpHeaders &headers, QString *error)
    {
        url = address;
        if (!encodeUrl(address, &encodedUrl, error))
            return false;
        HttpClient::globalInit();
        easy = curl_easy_init();
        if (!easy) {
            if (error)
                *error = describe(url, QStringLiteral("could not create a libcurl handle"));
            return false;
        }
        headerList = requestHeaders(headers);
        int headLimit = headSeconds;
        {
            const std::lock_guard<std::mutex> lock(settingsMutex());
            caFile = testCaFile.toLocal8Bit();
            for (const QString &entry : qAsConst(testConnectTo))
                connectTo = appendLine(connectTo, entry.toLatin1());
            if (testStallSeconds > 0)
                stallLimit = testStallSeconds;
            if (testHeadSeconds > 0)
                headLimit = testHeadSeconds;
        }
        headLimitMs = qint64(headLimit) * 1000;

        curl_easy_setopt(easy, CURLOPT_URL, encodedUrl.constData());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");

        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 30L);
        // A proxy from the environment (https_proxy, ...) is used as libcurl
        // finds it; its answer to CONNECT is not ours to read.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
            curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char *>(nullptr));
        }
        if (connectTo)
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);

        // No overall time-out: a download that still moves takes as long as it
        // takes. One that receives nothing for the stall limit (onProgress), or
        // does not connect within it, fails.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(stallLimit));

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        headClock.start();
        quietClock.start();
        return true;
    }

    void finishHead()
    {
        long code = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0)
            head.status = int(code);
        headComplete = true;
    }
};

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    for (int i = 1; i < params.size(); ++i) {
        const QByteArray param = params.at(i).trimmed();
        const int eq = param.indexOf('=');
        if (eq <= 0 || !sameName(param.left(eq).trimmed(), "charset"))
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

} // namespace

bool HttpResponseHead::header(const QByteArray &name, QByteArray *value) const
{
    for (const auto &h : headers) {
        if (sameName(h.first, name)) {
            if (value)
                *value = h.second;
            return true;
        }
    }
    return false;
}

QString HttpReply::text() const
{
    QByteArray contentType;
    header("Content-Type", &contentType);
    const QByteArray charset = charsetOf(contentType);
    QTextCodec *codec = charset.isEmpty() ? nullptr : QTextCodec::codecForName(charset);
    if (!codec)
        return QString::fromUtf8(body);
    return codec->toUnicode(body);
}

void HttpClient::globalInit()
{
    std::call_once(globalInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HttpClient::get(const QString &url, const HttpHeaders &headers, HttpReply *reply, QString *error)
{
    Transfer t;
    if (!t.setUp(url, headers, error))
        return false;
    t.bodyLimit = maxWholeBody;
    const CURLcode code = curl_easy_perform(t.easy);
    if (code != CURLE_OK) {
        if (error)
            *error = t.errorText(code);
        return false;
    }
    t.finishHead();
    if (reply) {
        static_cast<HttpResponseHead &>(*reply) = t.head;
        reply->body = std::move(t.body);
    }
    if (error)
        error->clear();
    return true;
}

void HttpClient::setTestCaFile(const QString &path)
{
    const std::lock_guard<std::mutex> lock(settingsMutex());
    testCaFile = path;
}

void HttpClient::setTestConnectTo(const QStringList &entries)
{
    const std::lock_guard<std::mutex> lock(settingsMutex());
    testConnectTo = entries;
}

void HttpClient::setTestLimits(int stallSeconds, int headSeconds)
{
    const std::lock_guard<std::mutex> lock(settingsMutex());
    testStallSeconds = stallSeconds;
    testHeadSeconds = headSeconds;
}

// libcurl hands the body over as it came on the wire (its own decoding would
// unpack a whole socket read at once, paused or not); read() undoes the
// codings one bounded step at a time.
struct HttpStream::Private
{
    Transfer t;
    CURLM *multi = nullptr;
    bool added = false;
    bool opened = false;
    bool done = false;          // the transfer has ended, well or not
    bool refused = false;       // libcurl refused a final answer's head
    CURLcode result = CURLE_OK;
    QString failure;            // set once the stream has failed
    BodyDecoder decoder;
    bool decodes = false;

    ~Private()
    {
        if (multi) {
            if (added)
                curl_multi_remove_handle(multi, t.easy);
            curl_multi_cleanup(multi);
        }
    }

    void fail(const QString &why)
    {
        if (failure.isEmpty())
            failure = describe(t.url, why);
    }

    // Lets libcurl move the transfer on, waiting at most a moment for the
    // socket, so an abort from another thread is seen within ~100 ms.
    void step()
    {
        const int before = t.available();
        if (t.paused) {
            // Resuming hands over the bytes held back, which may pause again.
            t.paused = false;
            t.quietClock.restart(); // the reader held it back, not the server
            curl_easy_pause(t.easy, CURLPAUSE_CONT);
            if (t.available() > before || !t.failure.isEmpty())
                return;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
                done = true;
                result = msg->data.result;
            }
        }
        if (mc != CURLM_OK && !done) {
            done = true;
            result = CURLE_FAILED_INIT;
            fail(QString::fromUtf8(curl_multi_strerror(mc)));
            return;
        }
        if (done) {
            if (result != CURLE_OK && failure.isEmpty()) {
                // A status line came, then libcurl refused the head (a length
                // such as "abc"): an answer, though not a usable one.
                refused = result == CURLE_WEIRD_SERVER_REPLY && !t.headComplete && t.head.status >= 200;
                failure = t.errorText(result);
            } else if (result == CURLE_OK) {
                t.finishHead();
            }
            return;
        }
        if (t.aborted()) {
            fail(QStringLiteral("aborted"));
            return;
        }
        if (t.available() > before)
            return; // something new to hand out already
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }

    // Fills `out` with up to `want` body bytes, decoded; fewer only at the end
    // of the body or on failure.
    int fill(char *out, int want)
    {
        int filled = 0;
        // Bytes that came before a failure are still decoded and handed out.
        while (filled < want) {
            // The decoder may hold output with no wire bytes left to give it.
            if (t.available() > 0 || (decodes && !decoder.finished())) {
                int used = 0;
                QString why;
                const int made = decoder.decode(t.body.constData() + t.bodyOffset, t.available(), &used,
                                                out + filled, want - filled, &why);
                if (made < 0) {
                    fail(why);
                    break;
                }
                t.bodyOffset += used;
                if (t.bodyOffset == t.body.size()) {
                    t.body.resize(0);
                    t.bodyOffset = 0;
                }
                filled += made;
                if (made > 0 || used > 0)
                    continue;
            }
            if (!failure.isEmpty())
                break;
            if (done) {
                if (decodes && t.received > 0 && !decoder.finished())
                    fail(QStringLiteral("the compressed body ends early"));
                break;
            }
            step();
        }
        return filled;
    }
};

HttpStream::HttpStream(const QString &url, const HttpHeaders &headers, const std::atomic_bool *abort)
    : d(new Private)
{
    d->t.abort = abort;
    if (!d->t.setUp(url, headers, &d->failure))
        return;
    d->t.pauseWhenFull = true;
    // Reserved, the buffer keeps its memory when read() empties it (Qt frees
    // an unreserved one on resize(0)), instead of growing again each time.
    d->t.body.reserve(2 * streamBuffer);
    // Asked for as before (the same Accept-Encoding goes out); undone here.
    curl_easy_setopt(d->t.easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    d->multi = curl_multi_init();
    if (!d->multi) {
        d->failure = describe(url, QStringLiteral("could not create a libcurl handle"));
        return;
    }
    if (curl_multi_add_handle(d->multi, d->t.easy) != CURLM_OK) {
        d->failure = describe(url, QStringLiteral("could not start the transfer"));
        return;
    }
    d->added = true;
}

HttpStream::~HttpStream() = default;

bool HttpStream::open(QString *error)
{
    while (d->failure.isEmpty() && !d->t.headComplete && !d->done)
        d->step();
    // A failure after the head came (say, the body broken off within the
    // same read) is for read() to report.
    if (!d->t.headComplete || d->t.aborted()) {
        if (d->failure.isEmpty())
            d->failure = describe(d->t.url, QStringLiteral("aborted"));
        if (error)
            *error = d->failure;
        return false;
    }
    d->opened = true;
    QByteArray codings;
    if (d->t.head.header("Content-Encoding", &codings)) {
        QString why;
        if (!d->decoder.setCodings(codings, &why))
            d->fail(why); // the answer stands; its body cannot be read
        d->decodes = !d->decoder.passesThrough();
    }
    if (error)
        error->clear();
    return true;
}

const HttpResponseHead &HttpStream::head() const
{
    return d->t.head;
}

bool HttpStream::headRefused() const
{
    return d->refused;
}

bool HttpStream::decodes() const
{
    return d->decodes;
}

qint64 HttpStream::framedLength() const
{
    curl_off_t length = -1;
    if (!d->t.easy || curl_easy_getinfo(d->t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

int HttpStream::heldPeak() const
{
    return d->t.heldPeak;
}

bool HttpStream::read(int chunkSize, QByteArray *chunk, QString *error)
{
    if (!d->opened && d->failure.isEmpty() && !open(error)) {
        chunk->clear();
        return false;
    }
    if (chunkSize < 1)
        chunkSize = 1;
    int filled = 0;
    try {
        // The caller's buffer is reused when it holds it alone.
        chunk->resize(chunkSize);
        filled = d->fill(chunk->data(), chunkSize);
    } catch (...) {
        d->fail(QStringLiteral("out of memory"));
        filled = 0;
    }
    // Whole chunks that arrived before a failure are still handed out; a
    // short one only at the regular end of the body.
    const bool aborted = d->t.aborted();
    if (!aborted && (filled == chunkSize || (d->failure.isEmpty() && filled > 0))) {
        chunk->resize(filled);
        if (error)
            error->clear();
        return true;
    }
    chunk->clear();
    d->t.body.clear();
    d->t.bodyOffset = 0;
    if (error) {
        if (aborted)
            *error = describe(d->t.url, QStringLiteral("aborted"));
        else
            *error = d->failure;
    }
    return false;
}
