/*
 * Runs a blocking whole-body fetch and a chunked stream reader against scripted local servers,
 * over plain http and TLS, and compares the results with what was scripted. A test usually
 * registers a route or fallback on a server, asks for it through HttpClient::get, often again
 * through readStream or an HttpStream, and then checks the reply, the error text or the requests
 * the server recorded. One server per mode is shared by nearly all tests, so cleanup() wipes
 * routes, records and host pins after each row and init() puts the CA file back before the next.
 * Expected failures share one form: the address asked for, then ": ", then the reason.
 */
#include "platform/httpclient.h"
#include "rows/headers.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QtTest>
#include <QTcpServer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// QTest::addColumn and QFETCH keep row values in Qt's metatype system, so both types have to be
// declared to it. The macro specialises a Qt template and must stay at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(TestServer::Mode)

namespace {

using Mode = TestServer::Mode;

QPair<QByteArray, QByteArray> hdr(const char *name, const char *value)
{
    return {QByteArray(name), QByteArray(value)};
}

// Outcome of one complete streamed download. A failed open() fills only openError and leaves the
// rest at its defaults; error belongs to the reading that follows a successful open().
struct StreamResult
{
    bool opened = false;
    QString openError;
    HttpResponseHead head;
    QList<int> chunkSizes;
    // The chunks joined in order, so its size is the sum of chunkSizes.
    QByteArray body;
    QString error; // of the read that ended the stream
};

// Opens the stream, keeps its head and reads until read() returns false. The caller's abort flag
// is used through the pointer during the whole call, so it has to live at least that long.
StreamResult readStream(const QString &url, const HttpHeaders &headers = HEADERS, int chunkSize = 1024,
                        const std::atomic_bool *abort = nullptr)
{
    StreamResult r;
    HttpStream stream(url, headers, abort);
    r.opened = stream.open(&r.openError);
    if (!r.opened)
        return r;
    // Copied, because the stream is local and gone once this function returns.
    r.head = stream.head();
    QByteArray chunk;
    // A false return means either the end of the body or a failure. Callers tell them apart by
    // r.error, which they expect to be empty after a complete body.
    while (stream.read(chunkSize, &chunk, &r.error)) {
        r.chunkSizes.append(chunk.size());
        r.body += chunk;
    }
    return r;
}

// Every chunk but the last exactly `size`, the last 1..size.
bool exactChunks(const QList<int> &sizes, int size)
{
    // With size 1024, the list {1024, 1024, 476} passes and {1024, 476, 1024} fails at its second
    // entry. {1024, 0} fails too, since a last chunk may not be empty. An empty list passes, which
    // is what an empty body has to produce.
    for (int i = 0; i < sizes.size(); ++i) {
        const bool last = i == sizes.size() - 1;
        if (last ? (sizes[i] < 1 || sizes[i] > size) : sizes[i] != size)
            return false;
    }
    return true;
}

QString modeName(Mode mode)
{
    return mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http");
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. initTestCase() runs once at
// the start, init() and cleanup() around every row.
class TestHttpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void requestHeaders_data();
    void requestHeaders();
    void bodies_data();
    void bodies();
    void errorStatusIsAnAnswer();
    void brokenAnswers_data();
    void brokenAnswers();
    void unreachable();
    void redirectChain_data();
    void redirectChain();
    void redirectLoopRefused();
    void redirectKeepsOnlyFinalHeaders();
    void redirectAcrossServers();
    void refusedAddresses_data();
    void refusedAddresses();
    void redirectToOtherSchemeRefused_data();
    void redirectToOtherSchemeRefused();
    void certificates_data();
    void certificates();
    void percentEncoding_data();
    void percentEncoding();
    void headerLookup();
    void charset_data();
    void charset();
    void streamChunks_data();
    void streamChunks();
    void streamHeadBeforeBody();
    void streamBrokenOff();
    void abortFromAnotherThread_data();
    void abortFromAnotherThread();
    void largeStreamInConstantMemory();
    void noCookies();
    void ownConnectionPerCall();
    void manyThreadsAtOnce();

private:
    // Lets a test written once run on either server, picked by the row's mode. Both pointers are
    // set by initTestCase(), so it must not be called earlier.
    TestServer &server(Mode mode) { return mode == Mode::Https ? *https_ : *http_; }

    // Both servers live for the whole run. Whatever a test leaves on them is visible to the next
    // one unless cleanup() removes it.
    std::unique_ptr<TestServer> http_;
    std::unique_ptr<TestServer> https_;
};

void TestHttpClient::initTestCase()
{
    // Comes first, before the servers are created and before a test makes a request or starts a
    // thread of its own.
    HttpClient::globalInit();
    http_.reset(new TestServer(Mode::Http));
    https_.reset(new TestServer(Mode::Https));
}

// Runs before every row, so a CA file that certificates() has put in place does not carry over
// into later tests.
void TestHttpClient::init()
{
    // The servers answer as 127.0.0.1, which the test certificate covers.
    HttpClient::setTestCaFile(TestServer::caFile());
}

// Also runs after a failed row, since a failing QVERIFY merely returns from the test function. The
// request records have to go as well: tests compare their exact count and pick entries by position
// from zero.
void TestHttpClient::cleanup()
{
    http_->clearRoutes();
    https_->clearRoutes();
    http_->clearRequests();
    https_->clearRequests();
    TestServer::unpinAll();
}

void TestHttpClient::requestHeaders_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("stream");
    for (Mode mode : {Mode::Http, Mode::Https}) {
        QTest::addRow("%s get", qPrintable(modeName(mode))) << mode << false;
        QTest::addRow("%s stream", qPrintable(modeName(mode))) << mode << true;
    }
}

void TestHttpClient::requestHeaders()
{
    QFETCH(Mode, mode);
    QFETCH(bool, stream);
    TestServer &s = server(mode);
    s.route("/h", ScriptedReply::ok("x"));
    if (stream) {
        QVERIFY(readStream(s.url("/h")).opened);
    } else {
        HttpReply reply;
        QString error;
        QVERIFY2(HttpClient::get(s.url("/h"), HEADERS, &reply, &error), qPrintable(error));
    }
    // A local copy of the list. The reference r below points into it, so it has to stay in scope
    // until the last check.
    const QList<RecordedRequest> requests = s.requests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest &r = requests.first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.target, QByteArray("/h"));

    // Counted by hand because header() yields a single value and would hide a second User-Agent,
    // such as one sent next to the program's own.
    int userAgents = 0;
    for (const auto &h : r.headers)
        userAgents += h.first.compare("User-Agent", Qt::CaseInsensitive) == 0 ? 1 : 0;
    QCOMPARE(userAgents, 1);
    // Relies on User-Agent being the first entry of HEADERS. Reordering that list breaks this
    // check and the one in redirectChain().
    QCOMPARE(r.header("User-Agent"), HEADERS.first().second);
    // Both codings must be offered, but their order and any further ones are left open.
    const QByteArray encodings = r.header("Accept-Encoding");
    QVERIFY2(encodings.contains("gzip") && encodings.contains("deflate"), encodings.constData());
    QCOMPARE(r.header("Accept"), QByteArray("*/*"));
    QCOMPARE(r.header("Connection"), QByteArray("keep-alive"));
    // The server's address names its port, so the Host header has to name it too. Addresses on the
    // default port send the bare host name, as redirectAcrossServers() checks.
    QCOMPARE(r.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(s.port()));
    QVERIFY(r.header("Cookie").isEmpty());
}

// Each row pairs a scripted reply with the bytes the client must hand out once framing and
// compression are undone. The expected value is therefore the plain body even where the server
// sends gzip or deflate.
void TestHttpClient::bodies_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QByteArray>("expected");

    // 9 bytes times 500 is 4500, which streams as four chunks of 1024 and a last one of 404.
    const QByteArray text = QByteArray("Plenvora ").repeated(500);
    // 300017 bytes make 292 full chunks and a last one of 1009, so this body too ends on a partial
    // chunk.
    const QByteArray big = generatedBody(300 * 1000 + 17);
    for (Mode mode : {Mode::Http, Mode::Https}) {
        const QByteArray m = modeName(mode).toLatin1();
        ScriptedReply r = ScriptedReply::ok(text);
        QTest::addRow("%s identity", m.constData()) << mode << r << text;

        // The row above holds its own copy of r, so a change here affects only the rows added from
        // now on.
        r.encoding = ScriptedReply::Encoding::Gzip;
        QTest::addRow("%s gzip", m.constData()) << mode << r << text;
        r.encoding = ScriptedReply::Encoding::Deflate;
        QTest::addRow("%s deflate", m.constData()) << mode << r << text;

        // Starts from a fresh reply; otherwise the deflate encoding set above would carry over
        // into the chunked rows.
        r = ScriptedReply::ok(text);
        r.chunked = true;
        QTest::addRow("%s chunked", m.constData()) << mode << r << text;
        r.encoding = ScriptedReply::Encoding::Gzip;
        QTest::addRow("%s chunked gzip", m.constData()) << mode << r << text;

        r = ScriptedReply::ok(text);
        r.contentLength = false; // the end of the connection ends the body
        QTest::addRow("%s no length", m.constData()) << mode << r << text;

        // Nine bytes sent two at a time arrive in five pieces, so the client has to join several
        // small arrivals into one body.
        r = ScriptedReply::ok(QByteArray("slow drip"));
        r.dripBytes = 2;
        r.dripIntervalMs = 10;
        QTest::addRow("%s drip", m.constData()) << mode << r << QByteArray("slow drip");

        r = ScriptedReply::ok(QByteArray("late"));
        r.delayMs = 300;
        QTest::addRow("%s delay", m.constData()) << mode << r << QByteArray("late");

        // No body is given, only a size. The server generates the bytes, and they have to match
        // what generatedBody() returns for the same size.
        r = ScriptedReply();
        r.generatedSize = big.size();
        r.encoding = ScriptedReply::Encoding::Gzip;
        QTest::addRow("%s large gzip", m.constData()) << mode << r << big;

        r = ScriptedReply::ok(QByteArray());
        QTest::addRow("%s empty", m.constData()) << mode << r << QByteArray();

        // Two Content-Length headers that agree with each other and with the five-byte body must
        // not make the client reject the answer.
        r = ScriptedReply::ok("12345");
        r.headers.append(hdr("Content-Length", "5"));
        r.headers.append(hdr("Content-Length", "5"));
        QTest::addRow("%s duplicate equal length", m.constData()) << mode << r << QByteArray("12345");
    }
}

void TestHttpClient::bodies()
{
    QFETCH(Mode, mode);
    QFETCH(ScriptedReply, reply);
    QFETCH(QByteArray, expected);
    TestServer &s = server(mode);
    // The route is asked for twice, first by get() and then by the stream, and both must yield the
    // same bytes.
    s.route("/b", reply);

    HttpReply whole;
    QString error;
    QVERIFY2(HttpClient::get(s.url("/b"), HEADERS, &whole, &error), qPrintable(error));
    QCOMPARE(whole.status, 200);
    // Checked before the contents, so a truncated body is reported as two plain numbers.
    QCOMPARE(whole.body.size(), expected.size());
    QCOMPARE(whole.body, expected);

    const StreamResult streamed = readStream(s.url("/b"));
    QVERIFY2(streamed.opened, qPrintable(streamed.openError));
    QVERIFY2(streamed.error.isEmpty(), qPrintable(streamed.error));
    QCOMPARE(streamed.head.status, 200);
    QCOMPARE(streamed.body, expected);
    QVERIFY(exactChunks(streamed.chunkSizes, 1024));
}

// A status of 400 or above still counts as a successful transfer: get() returns true, the stream
// opens, and the caller finds the status and body in the reply. Only a failed transfer gives
// false.
void TestHttpClient::errorStatusIsAnAnswer()
{
    for (int status : {204, 400, 403, 404, 500, 503}) {
        // A 204 answer has no body by definition of HTTP, so nothing is scripted and nothing
        // expected for it.
        const QByteArray body = status == 204 ? QByteArray() : "status " + QByteArray::number(status);
        // The same path is registered anew on each pass, so the new reply has to take the place of
        // the previous one.
        http_->route("/s", ScriptedReply::withStatus(status, body));
        HttpReply reply;
        QString error;
        QVERIFY2(HttpClient::get(http_->url("/s"), HEADERS, &reply, &error), qPrintable(error));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);

        const StreamResult streamed = readStream(http_->url("/s"));
        QVERIFY2(streamed.opened, qPrintable(streamed.openError));
        QCOMPARE(streamed.head.status, status);
        QCOMPARE(streamed.body, body);
    }
}

void TestHttpClient::brokenAnswers_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<ScriptedReply>("reply");

    for (Mode mode : {Mode::Http, Mode::Https}) {
        const QByteArray m = modeName(mode).toLatin1();
        ScriptedReply r;
        r.dropBeforeAnswer = true;
        QTest::addRow("%s dropped before answer", m.constData()) << mode << r;

        r = ScriptedReply();
        r.generatedSize = 100000;
        r.dropAfter = 5000;
        QTest::addRow("%s dropped mid-body", m.constData()) << mode << r;

        // Size and drop point stay as in the row above and only the framing changes. Without a
        // Content-Length to compare against, the client has to notice the break by the missing
        // final chunk.
        r.chunked = true;
        QTest::addRow("%s chunked dropped mid-body", m.constData()) << mode << r;

        // A fresh reply also clears the chunked flag set for the previous row.
        r = ScriptedReply();
        r.generatedSize = 100000;
        r.encoding = ScriptedReply::Encoding::Gzip;
        r.dropAfter = 100;
        QTest::addRow("%s gzip dropped mid-body", m.constData()) << mode << r;

        // libcurl refuses a length that is no number rather than guess.
        r = ScriptedReply::ok("12345");
        r.headers.append(hdr("Content-Length", "five"));
        QTest::addRow("%s non-numeric length", m.constData()) << mode << r;
    }
}

// However the answer breaks, get() has to return false, and the stream has to fail either in
// open() or in a later read(). Both report the address and then a reason.
void TestHttpClient::brokenAnswers()
{
    QFETCH(Mode, mode);
    QFETCH(ScriptedReply, reply);
    TestServer &s = server(mode);
    s.route("/broken", reply);
    const QString url = s.url("/broken");

    HttpReply whole;
    QString error;
    QVERIFY(!HttpClient::get(url, HEADERS, &whole, &error));
    QVERIFY2(error.startsWith(url + QLatin1String(": ")), qPrintable(error));
    // The 2 is the length of ": ", so this demands some reason after the prefix.
    QVERIFY(error.size() > url.size() + 2);

    const StreamResult streamed = readStream(url);
    // A connection dropped before the answer cannot open at all, while one dropped in the body may
    // open and fail later. The message is taken from whichever step failed.
    const QString streamError = streamed.opened ? streamed.error : streamed.openError;
    QVERIFY2(streamError.startsWith(url + QLatin1String(": ")), qPrintable(streamError));
    // Bytes that came before the break are handed out in whole chunks only.
    QVERIFY(streamed.body.size() % 1024 == 0);
    // Whatever did arrive must be the true beginning of the body. If 4096 bytes were handed out,
    // they are compared with the first 4096 of the pattern; if none were, two empty arrays are
    // compared. Compressed rows are left out of this check.
    if (reply.generatedSize > 0 && reply.encoding == ScriptedReply::Encoding::Identity)
        QCOMPARE(streamed.body, generatedBody(streamed.body.size()));
}

void TestHttpClient::unreachable()
{
    // A port nobody listens on: bind one, then let it go.
    quint16 port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The listening socket closes at the end of
        // this block, before the address is used.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(port);
    HttpReply reply;
    QString error;
    QVERIFY(!HttpClient::get(url, HEADERS, &reply, &error));
    QVERIFY2(error.startsWith(url + QLatin1String(": ")), qPrintable(error));
    // The first letter is left off so that both "Connect" and "connect" match.
    QVERIFY2(error.contains(QLatin1String("onnect")), qPrintable(error));

    HttpStream stream(url, HEADERS);
    QVERIFY(!stream.open(&error));
    QVERIFY2(error.startsWith(url + QLatin1String(": ")), qPrintable(error));
    // Reading after a failed open() has to return false at once rather than wait for data.
    QByteArray chunk;
    QVERIFY(!stream.read(1024, &chunk, &error));
    QVERIFY(!error.isEmpty());
}

// The rows sit on both sides of the limit: 30 redirects are followed, 31 are not.
void TestHttpClient::redirectChain_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("followed");
    for (Mode mode : {Mode::Http, Mode::Https}) {
        const QByteArray m = modeName(mode).toLatin1();
        QTest::addRow("%s 1 hop", m.constData()) << mode << 1 << 302 << true;
        QTest::addRow("%s 30 hops", m.constData()) << mode << 30 << 302 << true;
        QTest::addRow("%s 31 hops", m.constData()) << mode << 31 << 302 << false;
    }
    // 302 is covered by the rows above; these run the other redirect codes through a short chain
    // of three hops.
    for (int code : {301, 303, 307, 308})
        QTest::addRow("http %d", code) << Mode::Http << 3 << code << true;
}

void TestHttpClient::redirectChain()
{
    QFETCH(Mode, mode);
    QFETCH(int, hops);
    QFETCH(int, code);
    QFETCH(bool, followed);
    TestServer &s = server(mode);
    // /hop/N sends the client on to /hop/N-1; /hop/0 answers.
    s.setFallback([code](const RecordedRequest &r) {
        const QByteArray prefix = "/hop/";
        if (!r.target.startsWith(prefix))
            return ScriptedReply::withStatus(404);
        // The prefix is five characters long, so "/hop/30" leaves "30". That request is answered
        // with a redirect to "/hop/29", and so on down to zero.
        const int n = r.target.mid(prefix.size()).toInt();
        if (n == 0)
            return ScriptedReply::ok("arrived");
        return ScriptedReply::redirect(prefix + QByteArray::number(n - 1), code);
    });
    const QString url = s.url("/hop/" + QByteArray::number(hops));

    HttpReply reply;
    QString error;
    QCOMPARE(HttpClient::get(url, HEADERS, &reply, &error), followed);
    if (followed) {
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("arrived"));
        // The first request plus one per redirect: 30 hops make 31 requests, from /hop/30 down to
        // /hop/0.
        QCOMPARE(s.requests().size(), hops + 1);
        // Every hop carries the program's headers.
        for (const RecordedRequest &r : s.requests())
            QCOMPARE(r.header("User-Agent"), HEADERS.first().second);
    } else {
        // The message names the address the caller asked for, not the hop at which the client gave
        // up.
        QVERIFY2(error.startsWith(url + QLatin1String(": ")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("redirect"), Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(s.requestCount("/hop/0"), 0);
        // For 31 hops the client asks for /hop/31 down to /hop/1, which is 31 requests. The
        // redirect in the last of these answers would be the 31st and is not followed, so /hop/0
        // is never asked for.
        QCOMPARE(s.requests().size(), 31);
    }

    s.clearRequests();
    const StreamResult streamed = readStream(url);
    QCOMPARE(streamed.opened, followed);
    if (followed) {
        QCOMPARE(streamed.head.status, 200);
        QCOMPARE(streamed.body, QByteArray("arrived"));
    } else {
        QVERIFY2(streamed.openError.contains(QLatin1String("redirect"), Qt::CaseInsensitive),
                 qPrintable(streamed.openError));
    }
}

void TestHttpClient::redirectLoopRefused()
{
    http_->route("/ping", ScriptedReply::redirect("/pong"));
    http_->route("/pong", ScriptedReply::redirect("/ping"));
    HttpReply reply;
    QString error;
    QVERIFY(!HttpClient::get(http_->url("/ping"), HEADERS, &reply, &error));
    QVERIFY2(error.contains(QLatin1String("redirect"), Qt::CaseInsensitive), qPrintable(error));
    // The loop ends at the same limit as a long chain: the first request and 30 followed
    // redirects, alternating between the two paths.
    QCOMPARE(http_->requests().size(), 31);
}

void TestHttpClient::redirectKeepsOnlyFinalHeaders()
{
    ScriptedReply first = ScriptedReply::redirect("/final", 301);
    first.headers.append(hdr("X-First", "1"));
    // This charset contradicts the one on the final answer. If the header survived the redirect,
    // text() could read the five UTF-8 bytes of the body as Latin-1 and return five characters
    // instead of three.
    first.headers.append(hdr("Content-Type", "text/plain; charset=ISO-8859-1"));
    ScriptedReply final = ScriptedReply::ok("\xE9t\xE9", "text/plain; charset=UTF-8");
    final.headers.append(hdr("X-Final", "2"));
    final.body = QString::fromUtf8("été").toUtf8();
    https_->route("/first", first);
    https_->route("/final", final);

    HttpReply reply;
    QString error;
    QVERIFY2(HttpClient::get(https_->url("/first"), HEADERS, &reply, &error), qPrintable(error));
    QByteArray value;
    QVERIFY(!reply.header("X-First", &value));
    QVERIFY(reply.header("X-Final", &value));
    QCOMPARE(value, QByteArray("2"));
    QCOMPARE(reply.text(), QString::fromUtf8("été"));

    const StreamResult streamed = readStream(https_->url("/first"));
    QVERIFY(streamed.opened);
    QCOMPARE(streamed.head.status, 200);
    QVERIFY(!streamed.head.header("X-First", &value));
    QVERIFY(streamed.head.header("x-final", &value));
    // A lookup by name returns only one match, so the list itself is counted to show that the
    // redirect's Content-Type is not still in it.
    int contentTypes = 0;
    for (const auto &h : streamed.head.headers)
        contentTypes += h.first.compare("Content-Type", Qt::CaseInsensitive) == 0 ? 1 : 0;
    QCOMPARE(contentTypes, 1);
}

void TestHttpClient::redirectAcrossServers()
{
    // A pinned page host on http redirecting to a pinned image host on https.
    http_->pinHosts({QStringLiteral("wallhaven.cc")});
    // Each name is pinned to one server, so following the redirect changes scheme, host and server
    // within a single call.
    https_->pinHosts({QStringLiteral("w.wallhaven.cc")});
    http_->route("/go", ScriptedReply::redirect("https://w.wallhaven.cc/full/k7/wallhaven-k7m2qa.jpg"));
    https_->route("/full/k7/wallhaven-k7m2qa.jpg", ScriptedReply::ok("image", "image/jpeg"));

    HttpReply reply;
    QString error;
    QVERIFY2(HttpClient::get(QStringLiteral("http://wallhaven.cc/go"), HEADERS, &reply, &error),
             qPrintable(error));
    QCOMPARE(reply.body, QByteArray("image"));
    // value(0) gives an empty record when nothing was received, so a request that went elsewhere
    // fails the comparison instead of reading past the list. Neither address names a port, so Host
    // is the name alone.
    QCOMPARE(https_->requests().value(0).header("Host"), QByteArray("w.wallhaven.cc"));
    QCOMPARE(http_->requests().value(0).header("Host"), QByteArray("wallhaven.cc"));
}

void TestHttpClient::refusedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
    QTest::newRow("gopher") << QStringLiteral("gopher://127.0.0.1/x");
    QTest::newRow("dict") << QStringLiteral("dict://127.0.0.1/x");
    // An address without a scheme is refused; the client must not assume http for it.
    QTest::newRow("no scheme") << QStringLiteral("wallhaven.cc/search?q=x");
    QTest::newRow("scheme-relative") << QStringLiteral("//127.0.0.1/x");
    QTest::newRow("no host") << QStringLiteral("http:///x");
    QTest::newRow("scheme only") << QStringLiteral("https://");
    QTest::newRow("words") << QStringLiteral("not an address");
    QTest::newRow("empty") << QString();
    QTest::newRow("relative path") << QStringLiteral("/etc/passwd");
}

void TestHttpClient::refusedAddresses()
{
    QFETCH(QString, address);
    HttpReply reply;
    QString error;
    QVERIFY(!HttpClient::get(address, HEADERS, &reply, &error));
    // The whole message is compared, with the address exactly as it was passed in. For the empty
    // address it is just the text starting with the colon.
    QCOMPARE(error, address + QLatin1String(": not an http or https address"));

    // The constructor accepts any text; it is open() that has to report the bad address, in the
    // same words as get().
    HttpStream stream(address, HEADERS);
    QVERIFY(!stream.open(&error));
    QCOMPARE(error, address + QLatin1String(": not an http or https address"));
}

void TestHttpClient::redirectToOtherSchemeRefused_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::newRow("file") << QByteArray("file:///etc/passwd");
    // Scheme names are case-insensitive, so the refusal must not depend on how they are written.
    QTest::newRow("FILE upper case") << QByteArray("FILE:///etc/passwd");
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/x");
    QTest::newRow("gopher") << QByteArray("gopher://127.0.0.1/x");
    QTest::newRow("dict") << QByteArray("dict://127.0.0.1:1/x");
}

void TestHttpClient::redirectToOtherSchemeRefused()
{
    QFETCH(QByteArray, location);
    https_->route("/away", ScriptedReply::redirect(location));
    const QString url = https_->url("/away");
    HttpReply reply;
    QString error;
    QVERIFY(!HttpClient::get(url, HEADERS, &reply, &error));
    // As with a chain that is too long, the message starts with the address that was asked for,
    // not with the refused redirect target.
    QVERIFY2(error.startsWith(url + QLatin1String(": ")), qPrintable(error));
    // "root:" is how the account file usually begins, so finding it would mean the local file had
    // been read.
    QVERIFY(!reply.body.contains("root:"));

    HttpStream stream(url, HEADERS);
    QVERIFY(!stream.open(&error));
    QVERIFY2(error.startsWith(url + QLatin1String(": ")), qPrintable(error));
}

void TestHttpClient::certificates_data()
{
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("test CA, loopback address") << TestServer::caFile() << QString() << true;
    QTest::newRow("test CA, thumbnail host") << TestServer::caFile() << QStringLiteral("th.wallhaven.cc") << true;
    QTest::newRow("unrelated CA") << TestServer::otherCaFile() << QString() << false;
    QTest::newRow("system CAs") << QString() << QString() << false;
    QTest::newRow("name not on the certificate") << TestServer::caFile() << QStringLiteral("example.org")
                                                 << false;
}

void TestHttpClient::certificates()
{
    QFETCH(QString, caFile);
    QFETCH(QString, host);
    QFETCH(bool, accepted);
    https_->route("/c", ScriptedReply::ok("secret"));
    QString url = https_->url("/c");
    if (!host.isEmpty()) {
        // Pinning leads the name to the test server, so example.org gets as far as the TLS
        // handshake too and is refused there for its name, not for being unreachable.
        https_->pinHosts({host});
        url = QStringLiteral("https://") + host + QStringLiteral("/c");
    }
    // Replaces the file set by init(), and has to happen before the first request of the row. The
    // next init() puts the usual one back.
    HttpClient::setTestCaFile(caFile);

    HttpReply reply;
    QString error;
    QCOMPARE(HttpClient::get(url, HEADERS, &reply, &error), accepted);
    if (accepted) {
        QCOMPARE(reply.body, QByteArray("secret"));
    } else {
        QVERIFY2(error.startsWith(url + QLatin1String(": ")), qPrintable(error));
        QVERIFY(reply.body.isEmpty());
        // The certificate is judged during the handshake, before any HTTP is sent, so a refused
        // server must not have seen the request at all.
        QCOMPARE(https_->requestCount("/c"), 0);
    }
    HttpStream stream(url, HEADERS);
    // The stream connects on its own and has to reach the same verdict as get().
    QCOMPARE(stream.open(&error), accepted);
}

void TestHttpClient::percentEncoding_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("target");
    // Each Chinese character is three bytes in UTF-8 and becomes three escapes. The blank turns
    // into %20 rather than a plus sign, while "?", "=" and "&" stay because they structure the
    // query.
    QTest::newRow("Chinese query, space and quote")
        << QString::fromUtf8("/search?q=风景 \"sky\"&page=2")
        << QByteArray("/search?q=%E9%A3%8E%E6%99%AF%20%22sky%22&page=2");
    QTest::newRow("space in the path") << QStringLiteral("/a b/c.jpg") << QByteArray("/a%20b/c.jpg");
    // Escaping the percent signs again would send %25E9 and ask for something else.
    QTest::newRow("already encoded stays") << QStringLiteral("/search?q=%E9%A3%8E") << QByteArray("/search?q=%E9%A3%8E");
    // This percent sign is not followed by two hex digits, so it is no escape and has to be
    // encoded itself.
    QTest::newRow("lone percent") << QStringLiteral("/x?q=100%") << QByteArray("/x?q=100%25");
    QTest::newRow("plain") << QStringLiteral("/tag/37?page=3") << QByteArray("/tag/37?page=3");
}

void TestHttpClient::percentEncoding()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, target);
    // The fallback answers whatever target arrives, so a wrong encoding shows up in the comparison
    // of targets and not as a missing route.
    http_->setFallback([](const RecordedRequest &) { return ScriptedReply::ok("ok"); });
    HttpReply reply;
    QString error;
    QVERIFY2(HttpClient::get(http_->baseUrl() + address, HEADERS, &reply, &error), qPrintable(error));
    QCOMPARE(http_->requests().value(0).target, target);
    // The same through a pinned host name with surrounding blanks, as typed.
    http_->pinHosts({QStringLiteral("wallhaven.cc")});
    // The blanks at both ends have to be cut off before encoding, or the trailing one would end up
    // in the target as %20. Blanks inside the address are still encoded.
    QVERIFY2(HttpClient::get(QStringLiteral("  http://wallhaven.cc") + address + QStringLiteral(" "), HEADERS,
                             &reply, &error),
             qPrintable(error));
    // The second recorded request; the first belongs to the call above, because the records are
    // not cleared in between.
    QCOMPARE(http_->requests().value(1).target, target);
}

void TestHttpClient::headerLookup()
{
    ScriptedReply r = ScriptedReply::ok("12345", "text/html");
    r.headers.append(hdr("X-Custom", "Value One"));
    r.headers.append(hdr("x-dup", "first"));
    // The same name in other letters, to show that a lookup returns the first of several matching
    // headers.
    r.headers.append(hdr("X-DUP", "second"));
    https_->route("/h", r);

    HttpReply reply;
    QString error;
    QVERIFY2(HttpClient::get(https_->url("/h"), HEADERS, &reply, &error), qPrintable(error));
    const StreamResult streamed = readStream(https_->url("/h"));
    QVERIFY(streamed.opened);
    // The whole reply is itself a response head, so get() and the stream go through the same
    // checks by way of a pointer to the common type.
    for (const HttpResponseHead *head : {static_cast<const HttpResponseHead *>(&reply), &streamed.head}) {
        QByteArray value;
        QVERIFY(head->header("content-length", &value));
        QCOMPARE(value, QByteArray("5"));
        QVERIFY(head->header("CONTENT-LENGTH", &value));
        QCOMPARE(value, QByteArray("5"));
        QVERIFY(head->header("x-custom", &value));
        QCOMPARE(value, QByteArray("Value One"));
        QVERIFY(head->header("X-Dup", &value));
        QCOMPARE(value, QByteArray("first"));

        // A failed lookup has to leave the caller's value alone, so a default set beforehand
        // survives.
        value = "untouched";
        QVERIFY(!head->header("X-Absent", &value));
        QCOMPARE(value, QByteArray("untouched"));
        // A null pointer is allowed where only the presence of a header matters.
        QVERIFY(!head->header("Content-Encoding", nullptr));
        // One letter short of X-Custom: names must match in full, not just at the start.
        QVERIFY(!head->header("X-Custo", nullptr));
    }
}

void TestHttpClient::charset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QString scenery = QString::fromUtf8("风景 été");
    QTest::newRow("utf-8 declared") << QByteArray("text/html; charset=utf-8") << scenery.toUtf8() << scenery;
    QTest::newRow("none declared means UTF-8") << QByteArray("text/html") << scenery.toUtf8() << scenery;
    QTest::newRow("no content type means UTF-8") << QByteArray() << scenery.toUtf8() << scenery;
    // GBK uses two bytes per character here, so four bytes become two characters.
    QTest::newRow("GBK") << QByteArray("text/html; charset=GBK") << QByteArray("\xB7\xE7\xBE\xB0")
                         << QString::fromUtf8("风景");
    // The charset value may stand in quotes, and the parameter name may be in any case.
    QTest::newRow("latin-1 quoted, odd case") << QByteArray("text/plain; Charset=\"ISO-8859-1\"")
                                              << QByteArray("\xE9t\xE9") << QString::fromUtf8("été");
    // Byte 0x80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so the two
    // cannot be confused. The charset is also not the first parameter and has to be searched for.
    QTest::newRow("charset after another parameter") << QByteArray("text/plain; format=flowed; charset=windows-1252")
                                                     << QByteArray("\x80") << QString::fromUtf8("€");
    QTest::newRow("unknown charset falls back to UTF-8") << QByteArray("text/html; charset=x-no-such")
                                                         << scenery.toUtf8() << scenery;
}

void TestHttpClient::charset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    http_->route("/t", ScriptedReply::ok(body, contentType));
    HttpReply reply;
    QString error;
    QVERIFY2(HttpClient::get(http_->url("/t"), HEADERS, &reply, &error), qPrintable(error));
    // The body stays as the raw bytes received; only text() applies the charset.
    QCOMPARE(reply.body, body);
    QCOMPARE(reply.text(), expected);
}

void TestHttpClient::streamChunks_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<qint64>("size");

    for (Mode mode : {Mode::Http, Mode::Https}) {
        const QByteArray m = modeName(mode).toLatin1();
        // The sizes surround the chunk boundary: 1, 1023 and 1024 bytes give one chunk, 1025 gives
        // 1024 and then 1, 10240 gives exactly ten with no empty one after them, and 1000007 gives
        // 976 full chunks and one of 583.
        for (qint64 size : {qint64(1), qint64(1023), qint64(1024), qint64(1025), qint64(10 * 1024),
                            qint64(1000 * 1000 + 7)}) {
            ScriptedReply r;
            r.generatedSize = size;
            QTest::addRow("%s identity %lld", m.constData(), size) << mode << r << size;
        }
        // libcurl hands decoded gzip over in pieces of up to 16 KB.
        for (auto encoding : {ScriptedReply::Encoding::Gzip, ScriptedReply::Encoding::Deflate}) {
            ScriptedReply r;
            r.generatedSize = 500 * 1000 + 3;
            r.encoding = encoding;
            QTest::addRow("%s %s", m.constData(), encoding == ScriptedReply::Encoding::Gzip ? "gzip" : "deflate")
                << mode << r << r.generatedSize;
            r.chunked = true;
            QTest::addRow("%s chunked %s", m.constData(),
                          encoding == ScriptedReply::Encoding::Gzip ? "gzip" : "deflate")
                << mode << r << r.generatedSize;
        }
        ScriptedReply r;
        r.generatedSize = 5000;
        // 333 does not divide 1024, so a chunk ends in the middle of a piece and the remainder has
        // to be kept for the next one. The 5000 bytes come out as four full chunks and one of 904.
        r.dripBytes = 333;
        r.dripIntervalMs = 2;
        QTest::addRow("%s drip in odd pieces", m.constData()) << mode << r << r.generatedSize;
        r.chunked = true;
        QTest::addRow("%s chunked drip", m.constData()) << mode << r << r.generatedSize;
    }
}

void TestHttpClient::streamChunks()
{
    QFETCH(Mode, mode);
    QFETCH(ScriptedReply, reply);
    QFETCH(qint64, size);
    TestServer &s = server(mode);
    s.route("/img.jpg", reply);
    const StreamResult streamed = readStream(s.url("/img.jpg"));
    QVERIFY2(streamed.opened, qPrintable(streamed.openError));
    QVERIFY2(streamed.error.isEmpty(), qPrintable(streamed.error));
    // Integer division rounded up: for 1025 it is 2048 / 1024 = 2, for 1024 it is 2047 / 1024 = 1.
    // Fewer or more chunks than that would mean wrongly cut pieces.
    QCOMPARE(streamed.chunkSizes.size(), int((size + 1023) / 1024));
    QVERIFY(exactChunks(streamed.chunkSizes, 1024));
    QCOMPARE(streamed.body, generatedBody(size));
}

void TestHttpClient::streamHeadBeforeBody()
{
    // The server sends its head, then nothing: open() must still come back.
    ScriptedReply r;
    r.generatedSize = 4096;
    // Stalls after zero body bytes, so the client gets the head and nothing more.
    r.stallAfter = 0;
    r.headers.append(hdr("X-Image", "yes"));
    http_->route("/stall", r);
    // Declared before the stream that holds its address, so it is destroyed after it.
    std::atomic_bool abort{false};
    HttpStream stream(http_->url("/stall"), HEADERS, &abort);
    QString error;
    QVERIFY2(stream.open(&error), qPrintable(error));
    QCOMPARE(stream.head().status, 200);
    QByteArray value;
    QVERIFY(stream.head().header("content-length", &value));
    QCOMPARE(value, QByteArray("4096"));
    QVERIFY(stream.head().header("x-image", nullptr));
    // Set before the read, which would otherwise wait for a body that does not come.
    abort = true;
    QByteArray chunk;
    QVERIFY(!stream.read(1024, &chunk, &error));
    QVERIFY(chunk.isEmpty());
}

void TestHttpClient::streamBrokenOff()
{
    ScriptedReply r;
    r.generatedSize = 10 * 1024;
    // 3172 bytes: three chunks of 1024 and 100 bytes that do not fill a fourth.
    r.dropAfter = 3 * 1024 + 100;
    https_->route("/cut", r);
    const StreamResult streamed = readStream(https_->url("/cut"));
    QVERIFY2(streamed.opened, qPrintable(streamed.openError));
    // The three whole chunks that came, then the failure; no short chunk.
    QCOMPARE(streamed.chunkSizes, (QList<int>{1024, 1024, 1024}));
    QCOMPARE(streamed.body, generatedBody(3 * 1024));
    QVERIFY2(streamed.error.startsWith(https_->url("/cut") + QLatin1String(": ")), qPrintable(streamed.error));
}

// The rows catch the client in different kinds of waiting. chunksBeforeAbort tells the test how
// many chunks have to be through before the flag is set; zero asks only that the request has
// reached the server.
void TestHttpClient::abortFromAnotherThread_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("chunksBeforeAbort");

    for (Mode mode : {Mode::Http, Mode::Https}) {
        const QByteArray m = modeName(mode).toLatin1();
        ScriptedReply r;
        r.generatedSize = 1000 * 1000;
        // 10250 bytes are ten full chunks and 10 bytes over, so the client hands out ten and then
        // waits inside the eleventh read.
        r.stallAfter = 10 * 1024 + 10;
        QTest::addRow("%s stalled mid-body", m.constData()) << mode << r << 10;

        r = ScriptedReply();
        r.generatedSize = 1000 * 1000;
        // Ten minutes, far beyond the 30 seconds the test waits, so this row is still waiting for
        // the head when the abort comes.
        r.delayMs = 600 * 1000;
        QTest::addRow("%s no answer yet", m.constData()) << mode << r << 0;

        r = ScriptedReply();
        r.generatedSize = 1000 * 1000;
        // One byte every 50 ms needs about 51 seconds for the first chunk of 1024. Data keeps
        // arriving, so the abort has to work without a full stall and before a chunk is complete.
        r.dripBytes = 1;
        r.dripIntervalMs = 50;
        QTest::addRow("%s slow drip", m.constData()) << mode << r << 0;

        r = ScriptedReply();
        r.generatedSize = 1000 * 1000;
        r.encoding = ScriptedReply::Encoding::Gzip;
        r.stallAfter = 2000;
        QTest::addRow("%s gzip stalled", m.constData()) << mode << r << 0;
    }
}

void TestHttpClient::abortFromAnotherThread()
{
    QFETCH(Mode, mode);
    QFETCH(ScriptedReply, reply);
    QFETCH(int, chunksBeforeAbort);
    // A server of its own: destroying it ends the stall should the abort fail,
    // so a failing test cannot hang.
    auto s = std::make_unique<TestServer>(mode);
    s->route("/big.jpg", reply);
    // Taken as a string up front, because the worker and the final check use it without going
    // through the server.
    const QString url = s->url("/big.jpg");

    std::atomic_bool abort{false};
    std::atomic_int chunks{0};
    std::atomic_bool ended{false};
    // A plain string shared by two threads. The worker writes it only before setting ended, and
    // this thread reads it only after seeing ended, which is what makes the access ordered.
    QString error;
    std::thread worker([&] {
        HttpStream stream(url, HEADERS, &abort);
        if (stream.open(&error)) {
            QByteArray chunk;
            while (stream.read(1024, &chunk, &error))
                ++chunks;
        }
        // Has to stay the last statement of the worker, after the final write to error.
        ended = true;
    });
    // Every failing check returns early, and destroying a thread that was not joined terminates
    // the program. This guard is declared last and so destroyed first, while the flags, the
    // counter and the error string the worker uses still exist.
    struct Join
    {
        std::unique_ptr<TestServer> &server;
        std::thread &thread;
        ~Join()
        {
            // Must come before the join: losing its server ends a worker that ignored the abort,
            // whereas joining first could wait forever.
            server.reset();
            thread.join();
        }
    } join{s, worker};

    // Waiting by now: the server holds the request, and the client has had
    // whatever comes before the stall.
    QTRY_VERIFY_WITH_TIMEOUT(s->inFlight() == 1 && chunks >= chunksBeforeAbort, 30000);
    // Shows that the worker is still busy, so its end below can be put down to the flag.
    QVERIFY(!ended);
    QElapsedTimer clock;
    clock.start();
    abort = true;
    // None of these answers ends on its own: ending at all is the abort's doing.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    // The client looks at the flag every 100 ms; the bound leaves a loaded machine
    // (and ThreadSanitizer) fifteen times that.
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 1500, qPrintable(QStringLiteral("%1 ms").arg(took)));
    // The exact text is required whether the abort struck in open(), as with no answer yet, or in
    // a later read().
    QCOMPARE(error, url + QLatin1String(": aborted"));
}

void TestHttpClient::largeStreamInConstantMemory()
{
    // 100 million bytes, which is 97656 full chunks and a last one of 256.
    const qint64 size = 100LL * 1000 * 1000;
    ScriptedReply r;
    r.generatedSize = size;
    http_->route("/huge.png", r);

    HttpStream stream(http_->url("/huge.png"), HEADERS);
    QString error;
    QVERIFY2(stream.open(&error), qPrintable(error));
    QByteArray value;
    QVERIFY(stream.head().header("Content-Length", &value));
    QCOMPARE(value.toLongLong(), size);

    // Measured after open(), so what the connection has taken up by then belongs to the baseline.
    const qint64 before = procStatusKiB("VmRSS");
    QVERIFY(before > 0);
    qint64 peak = before;
    qint64 received = 0;
    bool same = true;
    int n = 0;
    QByteArray chunk;
    while (stream.read(1024, &chunk, &error)) {
        // Spot checks keep the test quick; every chunk's size is checked.
        if (chunk.size() != 1024 && received + chunk.size() != size)
            same = false;
        // Tests the first and last byte of every 97th chunk, starting with the very first. The
        // expected values follow from the position in the whole body, so a lost or repeated piece
        // shifts them.
        if (n % 97 == 0 && (chunk.front() != generatedByte(received) || chunk.back() != generatedByte(received + chunk.size() - 1)))
            same = false;
        received += chunk.size();
        // Memory is sampled once every 4096 chunks, that is every 4 MiB, which gives 23 samples
        // over the body. The counter goes up on every chunk because the increment is part of the
        // condition.
        if (++n % 4096 == 0)
            peak = std::max(peak, procStatusKiB("VmRSS"));
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(received, size);
    QVERIFY(same);
    // Loose bound: a tenth of the body would mean the body is being kept.
    QVERIFY2(peak - before < 10 * 1000, qPrintable(QStringLiteral("grew by %1 kB").arg(peak - before)));
}

void TestHttpClient::noCookies()
{
    ScriptedReply set = ScriptedReply::redirect("/check");
    // Path=/ makes the cookie apply to /check as well, so a client that kept cookies would send it
    // there.
    set.headers.append(hdr("Set-Cookie", "session=abc; Path=/"));
    http_->route("/set", set);
    http_->route("/check", ScriptedReply::ok("ok"));
    HttpReply reply;
    QString error;
    QVERIFY(HttpClient::get(http_->url("/set"), HEADERS, &reply, &error));
    QVERIFY(HttpClient::get(http_->url("/check"), HEADERS, &reply, &error));
    const QList<RecordedRequest> requests = http_->requests();
    // The first call makes two requests through its redirect and the second call makes one. This
    // covers cookies kept within a call as well as between calls.
    QCOMPARE(requests.size(), 3);
    for (const RecordedRequest &r : requests)
        QVERIFY(r.header("Cookie").isEmpty());
}

void TestHttpClient::ownConnectionPerCall()
{
    http_->route("/one", ScriptedReply::ok("1"));
    HttpReply reply;
    QString error;
    QVERIFY(HttpClient::get(http_->url("/one"), HEADERS, &reply, &error));
    QVERIFY(HttpClient::get(http_->url("/one"), HEADERS, &reply, &error));
    QVERIFY(readStream(http_->url("/one")).opened);
    const QList<RecordedRequest> requests = http_->requests();
    QCOMPARE(requests.size(), 3);
    // A new connection comes from a new client port, so the same port twice would mean the
    // connection had been reused. Both two get() calls and a get() followed by a stream are
    // compared.
    QVERIFY(requests[0].peerPort != requests[1].peerPort);
    QVERIFY(requests[1].peerPort != requests[2].peerPort);
}

void TestHttpClient::manyThreadsAtOnce()
{
    const int count = 64;
    https_->setFallback([](const RecordedRequest &r) {
        ScriptedReply reply = ScriptedReply::ok("body of " + r.target);
        reply.delayMs = 200; // all of them in flight together
        return reply;
    });
    std::vector<std::thread> threads;
    // One int per thread, sized in advance so that nothing is moved while threads write. A vector
    // of bool would not do: it packs neighbours into shared bytes, and parallel writes to them
    // would race.
    std::vector<int> good(count, 0);
    for (int i = 0; i < count; ++i) {
        // The index is captured by value because the loop goes on changing it. The results are
        // captured by reference and outlive the threads, which are all joined below.
        threads.emplace_back([this, i, &good] {
            const QByteArray target = "/t/" + QByteArray::number(i);
            HttpReply reply;
            QString error;
            const bool ok = HttpClient::get(https_->url(target), HEADERS, &reply, &error);
            // The thread only notes its result. A QVERIFY here would return from the lambda alone,
            // so the checks wait until the joins are done. Each body names its own target, which
            // exposes answers mixed up between threads.
            good[size_t(i)] = ok && reply.body == "body of " + target ? 1 : 0;
        });
    }
    // No check may come before these joins, since an early return would destroy running threads
    // and terminate the program.
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < count; ++i)
        QVERIFY2(good[size_t(i)] == 1, qPrintable(QString::number(i)));
    // Exactly one request per thread: none lost and none repeated.
    QCOMPARE(https_->requests().size(), count);
}

// Supplies main(), which runs the slots above. The moc output is included after it because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
