// The program under load against the loopback HTTPS server, at the ordinary
// desktop limit of 1024 open files: a result page of 1500 thumbnails, then
// hundreds of downloads at once with failing answers among them. The figures go
// to the log with qInfo.

#include "fixtures/search/sitepages.h"

#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/lineitem.h"
#include "rows/workthread.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>


using namespace sitepages;

namespace {

const rlim_t kFileLimit = 1024;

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

// Counts this process's open descriptors every few milliseconds in a thread of
// its own and keeps the most seen.
class DescriptorPeak
{
public:
    DescriptorPeak()
        : sampler([this] {
              while (!stop) {
                  peak = std::max(peak.load(), openDescriptors());
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~DescriptorPeak()
    {
        stop = true;
        sampler.join();
    }
    int value() const { return peak; }

    static int openDescriptors()
    {
        DIR *dir = opendir("/proc/self/fd");
        if (!dir)
            return -1;
        int n = 0;
        while (readdir(dir))
            ++n;
        closedir(dir);
        return n - 3; // ".", ".." and the directory's own
    }

private:
    std::atomic_bool stop{false};
    std::atomic_int peak{0};
    std::thread sampler;
};

} // namespace

class TestLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void manyThumbnails();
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
    // The ordinary desktop limit, which the servers leave alone.
    TestServer::keepFileLimit();
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    QVERIFY2(limit.rlim_max >= kFileLimit, qPrintable(QStringLiteral("hard open files limit %1").arg(limit.rlim_max)));
    limit.rlim_cur = kFileLimit;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &limit) == 0);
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
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    QCOMPARE(limit.rlim_cur, kFileLimit);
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

// A page of 1500 thumbnails, far more than are fetched at once: every one
// arrives in its own record and row, in page order, within the descriptors,
// memory and time a desktop gives.
void TestLoad::manyThumbnails()
{
    const int count = 1500;
    const QStringList pageIds = ids(count);
    const QList<QByteArray> thumbs = routeThumbs(*server, pageIds);
    const int descriptorsBefore = DescriptorPeak::openDescriptors();

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<MainWindow> w;
    int descriptors = 0;
    {
        const DescriptorPeak peak;
        w = searchPage(pageIds, "/search?q=load&page=1");
        descriptors = peak.value();
    }
    const qint64 elapsed = clock.elapsed();
    const qint64 hwmKiB = procStatusKiB("VmHWM");
    const qint64 memoryMb = hwmKiB < 0 ? -1 : hwmKiB / 1024;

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
    qInfo("load: %d rows listed of %d thumbnails on the page (%d with their own thumbnail, %d fetches, "
          "at most %d in flight) in %lld ms; open descriptors %d before, at most %d during (limit %d); "
          "peak resident memory %lld MB (server and test included)",
          int(w->itemlist->size()), count, whole, fetched, server->peakInFlight(), elapsed, descriptorsBefore,
          descriptors, int(kFileLimit), memoryMb);
    QCOMPARE(int(w->itemlist->size()), count);
    QCOMPARE(int(w->LineItemData_list.size()), count);
    QCOMPARE(whole, count);
    QCOMPARE(fetched, count);
    QVERIFY(w->pushButton_3->isEnabled());
    // The window is blocked meanwhile: a minute is what a user would not wait.
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
#ifndef PLENVORA_SANITIZED
    // The sanitizers' shadow memory and quarantine are not the program's.
    QVERIFY2(memoryMb > 0 && memoryMb < 768, qPrintable(QString::number(memoryMb)));
#endif
}

// 100 whole downloads at once, with dropped, stalled, 404 and length-less answers
// among them: the others finish whole, nothing torn stays, and the stalled ones end
// when abandoned.
//
// Why 140 and not more: a running download holds 5 descriptors (its thread's
// event descriptor, libcurl's socket pair, the connection, the file) and the
// server's end of the connection is a sixth in this process. 140 × 6 fits in
// 1024 with room; the program alone holds about 200 downloads at once at this
// limit, so even a server in another process would not fit 240.
void TestLoad::downloadsAtOnceWithFailures()
{
    const int wholeCount = 100;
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
        // Eight pieces 400 ms apart, whatever the size: long enough that all
        // are under way together.
        reply.dripBytes = int(size / 8) + 1;
        reply.dripIntervalMs = 400;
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

    server->resetPeakInFlight();
    const int descriptorsBefore = DescriptorPeak::openDescriptors();
    auto peak = std::make_unique<DescriptorPeak>();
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

    const int descriptors = peak->value();
    peak.reset();
    const int atOnce = server->peakInFlight();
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

    qInfo("load: %d downloads (%d at once on the server): %d of %d finished whole; %d failures injected "
          "(%d dropped, %d stalled then abandoned, %d 404, %d without length); "
          "settled in %lld ms, %lld ms with the abandon; open descriptors %d before, at most %d during (limit %d)",
          count, atOnce, wholeFiles, wholeCount, count - wholeCount, perFailure, perFailure, perFailure,
          perFailure, settledMs, totalMs, descriptorsBefore, descriptors, int(kFileLimit));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    QCOMPARE(wholeFiles, wholeCount);
    // The whole, dropped and stalled answers last seconds: all of those are under
    // way together. The 404 and length-less ones end at once, so they may not be.
    const int lasting = wholeCount + 2 * perFailure;
    QVERIFY2(atOnce >= lasting, qPrintable(QStringLiteral("%1 of %2").arg(atOnce).arg(lasting)));
}

QTEST_MAIN(TestLoad)
#include "tst_load.moc"
