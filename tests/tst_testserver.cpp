// The loopback server with several connection threads: concurrent HTTPS
// clients are all answered, and connections are served side by side.
#include "platform/httpclient.h"
#include "rows/headers.h"
#include "support/testserver.h"

#include <QtTest>

#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the fallback handler saw: how many requests were inside it at once, and
// in how many threads.
struct Overlap
{
    std::mutex mutex;
    int inside = 0;
    int most = 0;
    QSet<QThread *> threads;
};

// `count` GETs of /c/<i>, each from a thread of its own, all started together.
// Returns how many came back with the body the fallback gives.
int fetchAll(const TestServer &server, int count)
{
    std::vector<std::thread> clients;
    std::vector<int> good(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        clients.emplace_back([&server, &good, i] {
            const QByteArray target = "/c/" + QByteArray::number(i);
            HttpReply reply;
            QString error;
            if (!HttpClient::get(server.url(target), HEADERS, &reply, &error))
                qWarning("%s", qPrintable(error));
            good[size_t(i)] = reply.status == 200 && reply.body == "body of " + target ? 1 : 0;
        });
    }
    for (std::thread &t : clients)
        t.join();
    return int(std::count(good.begin(), good.end(), 1));
}

// Joins the threads however the test function is left.
struct Joined
{
    std::vector<std::thread> threads;
    ~Joined()
    {
        for (std::thread &t : threads) {
            if (t.joinable())
                t.join();
        }
    }
};

} // namespace

class TestTestServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void delayedAnswersAllComplete_data();
    void delayedAnswersAllComplete();
    void connectionsServedSideBySide_data();
    void connectionsServedSideBySide();
    void closesWithConnectionsOpen();
};

void TestTestServer::initTestCase()
{
    HttpClient::globalInit();
}

void TestTestServer::init()
{
    HttpClient::setTestCaFile(TestServer::caFile());
}

void TestTestServer::delayedAnswersAllComplete_data()
{
    QTest::addColumn<int>("threads");
    QTest::addRow("1 thread") << 1;
    QTest::addRow("4 threads") << 4;
    QTest::addRow("16 threads") << 16;
}

void TestTestServer::delayedAnswersAllComplete()
{
    QFETCH(int, threads);
    const int count = 48;
    TestServer server(TestServer::Mode::Https, threads);
    Overlap seen;
    server.setFallback([&seen](const RecordedRequest &r) {
        {
            const std::lock_guard<std::mutex> lock(seen.mutex);
            seen.threads.insert(QThread::currentThread());
        }
        ScriptedReply reply = ScriptedReply::ok("body of " + r.target);
        reply.delayMs = 200; // every answer in flight together
        return reply;
    });
    QCOMPARE(fetchAll(server, count), count);
    QCOMPARE(server.requests().size(), count);
    // Every answer has been sent whole: none counts as in flight any more.
    QTRY_COMPARE(server.inFlight(), 0);
    QVERIFY(server.peakInFlight() >= 1 && server.peakInFlight() <= count);
    // Round robin: every connection thread got some of the 48.
    QCOMPARE(seen.threads.size(), threads);
}

void TestTestServer::connectionsServedSideBySide_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("overlap");
    QTest::addRow("1 thread") << 1 << false;
    QTest::addRow("4 threads") << 4 << true;
}

// A handler that holds its thread for 300 ms. With one thread the next
// connection waits, handshake included, until the handler returns; with
// several, others finish their handshakes and reach the handler meanwhile.
void TestTestServer::connectionsServedSideBySide()
{
    QFETCH(int, threads);
    QFETCH(bool, overlap);
    const int count = 8;
    TestServer server(TestServer::Mode::Https, threads);
    Overlap seen;
    server.setFallback([&seen](const RecordedRequest &r) {
        {
            const std::lock_guard<std::mutex> lock(seen.mutex);
            seen.most = qMax(seen.most, ++seen.inside);
        }
        QThread::msleep(300);
        {
            const std::lock_guard<std::mutex> lock(seen.mutex);
            --seen.inside;
        }
        return ScriptedReply::ok("body of " + r.target);
    });
    QCOMPARE(fetchAll(server, count), count);
    if (overlap)
        QVERIFY2(seen.most >= 2, qPrintable(QString::number(seen.most)));
    else
        QCOMPARE(seen.most, 1);
}

// Stalled answers keep their connections open; the server must still close
// every thread and connection when it goes.
void TestTestServer::closesWithConnectionsOpen()
{
    const int count = 12;
    Joined clients;
    std::atomic_int opened{0};
    std::atomic_int ended{0};
    {
        TestServer server(TestServer::Mode::Https, 3);
        ScriptedReply stall = ScriptedReply::ok(QByteArray(4096, 'x'));
        stall.stallAfter = 1024;
        server.route("/stall", stall);
        const QString url = server.url("/stall");
        for (int i = 0; i < count; ++i) {
            clients.threads.emplace_back([url, &opened, &ended] {
                HttpStream stream(url, HEADERS);
                QString error;
                if (stream.open(&error)) {
                    ++opened;
                    QByteArray chunk;
                    while (stream.read(1024, &chunk, &error)) {
                    }
                }
                ++ended;
            });
        }
        QTRY_COMPARE(opened.load(), count);
        QCOMPARE(server.requestCount("/stall"), count);
        // A stalled answer is still in flight, all of them at once.
        QCOMPARE(server.inFlight(), count);
        QCOMPARE(server.peakInFlight(), count);
    }
    // Closing the server broke every stalled body off.
    for (std::thread &t : clients.threads)
        t.join();
    QCOMPARE(ended.load(), count);
}

QTEST_MAIN(TestTestServer)
#include "tst_testserver.moc"
