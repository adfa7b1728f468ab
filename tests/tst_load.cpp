// The program under load against the loopback HTTPS server: a result page of 500
// thumbnails (500 fetch threads at once), then hundreds of downloads at once with
// failing answers among them. The figures go to the log with qInfo.

#include "fixtures/search/sitepages.h"

#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/lineitem.h"
#include "rows/workthread.h"
#include "support/testserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <memory>

using namespace sitepages;

namespace {

const QStringList siteHosts = {QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc"),
                               QStringLiteral("w.wallhaven.cc")};

// What the server does with one row's full-size image.
enum class Answer { Whole, Dropped, Stalled, NotFound, NoLength };

const char *answerName(Answer a)
{
    switch (a) {
    case Answer::Whole: return "whole";
    case Answer::Dropped: return "dropped mid-body";
    case Answer::Stalled: return "stalled";
    case Answer::NotFound: return "404";
    case Answer::NoLength: return "no length";
    }
    return "?";
}

QByteArray fullTarget(const QString &id, const char *extension = ".jpg")
{
    return QStringLiteral("/full/%1/wallhaven-%2").arg(id.left(2), id).toUtf8() + extension;
}

QString savedName(const QString &id, const char *extension = ".jpg")
{
    return QStringLiteral("wallhaven-") + id + QLatin1String(extension);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QSet<QString> folderEntries()
{
    const QStringList names = QDir(QStringLiteral("wallhaven"))
                                  .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

class TestLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fiveHundredThumbnails();
    void downloadsAtOnceWithFailures();

private:
    std::unique_ptr<MainWindow> searchPage(const QStringList &pageIds, const QByteArray &target);

    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> workDir;
    QString startDir;
};

void TestLoad::initTestCase()
{
    HttpClient::globalInit();
    startDir = QDir::currentPath();
    // Every fetch holds a socket, and the server's end of it is in this process too.
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        QVERIFY(setrlimit(RLIMIT_NOFILE, &limit) == 0);
    }
    QVERIFY2(limit.rlim_cur >= 2048, qPrintable(QStringLiteral("open files limit %1").arg(limit.rlim_cur)));
    // The rows print several lines each; the log keeps only the figures.
    Console::setCapturing(true);
}

void TestLoad::init()
{
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir->isValid());
    QVERIFY(QDir::setCurrent(workDir->path()));
    // A connection thread per core: hundreds of TLS handshakes at once would
    // otherwise stand in line in one thread.
    server = std::make_unique<TestServer>(TestServer::Mode::Https, QThread::idealThreadCount());
    server->pinHosts(siteHosts);
    Console::takeCaptured();
}

void TestLoad::cleanup()
{
    WorkThread::abandonAll();
    server.reset();
    TestServer::unpinAll();
    Console::takeCaptured();
    QDir::setCurrent(startDir);
    workDir.reset();
}

std::unique_ptr<MainWindow> TestLoad::searchPage(const QStringList &pageIds, const QByteArray &target)
{
    server->route(target, htmlReply(resultPage(pageIds)));
    auto w = std::make_unique<MainWindow>();
    w->show();
    w->lineEdit->setText(QStringLiteral("https://wallhaven.cc") + QString::fromUtf8(target));
    w->search();
    Console::takeCaptured();
    return w;
}

// 500 thumbnails, one fetch thread each, all at once: every one arrives in its own
// record and row, in page order.
void TestLoad::fiveHundredThumbnails()
{
    const int count = 500;
    const QStringList pageIds = ids(count);
    const QList<QByteArray> thumbs = routeThumbs(*server, pageIds);

    QElapsedTimer clock;
    clock.start();
    auto w = searchPage(pageIds, "/search?q=load&page=1");
    const qint64 elapsed = clock.elapsed();

    QVERIFY(w->itemlist);
    int whole = 0;
    for (int r = 0; r < int(w->itemlist->size()) && r < count; ++r) {
        const LineItem *item = w->itemlist->at(r);
        if (item->imageurl == smallUrl(pageIds.at(r)) && item->imageurl_content == thumbs.at(r)
            && item->pos() == QPoint(0, r * 108))
            ++whole;
    }
    int fetched = 0;
    for (const QString &id : pageIds)
        fetched += server->requestCount(smallTarget(id).toUtf8());
    qInfo("load: %d rows listed of %d thumbnails on the page (%d with their own thumbnail, %d fetches) in %lld ms",
          int(w->itemlist->size()), count, whole, fetched, elapsed);
    QCOMPARE(int(w->itemlist->size()), count);
    QCOMPARE(int(w->LineItemData_list.size()), count);
    QCOMPARE(whole, count);
    QCOMPARE(fetched, count);
    QVERIFY(w->pushButton_3->isEnabled());
}

// 200 whole downloads at once, with dropped, stalled, 404 and length-less answers
// among them: the others finish whole, nothing torn stays, and the stalled ones end
// when abandoned.
void TestLoad::downloadsAtOnceWithFailures()
{
    const int wholeCount = 200;
    const int perFailure = 10;
    QList<Answer> plan;
    for (int i = 0; i < wholeCount; ++i)
        plan << Answer::Whole;
    for (Answer a : {Answer::Dropped, Answer::Stalled, Answer::NotFound, Answer::NoLength}) {
        // Spread among the whole ones, so failures sit between working neighbours.
        for (int k = 0; k < perFailure; ++k)
            plan.insert((k * 37 + int(a) * 11) % plan.size(), a);
    }
    const int count = plan.size();
    const QStringList pageIds = ids(count, 1000);
    QList<qint64> sizes;
    for (int i = 0; i < count; ++i) {
        const QString &id = pageIds.at(i);
        // Distinct sizes, so a file that got another's body shows.
        const qint64 size = 40000 + qint64(i) * 1499;
        sizes << size;
        ScriptedReply reply;
        reply.generatedSize = size;
        reply.dripBytes = 16384; // long enough that they all overlap
        reply.dripIntervalMs = 2;
        switch (plan.at(i)) {
        case Answer::Whole: break;
        case Answer::Dropped: reply.dropAfter = size / 2; break;
        case Answer::Stalled: reply.stallAfter = size / 3; break;
        case Answer::NotFound: reply.status = 404; break;
        case Answer::NoLength: reply.contentLength = false; reply.chunked = true; break;
        }
        server->route(fullTarget(pageIds.at(i)), reply);
        if (plan.at(i) == Answer::NoLength)
            server->route(fullTarget(id, ".png"), reply);
    }
    routeThumbs(*server, pageIds);
    auto w = searchPage(pageIds, "/search?q=many&page=1");
    QVERIFY(w->itemlist);
    QCOMPARE(int(w->itemlist->size()), count);

    QList<QPointer<LineItem>> rows;
    for (LineItem *item : *w->itemlist)
        rows << item;

    QElapsedTimer clock;
    clock.start();
    w->all_check();
    w->download_checked();

    // Every download that can end has ended: its worker freed itself.
    auto settled = [&] {
        for (int i = 0; i < count; ++i) {
            if (plan.at(i) != Answer::Stalled && !rows.at(i)->thread_.isNull())
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 90000);
    const qint64 settledMs = clock.elapsed();
    // The stalled ones are still waiting for their bodies.
    for (int i = 0; i < count; ++i) {
        if (plan.at(i) == Answer::Stalled)
            QVERIFY2(!rows.at(i)->thread_.isNull(), qPrintable(pageIds.at(i)));
    }
    // Bars follow within a few ticks of the timers.
    auto barsFull = [&] {
        for (int i = 0; i < count; ++i) {
            if (plan.at(i) == Answer::Whole && rows.at(i)->progressBar->value() != 100)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(barsFull(), 5000);

    WorkThread::abandonAll();
    const qint64 totalMs = clock.elapsed();
    Console::takeCaptured();

    int wholeFiles = 0;
    QStringList wrong;
    QSet<QString> expected;
    for (int i = 0; i < count; ++i) {
        const QString &id = pageIds.at(i);
        const QString jpg = QStringLiteral("wallhaven/") + savedName(id);
        const QString png = QStringLiteral("wallhaven/") + savedName(id, ".png");
        const QByteArray body = generatedBody(sizes.at(i));
        const LineItem *row = rows.at(i);
        switch (plan.at(i)) {
        case Answer::Whole:
            expected << savedName(id);
            if (readFile(jpg) == body && row->progressBar->value() == 100)
                ++wholeFiles;
            else
                wrong << QStringLiteral("%1 (%2): %3 bytes, bar %4")
                             .arg(id, QLatin1String(answerName(plan.at(i))))
                             .arg(QFileInfo(jpg).size())
                             .arg(row->progressBar->value());
            break;
        case Answer::NoLength:
            // Saved whole under the ".png" name, or not at all; never in part.
            if (QFileInfo::exists(png)) {
                expected << savedName(id, ".png");
                if (readFile(png) != body)
                    wrong << id + QStringLiteral(" (no length): torn ") + png;
            }
            break;
        case Answer::Dropped:
        case Answer::Stalled:
        case Answer::NotFound:
            if (row->progressBar->value() >= 100)
                wrong << id + QStringLiteral(" (%1): bar at 100").arg(QLatin1String(answerName(plan.at(i))));
            break;
        }
        if (!row->thread_.isNull())
            wrong << id + QStringLiteral(": worker still there after abandonAll");
    }
    // Nothing else: no part of a failed body, no temporary file.
    const QSet<QString> entries = folderEntries();
    for (const QString &name : entries) {
        if (!expected.contains(name))
            wrong << QStringLiteral("left in wallhaven: ") + name;
    }
    for (const QString &name : expected) {
        if (!entries.contains(name))
            wrong << QStringLiteral("missing from wallhaven: ") + name;
    }

    qInfo("load: %d downloads at once: %d of %d finished whole; %d failures injected "
          "(%d dropped, %d stalled then abandoned, %d 404, %d without length); "
          "settled in %lld ms, %lld ms with the abandon",
          count, wholeFiles, wholeCount, count - wholeCount, perFailure, perFailure, perFailure,
          perFailure, settledMs, totalMs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    QCOMPARE(wholeFiles, wholeCount);
}

QTEST_MAIN(TestLoad)
#include "tst_load.moc"
