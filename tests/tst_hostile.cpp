// Servers that misbehave on purpose, and a proxy in the way: the client never
// takes a proxy's answer for the site's, never holds more than a bounded amount
// of a body, and never waits for ever; searches and downloads go on around them.

#include "fixtures/search/sitepages.h"

#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/headers.h"
#include "rows/lineitem.h"
#include "rows/workthread.h"
#include "support/testproxy.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QtTest>

#include <zlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>


using namespace sitepages;

// Lets a ScriptedReply be stored in a QVariant, which the data columns and QFETCH below depend on.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

QPair<QByteArray, QByteArray> hdr(const char *name, const char *value)
{
    return {QByteArray(name), QByteArray(value)};
}

// Raw deflate (no zlib wrapper) of `data`, at the best compression.
QByteArray rawDeflateOf(const QByteArray &data)
{
    return deflated(data, -15, 9, 9);
}

// A raw deflate block of `size` zero bytes that needs nothing before it (the
// dictionary is reset behind it), so copies of it can follow each other.
QByteArray zeroBlock(int size)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray zeros(size, '\0');
    // deflateBound() is meant for a stream that is finished in one call. This one is flushed
    // instead, so 64 spare bytes leave room for the marker the flush appends.
    QByteArray out(int(deflateBound(&z, uLong(size))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(zeros.data());
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // A full flush ends on a byte boundary and forgets the earlier data, which is what lets copies
    // be joined end to end. It returns Z_OK, not Z_STREAM_END, as no final block is written;
    // zeroBomb() appends that itself. Input left over would mean the block is shorter than its
    // caller assumes.
    if (deflate(&z, Z_FULL_FLUSH) != Z_OK || z.avail_in != 0)
        qFatal("deflate failed");
    out.resize(out.size() - int(z.avail_out));
    deflateEnd(&z);
    return out;
}

// Lowest byte first, as the gzip trailer wants it: 0x01020304 is appended as 04 03 02 01, whatever
// the byte order of the machine.
void appendLittleEndian(QByteArray *out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out->append(char((value >> (8 * i)) & 0xff));
}

// `size` zero bytes, gzipped `layers` times ("gzip, gzip" for two). Made of
// copies of one deflated mebibyte, as deflating a gibibyte takes seconds.
QByteArray zeroBomb(qint64 size, int layers)
{
    const int mib = 1024 * 1024;
    const QByteArray block = zeroBlock(mib);
    // The checksum of one mebibyte is worked out once. crc32_combine() then extends the running
    // value from that checksum and the length alone, so the loop never has to read the zeros it
    // stands for.
    const uLong blockCrc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(QByteArray(mib, '\0').constData()), mib);
    // The explicit length of 10 matters: without it the array would end at the first zero byte of
    // the gzip header.
    QByteArray data("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    uLong crc = crc32(0, nullptr, 0);
    for (qint64 i = 0; i < size / mib; ++i) {
        data += block;
        crc = crc32_combine(crc, blockCrc, mib);
    }
    // Whatever is not a whole mebibyte gets a block of its own. For 32 MiB + 1 the loop adds 32
    // copies and this adds a block for the single byte left, with its checksum carried on
    // directly.
    if (const int rest = int(size % mib)) {
        data += zeroBlock(rest);
        const QByteArray tail(rest, '\0');
        crc = crc32(crc, reinterpret_cast<const Bytef *>(tail.constData()), uInt(rest));
    }
    data += QByteArray("\x03\x00", 2); // an empty final block
    // The gzip trailer is the checksum followed by the unpacked length modulo 2^32. Both must
    // match what the blocks inflate to, or a decoder rejects the body at its very end.
    appendLittleEndian(&data, quint32(crc));
    appendLittleEndian(&data, quint32(size & 0xffffffff));
    // The first layer is the one assembled above, so two layers run this loop once. It compresses
    // the complete gzip file again, header and trailer included.
    for (int i = 1; i < layers; ++i)
        data = deflated(data, 31, 9, 9);
    return data;
}

// The bytes go out as given and just the header names a coding, so the two need not agree.
// undecodableBodies() uses this to announce codings that the body does not have.
ScriptedReply bombReply(const QByteArray &packed, const char *encoding)
{
    ScriptedReply r = ScriptedReply::ok(packed);
    r.headers = {hdr("Content-Encoding", encoding)};
    return r;
}

// Peak memory growth from now on: the kernel's high-water mark is reset here.
class PeakGrowth
{
public:
    PeakGrowth()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        reset_ = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        // QFile buffers the write, so closing is what passes it to the kernel. It has to happen
        // before the base figure is taken, or the peak would be reset after it.
        clear.close();
        base_ = procStatusKiB("VmRSS");
    }
    // -1 when it cannot be told.
    qint64 kib() const
    {
        // A negative result means that nothing was measured, and callers skip their limit then.
        // They must test for it first, since -1 would pass any "less than" check.
        if (!MEMORY_IS_MEASURABLE || !reset_ || base_ < 0)
            return -1;
        // The peak covers the whole process, so anything the test itself allocates before calling
        // this counts too. Call it straight after the work being measured.
        return procStatusKiB("VmHWM") - base_;
    }

private:
    bool reset_ = false;
    qint64 base_ = -1;
};

// Shorter stall and head limits for the duration of a test.
struct ShortLimits
{
    // A test keeps one limit well away from the other, so that the error shows which one struck:
    // stalls() takes 1 and 60, interimAnswers() 5 and 2. The object must live until the last
    // request has ended.
    ShortLimits(int stallSeconds, int headSeconds) { HttpClient::setTestLimits(stallSeconds, headSeconds); }
    ~ShortLimits() { HttpClient::setTestLimits(0, 0); }
};

// One result type for both ways of fetching, so a test can run either and compare. `ok` is about
// the transfer and not the status: a 404 that arrives whole is ok, while a 200 whose body cannot
// be decoded is not.
struct Fetched
{
    bool ok = false;
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QString error;
};

Fetched getWhole(const QString &url)
{
    HttpReply reply;
    Fetched f;
    f.ok = HttpClient::get(url, HEADERS, &reply, &f.error);
    f.status = reply.status;
    f.headers = reply.headers;
    f.body = reply.body;
    return f;
}

Fetched getStreamed(const QString &url)
{
    Fetched f;
    HttpStream stream(url, HEADERS);
    // A stream that does not open leaves status at 0 and the body empty. undecodableBodies() tells
    // a refused head from a refused body by this.
    if (!stream.open(&f.error))
        return f;
    f.status = stream.head().status;
    f.headers = stream.head().headers;
    QByteArray chunk;
    // read() returns false both at the end of the body and on failure, so the error text is what
    // tells them apart. After a failure the body still holds what came before it.
    while (stream.read(1024, &chunk, &f.error))
        f.body += chunk;
    f.ok = f.error.isEmpty();
    return f;
}

// Runs `fetch` in a thread of its own and waits for it; should it hang, the
// server goes first (ending its connections), so a failing test cannot.
Fetched fetchGuarded(std::unique_ptr<TestServer> &server, const std::function<Fetched()> &fetch,
                     int timeoutMs = 30000)
{
    // `server` is empty when this returns, whether or not the fetch was in time, so callers take
    // the address from it beforehand. The result is read only after join(), and so needs no lock
    // of its own.
    Fetched result;
    std::atomic_bool ended{false};
    std::thread worker([&] {
        result = fetch();
        ended = true;
    });
    QElapsedTimer clock;
    clock.start();
    // qWait() keeps this thread's events running between looks at the flag, which a plain sleep
    // would not.
    while (!ended && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    // Noted before the server goes, because losing its connection ends a hanging fetch as well.
    // Read afterwards, the flag could be true for a fetch that never ended by itself.
    const bool inTime = ended;
    server.reset();
    worker.join();
    // The text replaces the error the dropped connection caused, so the failed check prints the
    // real reason.
    if (!inTime)
        result.error = QStringLiteral("<did not end within %1 ms>").arg(timeoutMs);
    return result;
}

// Turns the headers into one "name: value" line each, so that a comparison covers order and
// repeats as well as values, and a failed one can be read.
QByteArray headersText(const HttpHeaders &headers)
{
    QByteArray out;
    for (const auto &h : headers)
        out += h.first + ": " + h.second + '\n';
    return out;
}

} // namespace

// initTestCase() builds the two large bombs once, as they are too slow to make for each test.
// init() and cleanup() then run around each data row, so a row starts with an empty folder, no
// pinned hosts, the usual limits and no console lines. A test that sets any of these may leave the
// undoing to cleanup().
class TestHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void proxiedAnswersAreTheSite_data();
    void proxiedAnswersAreTheSite();
    void downloadThroughProxy();
    void searchThroughProxy();

    void interimAnswers_data();
    void interimAnswers();
    void stalls_data();
    void stalls();
    void slowReaderIsNotAStall();

    void wholeBodyBombs_data();
    void wholeBodyBombs();
    void streamedBombsInFlatMemory_data();
    void streamedBombsInFlatMemory();
    void undecodableBodies_data();
    void undecodableBodies();
    void bombDownloadWrittenWhole();

    void searchAroundHostileThumbnails();
    void hostilePage_data();
    void hostilePage();
    void stalledDownload();

private:

    std::unique_ptr<ScopedWorkDir> dir_;
    QByteArray bomb256_;   // 256 MiB of zeros, gzip
    QByteArray bombTwice_; // 1 GiB of zeros, gzip, gzip
};

void TestHostile::initTestCase()
{
    // Comes before any request, since the tests go on to use the client from several threads.
    HttpClient::globalInit();
    Console::setCapturing(true);
    bomb256_ = zeroBomb(256LL * 1024 * 1024, 1);
    bombTwice_ = zeroBomb(1024LL * 1024 * 1024, 2);
    // Checks that these really are bombs: 256 MiB must pack into less than 512 KiB, over 512 to 1,
    // and 1 GiB into less than 64 KiB, over 16384 to 1. Larger bodies would prove less in the
    // memory tests.
    QVERIFY(bomb256_.size() < 512 * 1024);
    QVERIFY(bombTwice_.size() < 64 * 1024);
}

void TestHostile::init()
{
    dir_ = std::make_unique<ScopedWorkDir>();
    QVERIFY(dir_->isValid());
    Console::takeCaptured();
}

// QtTest calls this even when a failed check has made the test return early, so pins and limits
// cannot reach the next test.
void TestHostile::cleanup()
{
    TestServer::unpinAll();
    HttpClient::setTestLimits(0, 0);
    dir_.reset();
    Console::takeCaptured();
}

void TestHostile::proxiedAnswersAreTheSite_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::newRow("200") << ScriptedReply::ok("the image", "image/jpeg");
    QTest::newRow("404 with a page") << ScriptedReply::withStatus(404, "<h1>not here</h1>");
    ScriptedReply noLength = ScriptedReply::ok("until the end");
    // Without a length, the client learns where the body ends from the connection alone, which has
    // to work through a tunnel too.
    noLength.contentLength = false;
    QTest::newRow("no length") << noLength;
    ScriptedReply packed = ScriptedReply::ok(QByteArray("Plenvora ").repeated(300));
    packed.encoding = ScriptedReply::Encoding::Gzip;
    QTest::newRow("gzip") << packed;
    ScriptedReply hinted = ScriptedReply::ok("after hints");
    hinted.interim = "HTTP/1.1 103 Early Hints\r\nLink: </x.css>; rel=preload\r\n\r\n";
    // The interim text is a complete head with its blank line and is sent twice, so skipping a
    // single one is not enough.
    hinted.interimCount = 2;
    QTest::newRow("103 first") << hinted;
}

// Through a tunnelling proxy the status, headers and body are exactly those
// the site sends: the proxy's "200 Connection established" is not the answer.
void TestHostile::proxiedAnswersAreTheSite()
{
    QFETCH(ScriptedReply, reply);
    TestServer server(TestServer::Mode::Https);
    server.pinHosts({QStringLiteral("w.wallhaven.cc")});
    server.route("/full/aa/wallhaven-p1.jpg", reply);
    const QString url = QStringLiteral("https://w.wallhaven.cc/full/aa/wallhaven-p1.jpg");

    // The direct answers are the yardstick and are fetched before the proxy is in the environment.
    // The two after it differ from them in the route alone.
    const Fetched directWhole = getWhole(url);
    const Fetched directStream = getStreamed(url);
    QVERIFY2(directWhole.ok, qPrintable(directWhole.error));
    QVERIFY2(directStream.ok, qPrintable(directStream.error));

    TestProxy proxy;
    Fetched proxiedWhole;
    Fetched proxiedStream;
    {
        ScopedProxyEnvironment env(proxy.url());
        proxiedWhole = getWhole(url);
        proxiedStream = getStreamed(url);
    }
    // One tunnel for each proxied request shows that neither went round the proxy. The count of 4
    // at the end, two direct and two proxied, shows that each one reached the site.
    QCOMPARE(proxy.tunnels(), 2);
    for (const Fetched *f : {&proxiedWhole, &proxiedStream}) {
        QVERIFY2(f->ok, qPrintable(f->error));
        QCOMPARE(f->status, directWhole.status);
        QCOMPARE(headersText(f->headers), headersText(directWhole.headers));
    }
    QCOMPARE(proxiedWhole.body, directWhole.body);
    QCOMPARE(proxiedStream.body, directStream.body);
    QCOMPARE(server.requestCount("/full/aa/wallhaven-p1.jpg"), 4);
}

// The .png retry through the proxy prints the same lines and saves the same file.
void TestHostile::downloadThroughProxy()
{
    TestServer server(TestServer::Mode::Https);
    server.pinHosts({QStringLiteral("w.wallhaven.cc")});
    // An answer without a length is what sends the worker on to the .png address, as the two
    // printed lines below show.
    ScriptedReply noLength = ScriptedReply::ok("jpeg bytes");
    noLength.contentLength = false;
    server.route("/full/aa/wallhaven-x1.jpg", noLength);
    const QByteArray png = noiseBytes(5000);
    server.route("/full/aa/wallhaven-x1.png", ScriptedReply::ok(png, "image/png"));
    const QString url = QStringLiteral("https://w.wallhaven.cc/full/aa/wallhaven-x1.jpg");

    auto download = [&](QStringList *lines, QByteArray *file) {
        // The second run would otherwise find the file of the first and pass without saving
        // anything.
        QFile::remove(QStringLiteral("wallhaven/wallhaven-x1.png"));
        QPointer<WorkThread> worker = new WorkThread(url);
        worker->start();
        // The macro returns from the lambda only, not from the test, which is why the caller looks
        // at currentTestFailed() afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
        *lines = Console::takeCaptured();
        QFile f(QStringLiteral("wallhaven/wallhaven-x1.png"));
        *file = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    QStringList directLines;
    QByteArray directFile;
    download(&directLines, &directFile);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(directLines, (QStringList{url, QStringLiteral("https://w.wallhaven.cc/full/aa/wallhaven-x1.png")}));
    QCOMPARE(directFile, png);

    TestProxy proxy;
    QStringList proxiedLines;
    QByteArray proxiedFile;
    {
        ScopedProxyEnvironment env(proxy.url());
        download(&proxiedLines, &proxiedFile);
    }
    // One tunnel for the .jpg attempt and one for the .png.
    QCOMPARE(proxy.tunnels(), 2);
    QCOMPARE(proxiedLines, directLines);
    QCOMPARE(proxiedFile, png);
    QVERIFY(!QFile::exists(QStringLiteral("wallhaven/wallhaven-x1.jpg")));
}

void TestHostile::searchThroughProxy()
{
    TestServer server(TestServer::Mode::Https);
    server.pinHosts({QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc")});
    const QStringList pageIds = ids(4);
    const QList<QByteArray> thumbs = routeThumbs(server, pageIds);
    server.route("/search?q=proxy", htmlReply(resultPage(pageIds)));
    const QString address = QStringLiteral("https://wallhaven.cc/search?q=proxy");

    auto w = shownWindow();
    QStringList direct = searchFor(*w, address);
    TestProxy proxy;
    QStringList proxied;
    {
        ScopedProxyEnvironment env(proxy.url());
        proxied = searchFor(*w, address);
    }
    // One tunnel for the page and one for each of the four thumbnails.
    QCOMPARE(proxy.tunnels(), 1 + 4);
    // The fetch threads finish in any order.
    direct.sort();
    proxied.sort();
    QCOMPARE(proxied, direct);
    // Still four after two searches: the second replaces the rows of the first and does not add to
    // them.
    QCOMPARE(w->itemlist->size(), 4);
    for (int r = 0; r < 4; ++r)
        QCOMPARE(w->LineItemData_list[size_t(r)].imageurl_content, thumbs.at(r));
}

void TestHostile::interimAnswers_data()
{
    // `count` is how many interim answers come before the real one; -1 sends them without end, so
    // the real one never comes.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("answered");
    for (bool stream : {false, true}) {
        const char *how = stream ? "stream" : "whole";
        QTest::addRow("%s, three 103 then 200", how) << 3 << stream << true;
        QTest::addRow("%s, 103 for ever", how) << -1 << stream << false;
    }
}

// Interim answers are not the answer, and endless ones end at the head limit
// although bytes keep coming.
void TestHostile::interimAnswers()
{
    QFETCH(int, count);
    QFETCH(bool, stream);
    QFETCH(bool, answered);
    // The stall limit is the longer here: the head limit alone ends it.
    ShortLimits limits(5, 2);
    auto server = std::make_unique<TestServer>();
    ScriptedReply r = ScriptedReply::ok("final body");
    r.headers = {hdr("X-Final", "yes")};
    r.interim = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\nX-Interim: 1\r\n\r\n";
    r.interimCount = count;
    // At this pace three interim answers take about 300 ms, well inside the head limit of 2 s.
    r.interimIntervalMs = 100; // more than a byte a second: no stall
    server->route("/hints", r);
    const QString url = server->url("/hints");
    const Fetched f = fetchGuarded(server, [&] { return stream ? getStreamed(url) : getWhole(url); });
    if (answered) {
        QVERIFY2(f.ok, qPrintable(f.error));
        QCOMPARE(f.status, 200);
        QCOMPARE(f.body, QByteArray("final body"));
        const QByteArray headers = headersText(f.headers);
        // Headers of an interim answer must not be mixed into those of the final one.
        QVERIFY2(headers.contains("X-Final: yes") && !headers.contains("X-Interim"), headers.constData());
    } else {
        QVERIFY(!f.ok);
        QVERIFY2(f.error == url + QStringLiteral(": no complete answer within 2 s"), qPrintable(f.error));
    }
}

void TestHostile::stalls_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("fails");
    for (bool stream : {false, true}) {
        const char *how = stream ? "stream" : "whole";
        ScriptedReply silent = ScriptedReply::ok("never");
        // Ten minutes is far beyond the 30 s that fetchGuarded() waits, so just the client's own
        // limit can end this row in time.
        silent.delayMs = 600 * 1000;
        QTest::addRow("%s, no answer at all", how) << silent << stream << true;

        ScriptedReply stalled = ScriptedReply::ok(noiseBytes(100000));
        stalled.stallAfter = 10;
        QTest::addRow("%s, 10 bytes then nothing", how) << stalled << stream << true;

        // Noise hardly shrinks, so the packed body stays near 100000 bytes and the stall at 3000
        // falls inside it. Text would pack so small that the body might be over before then.
        ScriptedReply gzipStalled = ScriptedReply::ok(noiseBytes(100000));
        gzipStalled.encoding = ScriptedReply::Encoding::Gzip;
        gzipStalled.stallAfter = 3000;
        QTest::addRow("%s, gzip then nothing", how) << gzipStalled << stream << true;

        // Slow but moving: a byte every 150 ms against a limit of 1 s of silence.
        ScriptedReply drip = ScriptedReply::ok("slow but moving");
        // The 15 bytes take about 2.2 s in all, over twice the limit. The row passes only if the
        // limit measures silence and not the total time.
        drip.dripBytes = 1;
        drip.dripIntervalMs = 150;
        QTest::addRow("%s, slow drip", how) << drip << stream << false;
    }
}

// A transfer that receives nothing for the stall limit fails, naming its address.
void TestHostile::stalls()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(bool, stream);
    QFETCH(bool, fails);
    // The head limit of 60 s is out of reach here, so an error can come from the stall limit
    // alone.
    ShortLimits limits(1, 60);
    auto server = std::make_unique<TestServer>();
    server->route("/stall", reply);
    const QString url = server->url("/stall");
    const Fetched f = fetchGuarded(server, [&] { return stream ? getStreamed(url) : getWhole(url); });
    if (fails) {
        QVERIFY(!f.ok);
        QVERIFY2(f.error == url + QStringLiteral(": no data for 1 s"), qPrintable(f.error));
    } else {
        QVERIFY2(f.ok, qPrintable(f.error));
        QCOMPARE(f.body, QByteArray("slow but moving"));
    }
}

// A reader slower than the network (a slow disk) pauses the transfer itself;
// that is no stall, however long it lasts.
void TestHostile::slowReaderIsNotAStall()
{
    ShortLimits limits(1, 60);
    TestServer server;
    const qint64 size = 16LL * 1024 * 1024;
    ScriptedReply big;
    big.generatedSize = size;
    server.route("/big.jpg", big);

    HttpStream stream(server.url("/big.jpg"), HEADERS);
    QString error;
    QVERIFY2(stream.open(&error), qPrintable(error));
    QByteArray chunk;
    qint64 received = 0;
    bool same = true;
    // Reads up to 100 chunks, pauses, and does so once more, so the transfer must survive being
    // resumed as well as paused. Each pause of 2.5 s is longer than the 1 s stall limit.
    for (int pause = 0; pause < 2; ++pause) {
        for (int i = 0; i < 100 && stream.read(1024, &chunk, &error); ++i) {
            // Builds the expected body from its start and cuts off the part already seen. That
            // grows dearer with each chunk, so it is kept to the first 200; the loop further down
            // compares just the first and last byte of each.
            same = same && chunk == generatedBody(received + chunk.size()).mid(int(received));
            received += chunk.size();
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The client holds the server back while it does not read.
        QTest::qWait(2500);
        // The server is still busy with the request, so the rest of the 16 MiB has not been taken
        // in behind the reader's back.
        QCOMPARE(server.inFlight(), 1);
    }
    while (stream.read(1024, &chunk, &error)) {
        if (chunk.front() != generatedByte(received) || chunk.back() != generatedByte(received + chunk.size() - 1))
            same = false;
        received += chunk.size();
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(received, size);
    QVERIFY(same);
    // What waited in the socket meanwhile was left there, not taken in whole.
    QVERIFY2(stream.heldPeak() <= 160 * 1024, qPrintable(QString::number(stream.heldPeak())));
}

void TestHostile::wholeBodyBombs_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("tooLarge");
    // Exactly 32 MiB, which is still allowed: the limit refuses only what goes beyond it, as the
    // next row does by one byte.
    QTest::newRow("just under the limit") << zeroBomb(32LL * 1024 * 1024, 1) << QByteArray("gzip") << false;
    QTest::newRow("one byte over") << zeroBomb(32LL * 1024 * 1024 + 1, 1) << QByteArray("gzip") << true;
    // An empty `packed` stands for one of the shared bombs; the test picks it by the encoding.
    QTest::newRow("256 MiB, gzip") << QByteArray() << QByteArray("gzip") << true;
    QTest::newRow("1 GiB, gzip, gzip") << QByteArray() << QByteArray("gzip, gzip") << true;
}

// A page or thumbnail is refused once its decoded body passes 32 MiB, without
// ever holding more than that.
void TestHostile::wholeBodyBombs()
{
    QFETCH(QByteArray, packed);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, tooLarge);
    if (packed.isEmpty())
        packed = encoding == "gzip" ? bomb256_ : bombTwice_;
    TestServer server(TestServer::Mode::Https);
    server.route("/bomb", bombReply(packed, encoding.constData()));
    // No host is pinned here, as the server is reached by its own address, so the client is told
    // directly which authority to accept.
    HttpClient::setTestCaFile(TestServer::caFile());
    const QString url = server.url("/bomb");

    // Starts once the server holds the packed body, so that storing it does not count as growth.
    const PeakGrowth growth;
    HttpReply reply;
    QString error;
    const bool ok = HttpClient::get(url, HEADERS, &reply, &error);
    // Taken before the checks, because the comparison below makes 32 MiB of zeros of its own.
    const qint64 grew = growth.kib();
    if (tooLarge) {
        QVERIFY(!ok);
        QCOMPARE(error, url + QStringLiteral(": the answer is too large (more than 32 MiB)"));
    } else {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(reply.body.size(), 32 * 1024 * 1024);
        QVERIFY(reply.body == QByteArray(32 * 1024 * 1024, '\0'));
    }
    // A refused body may cost up to 40 MiB, the 32 MiB limit and some room. An accepted one is
    // handed over whole and gets 32 MiB more, 72 in all.
    if (grew >= 0)
        QVERIFY2(grew < 40 * 1024 + (tooLarge ? 0 : 32 * 1024), qPrintable(QString::number(grew)));
}

void TestHostile::streamedBombsInFlatMemory_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<qint64>("readUpTo");
    // The first row reads its body to the end. The second stops after 64 MiB of 1 GiB, so it also
    // covers a stream that is destroyed halfway.
    QTest::newRow("256 MiB, gzip, all of it") << QByteArray("gzip") << 256LL * 1024 * 1024;
    QTest::newRow("1 GiB, gzip, gzip, the first 64 MiB") << QByteArray("gzip, gzip") << 64LL * 1024 * 1024;
}

// However far a body inflates, a stream holds a small buffer of it.
void TestHostile::streamedBombsInFlatMemory()
{
    QFETCH(QByteArray, encoding);
    QFETCH(qint64, readUpTo);
    TestServer server(TestServer::Mode::Https);
    server.route("/bomb.jpg", bombReply(encoding == "gzip" ? bomb256_ : bombTwice_, encoding.constData()));
    HttpClient::setTestCaFile(TestServer::caFile());

    const PeakGrowth growth;
    qint64 received = 0;
    bool zeros = true;
    QString error;
    {
        HttpStream stream(server.url("/bomb.jpg"), HEADERS);
        QVERIFY2(stream.open(&error), qPrintable(error));
        QVERIFY(stream.decodes());
        const QByteArray zero(1024, '\0');
        QByteArray chunk;
        // The total is compared with `readUpTo` exactly, which holds as long as the chunks come
        // full: 64 MiB is 65536 reads of 1024 bytes.
        while (received < readUpTo && stream.read(1024, &chunk, &error)) {
            zeros = zeros && chunk == zero.left(chunk.size());
            received += chunk.size();
        }
    }
    const qint64 grew = growth.kib();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(received, readUpTo);
    QVERIFY(zeros);
    // The 16 MiB allowed is a quarter of the smaller amount read, so a stream that kept its output
    // would go over it in either row.
    if (grew >= 0)
        QVERIFY2(grew < 16 * 1024, qPrintable(QString::number(grew)));
}

void TestHostile::undecodableBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("expected"); // empty: refused
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("status"); // 0: libcurl itself refuses the head
    const QByteArray text = QByteArray("Plenvora ").repeated(200);
    // qCompress() puts a four-byte length of its own before the zlib stream, and no HTTP client
    // expects it.
    const QByteArray zlib = qCompress(text).mid(4); // a zlib stream
    // Drops the two header bytes and the four checksum bytes at the end, six together: a stream of
    // 100 bytes leaves the 94 from offset 2 on.
    QByteArray raw = zlib.mid(2, zlib.size() - 6);  // the same without its zlib wrapper
    const QByteArray gz = deflated(text, 31, 9, 9);
    QTest::newRow("deflate, zlib form") << zlib << QByteArray("deflate") << text << QString() << 200;
    QTest::newRow("deflate, raw form") << raw << QByteArray("deflate") << text << QString() << 200;
    // The last input byte is taken while a match still has output to give,
    // across a chunk's end: that output comes with no input left.
    for (int run : {2581, 3072}) {
        const QByteArray runText = "abc" + QByteArray(run, 'x');
        QTest::addRow("deflate, raw form, ends within a match (%d)", run)
            << rawDeflateOf(runText) << QByteArray("deflate") << runText << QString() << 200;
    }
    QTest::newRow("x-gzip") << gz << QByteArray("x-gzip") << text << QString() << 200;
    // Coding names are matched whatever their case, and "identity" changes nothing.
    QTest::newRow("identity, gzip") << gz << QByteArray("identity, GZIP") << text << QString() << 200;
    QTest::newRow("brotli") << QByteArray("\x0b\x02\x80") << QByteArray("br") << QByteArray()
                            << QStringLiteral("content encoding \"br\" is not supported") << 200;
    QTest::newRow("not gzip at all") << text << QByteArray("gzip") << QByteArray()
                                     << QStringLiteral("the body is not valid gzip data") << 200;
    QTest::newRow("gzip cut short") << gz.left(gz.size() / 2) << QByteArray("gzip") << QByteArray()
                                    << QStringLiteral("the compressed body ends early") << 200;
    // The body is gzipped just once, but the number of codings is refused before any of it is
    // decoded. The stream does not open, so the status stays 0.
    QTest::newRow("six codings") << gz << QByteArray("gzip, gzip, gzip, gzip, gzip, gzip") << QByteArray()
                                 << QStringLiteral("more than 5 content encodings") << 0;
}

// What libcurl decoded, a stream decodes the same; what it cannot is a clear failure.
void TestHostile::undecodableBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, expected);
    QFETCH(QString, why);
    QFETCH(int, status);
    TestServer server;
    server.route("/coded", bombReply(body, encoding.constData()));
    const QString url = server.url("/coded");
    const Fetched f = getStreamed(url);
    if (!expected.isEmpty()) {
        QVERIFY2(f.ok, qPrintable(f.error));
        QCOMPARE(f.body, expected);
    } else {
        QVERIFY(!f.ok);
        // 200: an answer whose body cannot be read.
        QVERIFY2(f.status == status, qPrintable(f.error));
        // Looks for `why` anywhere after the address, as wording around it may come from libcurl.
        QVERIFY2(f.error.startsWith(url + QStringLiteral(": ")) && f.error.contains(why), qPrintable(f.error));
    }
}

// The 256 MiB body is written whole, its percentages pass 100 as the announced
// length is the compressed one, and memory stays flat.
void TestHostile::bombDownloadWrittenWhole()
{
    TestServer server(TestServer::Mode::Https);
    server.pinHosts({QStringLiteral("w.wallhaven.cc")});
    server.route("/full/bb/wallhaven-bomb.jpg", bombReply(bomb256_, "gzip"));
    const qint64 size = 256LL * 1024 * 1024;

    const PeakGrowth growth;
    const WorkerRun run = runCountingSteps(QStringLiteral("https://w.wallhaven.cc/full/bb/wallhaven-bomb.jpg"), 120000);
    QVERIFY(run.ended);
    const qint64 grew = growth.kib();
    // One step for each 1024 bytes written: 268435456 / 1024 is 262144.
    QCOMPARE(run.steps, int(size / 1024));
    // The percentage sets unpacked bytes against the packed length and is cut to a whole number.
    // As the packed body is under 512 KiB, it ends above 51200.
    QCOMPARE(run.last, int(double(size * 100) / double(bomb256_.size())));
    QVERIFY(run.last > 100);
    QFile file(QStringLiteral("wallhaven/wallhaven-bomb.jpg"));
    QCOMPARE(file.size(), size);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Samples the first byte, one past the middle that is off any block boundary, and the last.
    // `c` starts at 1, so a read that stored nothing cannot pass for a zero.
    for (qint64 offset : {qint64(0), size / 2 + 7, size - 1}) {
        QVERIFY(file.seek(offset));
        char c = 1;
        QVERIFY(file.getChar(&c));
        QCOMPARE(c, '\0');
    }
    if (grew >= 0)
        QVERIFY2(grew < 16 * 1024, qPrintable(QString::number(grew)));
}

// A stalled thumbnail and a bomb of one: each is one failure line, and the
// search lists every row once the others are in.
void TestHostile::searchAroundHostileThumbnails()
{
    ShortLimits limits(1, 60);
    TestServer server(TestServer::Mode::Https);
    server.pinHosts({QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc")});
    const QStringList pageIds = ids(4);
    const QList<QByteArray> thumbs = routeThumbs(server, pageIds);
    ScriptedReply stalled = ScriptedReply::ok(noiseBytes(5000), "image/jpeg");
    stalled.stallAfter = 10;
    // Routes the same path again, so this answer takes the place of the good thumbnail that
    // routeThumbs() set up; the next line does so for the third row.
    server.route(smallTarget(pageIds.at(1)).toUtf8(), stalled);
    server.route(smallTarget(pageIds.at(2)).toUtf8(), bombReply(bombTwice_, "gzip, gzip"));
    server.route("/search?q=hostile", htmlReply(resultPage(pageIds)));

    auto w = shownWindow();
    const QStringList lines = searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=hostile"));
    QCOMPARE(w->itemlist->size(), 4);
    QCOMPARE(w->LineItemData_list[0].imageurl_content, thumbs.at(0));
    // A row whose thumbnail failed stays in the list with "0" as its content, so the rows keep the
    // order of the page.
    QCOMPARE(w->LineItemData_list[1].imageurl_content, QByteArray("0"));
    QCOMPARE(w->LineItemData_list[2].imageurl_content, QByteArray("0"));
    QCOMPARE(w->LineItemData_list[3].imageurl_content, thumbs.at(3));
    const QString stalledUrl = smallUrl(pageIds.at(1));
    const QString bombUrl = smallUrl(pageIds.at(2));
    QStringList failures;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("缩略图加载失败：")))
            failures << line;
    }
    // The thumbnails fail in either order. Once sorted, the lines follow their addresses, so the
    // checks below count on the second id sorting before the third.
    failures.sort();
    QCOMPARE(failures.size(), 2);
    QCOMPARE(failures.at(0), QStringLiteral("缩略图加载失败：") + stalledUrl + QStringLiteral(": no data for 1 s"));
    QCOMPARE(failures.at(1), QStringLiteral("缩略图加载失败：") + bombUrl
                                 + QStringLiteral(": the answer is too large (more than 32 MiB)"));
    QVERIFY(lines.contains(QStringLiteral("全部线程执行完毕！")));
    QVERIFY(w->pushButton_3->isEnabled());
}

void TestHostile::hostilePage_data()
{
    QTest::addColumn<bool>("bomb");
    QTest::addColumn<QString>("why");
    QTest::newRow("stalled") << false << QStringLiteral("no data for 1 s");
    QTest::newRow("1 GiB, gzip, gzip") << true << QStringLiteral("the answer is too large (more than 32 MiB)");
}

// A page that stalls or inflates without end is one failure line; the window
// is usable again.
void TestHostile::hostilePage()
{
    QFETCH(bool, bomb);
    QFETCH(QString, why);
    ShortLimits limits(1, 60);
    TestServer server(TestServer::Mode::Https);
    // Just the page's host is pinned, since no thumbnail should be asked for when the page itself
    // fails.
    server.pinHosts({QStringLiteral("wallhaven.cc")});
    ScriptedReply stalled = htmlReply(resultPage(ids(3)));
    stalled.stallAfter = 10;
    server.route("/search?q=hostile", bomb ? bombReply(bombTwice_, "gzip, gzip") : stalled);
    const QString address = QStringLiteral("https://wallhaven.cc/search?q=hostile");

    auto w = shownWindow();
    const QStringList lines = searchFor(*w, address);
    // Exactly one line: a failed page must not go on to print that all threads are done.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0), QStringLiteral("页面加载失败：") + address + QStringLiteral(": ") + why);
    QVERIFY(w->pushButton_3->isEnabled());
    QVERIFY(w->LineItemData_list.empty());
}

// A download that stalls prints its failure line, stops its row's timer and
// leaves no file.
void TestHostile::stalledDownload()
{
    ShortLimits limits(1, 60);
    TestServer server(TestServer::Mode::Https);
    server.pinHosts({QStringLiteral("w.wallhaven.cc")});
    ScriptedReply stalled = ScriptedReply::ok(noiseBytes(100000), "image/jpeg");
    // Part of the body arrives before the silence, so the worker fails in the middle of a download
    // and not at its start.
    stalled.stallAfter = 5000;
    server.route("/full/ab/wallhaven-abc123.jpg", stalled);

    LineItem row(1, QByteArray("0"), QStringLiteral("https://th.wallhaven.cc/small/ab/abc123.jpg"));
    // Makes sure the row derives the address routed above; a different one would fail for another
    // reason than the stall.
    QCOMPARE(row.image_full_url, QStringLiteral("https://w.wallhaven.cc/full/ab/wallhaven-abc123.jpg"));
    Console::takeCaptured();
    row.download();
    // Shows that download() returns with the timer running. Without this check, a timer that never
    // started would satisfy the wait below.
    QVERIFY(row.timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!row.timer->isActive(), 30000);
    const QStringList lines = Console::takeCaptured();
    // The address, printed as the download starts, and then the failure; no .png attempt follows.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), row.image_full_url);
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("下载失败：") + row.image_full_url + QStringLiteral("："))
                 && lines.at(1).endsWith(QStringLiteral(": no data for 1 s")),
             qPrintable(lines.at(1)));
    QVERIFY(row.progressBar->value() < 100);
    // Hidden files are listed too, so a partial file under a dotted name would also be found.
    QCOMPARE(QDir(QStringLiteral("wallhaven")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
