/*
 * Runs LineItem downloads against a scripted TestServer and checks the saved file, the console
 * lines, the progress bar and the worker's lifetime. Two halves meet in the row's step: the
 * worker's progress raises it, and the row's timer copies it to the bar on a later tick. They
 * finish at different moments, so the tests wait on the event loop for thread_ to become null and
 * for the bar separately. init() makes a fresh folder and server for each test, and makeRow()
 * empties the captured console so that exact comparisons start from nothing.
 */
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/lineitem.h"
#include "rows/workthread.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QtTest>

#include <atomic>
#include <memory>

// Lets a ScriptedReply travel in a QVariant, which addColumn and QFETCH in barStaysAtZero need.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// The row derives the second address from the first: small/ab/abc123.jpg becomes
// full/ab/wallhaven-abc123.jpg on the other host.
const QString thumbUrl = QStringLiteral("https://th.wallhaven.cc/small/ab/abc123.jpg");
const QString fullUrl = QStringLiteral("https://w.wallhaven.cc/full/ab/wallhaven-abc123.jpg");
const QByteArray fullPath = "/full/ab/wallhaven-abc123.jpg";
const QString savedJpg = QStringLiteral("wallhaven/wallhaven-abc123.jpg");

// The marker for an unreadable file keeps a missing file from comparing equal to an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden and system entries are listed too, so a leftover partial file under such a name still
// shows. A folder that does not exist also gives an empty list.
QStringList folderNames()
{
    return QDir(QStringLiteral("wallhaven")).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

struct Tick
{
    int bar;
    bool active;
};

// Spreads the body over time in 1024-byte pieces: 50 KiB at 10 ms takes about half a second, or
// several 100 ms ticks of the row's timer.
ScriptedReply slowReply(const QByteArray &body, int intervalMs)
{
    ScriptedReply r = ScriptedReply::ok(body);
    r.dripBytes = 1024;
    r.dripIntervalMs = intervalMs;
    return r;
}

} // namespace

class TestRowDownload : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScopedWorkDir> dir_;
    std::unique_ptr<TestServer> server_;

    // The row has no parent widget, so the returned pointer is its sole owner.
    std::unique_ptr<LineItem> makeRow(int index = 1, const QString &thumb = thumbUrl)
    {
        auto row = std::make_unique<LineItem>(index, QByteArray("0"), thumb);
        Console::takeCaptured(); // the address rule's own lines
        return row;
    }

    // Every tick of the row's current timer, seen just after listen_step ran.
    static void recordTicks(LineItem *row, QList<Tick> *ticks)
    {
        // Call this after download(), which creates a new timer each time; before the first one
        // the pointer is null. Qt runs slots in connection order, so this lambda reads the bar
        // after the row's own slot has changed it.
        QTimer *timer = row->timer.get();
        connect(timer, &QTimer::timeout, row, [row, timer, ticks] {
            ticks->append({row->progressBar->value(), timer->isActive()});
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        HttpClient::globalInit();
        Console::setCapturing(true);
    }

    void init()
    {
        // A failed check here makes Qt Test skip the test function, so no test runs with a null
        // server_.
        QVERIFY(startDownloadTest(&dir_, &server_));
    }

    void cleanup()
    {
        server_.reset();
        dir_.reset();
    }

    void nothingBeforeTheFirstDownload()
    {
        auto row = makeRow();
        QVERIFY(!row->timer);
        QVERIFY(row->thread_.isNull());
        QCOMPARE(row->step, 0);
        QCOMPARE(row->image_full_url, fullUrl);
    }

    // The bar follows at each tick; the timer stops at the tick after the one that set 100.
    void timerStopsOneTickAfter100()
    {
        // The length fixes the percentages that may be seen: pieces of 1024 bytes out of 2500 give
        // 40, 81 and then 100.
        const QByteArray body = noiseBytes(2500);
        server_->route(fullPath, ScriptedReply::ok(body));
        auto row = makeRow();
        QCOMPARE(row->progressBar->value(), 0);
        row->download();
        QVERIFY(row->timer);
        QCOMPARE(row->timer->interval(), 100);
        QVERIFY(row->timer->isActive());
        QCOMPARE(row->step, 0);
        QList<Tick> ticks;
        recordTicks(row.get(), &ticks);

        QTRY_VERIFY_WITH_TIMEOUT(!row->timer->isActive(), 20000);
        // Longer than two intervals, so a timer that had not really stopped would add ticks and
        // upset the checks on the last two.
        QTest::qWait(250);
        QVERIFY(ticks.size() >= 2);
        const Tick last = ticks.last();
        const Tick before = ticks.at(ticks.size() - 2);
        QCOMPARE(last.bar, 100);
        QVERIFY(!last.active);
        QCOMPARE(before.bar, 100);
        QVERIFY(before.active);
        for (int i = 0; i < ticks.size() - 2; ++i) {
            QVERIFY(ticks.at(i).active);
            // 1024/2500 is 40.96 % and 2048/2500 is 81.92 %, both cut down to whole numbers. A
            // fast download may skip values between ticks, so membership is checked and not the
            // sequence.
            QVERIFY(QList<int>({0, 40, 81}).contains(ticks.at(i).bar));
        }
        QCOMPARE(row->step, 100);
        QCOMPARE(readFile(savedJpg), body);
        QCOMPARE(Console::takeCaptured(), QStringList{fullUrl});
        // The worker may outlive its last percentage a little, hence the wait.
        QTRY_VERIFY(row->thread_.isNull());
    }

    // A second download of a finished row: its new timer stops at once, the file is rewritten.
    void secondDownloadAfter100()
    {
        server_->route(fullPath, ScriptedReply::ok(noiseBytes(3000, 1)));
        auto row = makeRow();
        row->download();
        QTRY_VERIFY_WITH_TIMEOUT(!row->timer->isActive() && row->thread_.isNull(), 20000);
        QCOMPARE(row->progressBar->value(), 100);

        const QByteArray second = noiseBytes(50 * 1024, 2);
        // Slow enough that the worker is still busy at the first tick, about 100 ms in.
        server_->route(fullPath, slowReply(second, 10));
        QTimer *oldTimer = row->timer.get();
        row->download();
        QVERIFY(row->timer.get() != oldTimer);
        // step starts over while the bar keeps its old 100. The tick looks at the bar before it
        // copies step, so the new timer stops at its first tick.
        QCOMPARE(row->step, 0);
        QList<Tick> ticks;
        recordTicks(row.get(), &ticks);
        QTRY_VERIFY_WITH_TIMEOUT(!ticks.isEmpty(), 5000);
        QCOMPARE(ticks.size(), 1);
        QCOMPARE(ticks.at(0).bar, 100);
        QVERIFY(!ticks.at(0).active);
        // Still downloading while the bar already stands at 100.
        QVERIFY(!row->thread_.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(row->thread_.isNull(), 20000);
        QCOMPARE(row->progressBar->value(), 100);
        QCOMPARE(row->step, 100);
        QCOMPARE(readFile(savedJpg), second);
        QCOMPARE(server_->requestCount(fullPath), 2);
    }

    // When the .jpg request gets no answer, the worker asks for the same name with .png. The file
    // and the console line follow the address that worked; the row's own image_full_url does not
    // change.
    void rowKeepsJpgAfterRetry()
    {
        ScriptedReply dropped;
        dropped.dropBeforeAnswer = true;
        server_->route(fullPath, dropped);
        const QByteArray body = noiseBytes(4000);
        server_->route("/full/ab/wallhaven-abc123.png", ScriptedReply::ok(body));
        auto row = makeRow();
        row->download();
        // Both conditions are needed, since the worker can be gone before the tick that moves the
        // bar to 100.
        QTRY_VERIFY_WITH_TIMEOUT(row->thread_.isNull() && row->progressBar->value() == 100, 20000);
        QCOMPARE(row->image_full_url, fullUrl);
        QCOMPARE(readFile(QStringLiteral("wallhaven/wallhaven-abc123.png")), body);
        QVERIFY(!QFile::exists(savedJpg));
        QCOMPARE(Console::takeCaptured(),
                 QStringList{QStringLiteral("https://w.wallhaven.cc/full/ab/wallhaven-abc123.png")});
    }

    // Answers that never bring the bar to 100: it stays at 0 and the timer keeps ticking.
    void barStaysAtZero_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("step");
        QTest::newRow("404 with length") << ScriptedReply::withStatus(404, "missing") << 0;
        QTest::newRow("empty body") << ScriptedReply::ok(QByteArray()) << 0;
        // Progress divides decoded bytes by the compressed Content-Length. 200000 equal bytes
        // compress to a tiny body, so step runs far past 100, and QProgressBar ignores a value
        // outside its range. The -1 stands for "above 100, exact value not checked".
        ScriptedReply gzip = ScriptedReply::ok(QByteArray(200000, 'a'));
        gzip.encoding = ScriptedReply::Encoding::Gzip;
        QTest::newRow("gzip far past its length") << gzip << -1;
    }

    void barStaysAtZero()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, step);
        server_->route(fullPath, reply);
        auto row = makeRow();
        row->download();
        QTRY_VERIFY_WITH_TIMEOUT(row->thread_.isNull(), 20000);
        QList<Tick> ticks;
        // Recording begins after the worker has ended, so the three ticks show the lasting state
        // and not a moment during the download.
        recordTicks(row.get(), &ticks);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
        for (const Tick &tick : qAsConst(ticks)) {
            QCOMPARE(tick.bar, 0);
            QVERIFY(tick.active);
        }
        if (step >= 0)
            QCOMPARE(row->step, step);
        else
            QVERIFY(row->step > 100);
        QVERIFY(QFileInfo(QStringLiteral("wallhaven")).isDir());
    }

    void failureStopsTheTimer()
    {
        ScriptedReply cut = ScriptedReply::ok(noiseBytes(20000));
        // The connection breaks at 9000 of 20000 bytes, so progress cannot pass 45 %. Unlike the
        // 404 in barStaysAtZero, a broken transfer stops the timer and leaves no file.
        cut.dropAfter = 9000;
        server_->route(fullPath, cut);
        auto row = makeRow();
        row->download();
        QTRY_VERIFY_WITH_TIMEOUT(row->thread_.isNull(), 20000);
        QTRY_VERIFY(!row->timer->isActive());
        QVERIFY(row->progressBar->value() < 100);
        QVERIFY(row->step < 100);
        const QStringList lines = Console::takeCaptured();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("下载失败：") + fullUrl),
                 qPrintable(lines.at(1)));
        QVERIFY(folderNames().isEmpty());
    }

    // Started again while running: the old worker finishes its file unseen and frees itself.
    void downloadAgainWhileRunning()
    {
        const QByteArray first = noiseBytes(60 * 1024, 3);
        const QByteArray second = noiseBytes(3000, 4);
        std::atomic_int served{0};
        // Both downloads ask for the same path, so the reply is chosen by order of arrival:
        // served++ yields 0 for the first request and more for later ones. It is atomic because
        // the server answers on its own threads.
        server_->setFallback([&](const RecordedRequest &) {
            return served++ == 0 ? slowReply(first, 20) : ScriptedReply::ok(second);
        });
        auto row = makeRow();
        row->download();
        // Progress proves that the first request has taken the slow reply; without this wait the
        // second could overtake it.
        QTRY_VERIFY_WITH_TIMEOUT(row->step > 0, 10000);
        // download() points thread_ at the new worker, so the old one needs its own guarded
        // pointer to be followed to its end.
        QPointer<WorkThread> old = row->thread_;
        row->download();
        QVERIFY(row->thread_ != old);
        QVERIFY(!old.isNull());

        QTRY_VERIFY_WITH_TIMEOUT(row->thread_.isNull(), 20000);
        QCOMPARE(row->step, 100);
        QVERIFY2(!old.isNull(), "the slow first download should still run");
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 20000);
        // The old worker's later percentages never reached the row.
        QCOMPARE(row->step, 100);
        QCOMPARE(row->progressBar->value(), 100);
        QCOMPARE(folderNames(), QStringList{QStringLiteral("wallhaven-abc123.jpg")});
        // The slow worker ends last, so its content is what stays under the shared file name.
        QCOMPARE(readFile(savedJpg), first);
    }

    void twoRowsSameAddress()
    {
        const QByteArray body = noiseBytes(40 * 1024);
        server_->route(fullPath, slowReply(body, 10));
        auto one = makeRow(1);
        auto two = makeRow(2);
        one->download();
        two->download();
        QTRY_VERIFY_WITH_TIMEOUT(one->step > 0 && two->step > 0, 10000);
        QVERIFY(!one->thread_.isNull() && !two->thread_.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(one->thread_.isNull() && two->thread_.isNull(), 20000);
        QTRY_COMPARE(one->progressBar->value(), 100);
        QTRY_COMPARE(two->progressBar->value(), 100);
        QCOMPARE(folderNames(), QStringList{QStringLiteral("wallhaven-abc123.jpg")});
        QCOMPARE(readFile(savedJpg), body);
    }

    // A new search throws the rows away; their downloads go on to the end.
    void rowsDeletedWhileRunning()
    {
        QList<QByteArray> bodies;
        QList<QPointer<WorkThread>> workers;
        auto content = std::make_unique<QWidget>();
        QList<LineItem *> rows;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("del00%1").arg(i);
            bodies << noiseBytes(30 * 1024, quint32(10 + i));
            server_->route("/full/de/wallhaven-" + id.toLatin1() + ".jpg", slowReply(bodies.last(), 10));
            // Owned by content: resetting content below deletes the rows, and the plain pointers
            // in rows must not be used after that.
            auto *row = new LineItem(i + 1, QByteArray("0"),
                                     QStringLiteral("https://th.wallhaven.cc/small/de/") + id +
                                         QStringLiteral(".jpg"),
                                     content.get());
            rows << row;
        }
        Console::takeCaptured();
        for (LineItem *row : qAsConst(rows)) {
            row->download();
            workers << row->thread_;
        }
        // Deleting only after the server has seen all three requests makes sure that the downloads
        // are under way, each lasting about 300 ms.
        QTRY_VERIFY_WITH_TIMEOUT(server_->requests().size() == 3, 10000);
        content.reset();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(workers.cbegin(), workers.cend(),
                                             [](const QPointer<WorkThread> &w) { return w.isNull(); }),
                                 20000);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readFile(QStringLiteral("wallhaven/wallhaven-del00%1.jpg").arg(i)), bodies.at(i));
        QCOMPARE(folderNames().size(), 3);
    }

    // Closing the window during downloads: ended, waited for, nothing partial left.
    void abandonWhileRowsDownload()
    {
        ScriptedReply stalled = ScriptedReply::ok(noiseBytes(50000));
        // The reply stops at 5000 of 50000 bytes, so the download cannot finish by itself and
        // abandonAll() has to end it.
        stalled.stallAfter = 5000;
        server_->route(fullPath, stalled);
        auto row = makeRow();
        row->download();
        QTRY_VERIFY_WITH_TIMEOUT(row->step > 0, 10000);
        WorkThread::abandonAll();
        // No event loop runs in between, so the worker must already be gone when abandonAll()
        // returns.
        QVERIFY(row->thread_.isNull());
        QCOMPARE(Console::takeCaptured(),
                 (QStringList{fullUrl, QStringLiteral("下载已放弃：") + fullUrl}));
        QVERIFY(folderNames().isEmpty());
        QVERIFY(row->progressBar->value() < 100);
        // The row stays usable.
        server_->route(fullPath, ScriptedReply::ok("whole"));
        // abandonAll() must not bar later downloads, so the same row starts again and completes.
        row->download();
        QTRY_VERIFY_WITH_TIMEOUT(row->thread_.isNull() && row->progressBar->value() == 100, 20000);
        QCOMPARE(readFile(savedJpg), QByteArray("whole"));
    }
};

QTEST_MAIN(TestRowDownload)
#include "tst_rowdownload.moc"
