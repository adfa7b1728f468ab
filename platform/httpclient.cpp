#include "platform/httpclient.h"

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

// One transfer: the easy handle with everything its callbacks fill in.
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
    QByteArray body;            // received; bytes before bodyOffset are handed out
    int bodyOffset = 0;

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
        const QString text = errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                            : QString::fromUtf8(curl_easy_strerror(code));
        return describe(url, text);
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        static_cast<Transfer *>(self)->headerLine(QByteArray(data, int(size * count)));
        return size * count;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        Transfer *t = static_cast<Transfer *>(self);
        if (t->aborted())
            return 0; // libcurl ends the transfer with a write error
        // Body bytes mean the answer in hand is the final one.
        t->headComplete = true;
        if (t->bodyOffset > 0 && t->bodyOffset >= t->body.size() / 2) {
            t->body.remove(0, t->bodyOffset);
            t->bodyOffset = 0;
        }
        t->body.append(data, int(size * count));
        return size * count;
    }

    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer *>(self)->aborted() ? 1 : 0;
    }

    void headerLine(QByteArray line)
    {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new answer (after a redirect or a 1xx): forget the previous one.
            head = HttpResponseHead();
            headComplete = false;
            const QList<QByteArray> parts = line.split(' ');
            head.status = parts.size() > 1 ? parts.at(1).toInt() : 0;
            return;
        }
        if (headComplete)
            return; // trailers of a chunked body
        if (line.isEmpty()) {
            // End of a header block. A redirect that libcurl follows and an
            // interim 1xx answer are not final; anything else is.
            const bool followed = head.status >= 300 && head.status < 400 && hasHeader(head.headers, "Location");
            if (head.status >= 200 && !followed)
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
        {
            const std::lock_guard<std::mutex> lock(settingsMutex());
            caFile = testCaFile.toLocal8Bit();
            for (const QString &entry : qAsConst(testConnectTo))
                connectTo = appendLine(connectTo, entry.toLatin1());
        }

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

        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
            curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char *>(nullptr));
        }
        if (connectTo)
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);

        // No overall time-out: a download takes as long as it takes. (libcurl's
        // connect phase keeps its own limit of 300 s, longer than the system's.)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        if (abort) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        }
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
    const CURLcode code = curl_easy_perform(t.easy);
    if (code != CURLE_OK) {
        if (error)
            *error = t.errorText(code);
        return false;
    }
    t.finishHead();
    if (reply) {
        static_cast<HttpResponseHead &>(*reply) = t.head;
        reply->body = t.body;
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

struct HttpStream::Private
{
    Transfer t;
    CURLM *multi = nullptr;
    bool added = false;
    bool opened = false;
    bool done = false;          // the transfer has ended, well or not
    CURLcode result = CURLE_OK;
    QString failure;            // set once the stream has failed

    ~Private()
    {
        if (multi) {
            if (added)
                curl_multi_remove_handle(multi, t.easy);
            curl_multi_cleanup(multi);
        }
    }

    // Lets libcurl move the transfer on, waiting at most a moment for the
    // socket, so an abort from another thread is seen within ~100 ms.
    void step()
    {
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
            failure = describe(t.url, QString::fromUtf8(curl_multi_strerror(mc)));
            return;
        }
        if (done) {
            if (result != CURLE_OK && failure.isEmpty())
                failure = t.errorText(result);
            else if (result == CURLE_OK)
                t.finishHead();
            return;
        }
        if (t.aborted()) {
            failure = describe(t.url, QStringLiteral("aborted"));
            return;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
};

HttpStream::HttpStream(const QString &url, const HttpHeaders &headers, const std::atomic_bool *abort)
    : d(new Private)
{
    d->t.abort = abort;
    if (!d->t.setUp(url, headers, &d->failure))
        return;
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
    if (error)
        error->clear();
    return true;
}

const HttpResponseHead &HttpStream::head() const
{
    return d->t.head;
}

bool HttpStream::read(int chunkSize, QByteArray *chunk, QString *error)
{
    chunk->clear();
    if (!d->opened && d->failure.isEmpty() && !open(error))
        return false;
    if (chunkSize < 1)
        chunkSize = 1;
    Transfer &t = d->t;
    while (t.available() < chunkSize && !d->done && d->failure.isEmpty())
        d->step();
    // Whole chunks that arrived before a failure are still handed out; a
    // short one only at the regular end of the body.
    const bool aborted = t.aborted();
    const int available = t.available();
    if (!aborted && (available >= chunkSize || (d->failure.isEmpty() && available > 0))) {
        *chunk = t.body.mid(t.bodyOffset, chunkSize);
        t.bodyOffset += chunk->size();
        if (t.bodyOffset == t.body.size()) {
            t.body.resize(0);
            t.bodyOffset = 0;
        }
        if (error)
            error->clear();
        return true;
    }
    t.body.clear();
    t.bodyOffset = 0;
    if (error) {
        if (aborted)
            *error = describe(d->t.url, QStringLiteral("aborted"));
        else
            *error = d->failure;
    }
    return false;
}
