// The measured side of the download and search benchmarks, one run per process so
// that its CPU time and peak memory are its own. Started by plenvora_bench:
//
//   plenvora_bench_client download PORT OUT DIR SIZE URL...
//       one row per URL, all downloads started at once through LineItem::download;
//       measures from the first start to the end of the last worker thread
//   plenvora_bench_client stream PORT OUT DIR SIZE URL
//       the worker's loop without the worker: HttpStream read in 1024-byte chunks
//       into a QSaveFile, no signals, no event loop (what the rows add is the rest)
//   plenvora_bench_client search PORT OUT COUNT URL
//       MainWindow::search of URL, which must list COUNT rows
//
// Results go to the file OUT as key=value lines.
#include "benchutil.h"

#include "mainwindow/mainwindow.h"
#include "platform/httpclient.h"
#include "rows/headers.h"
#include "rows/lineitem.h"
#include "rows/workthread.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void pinToLoopback(const QString &port)
{
    HttpClient::globalInit();
    HttpClient::setTestCaFile(TestServer::caFile());
    HttpClient::setTestConnectTo({
        QStringLiteral("wallhaven.cc:443:127.0.0.1:") + port,
        QStringLiteral("th.wallhaven.cc:443:127.0.0.1:") + port,
        QStringLiteral("w.wallhaven.cc:443:127.0.0.1:") + port,
    });
}

// The file must be the generated body, byte for byte at a sample of offsets.
bool checkFile(const QString &path, qint64 size, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no file ") + path;
        return false;
    }
    if (f.size() != size) {
        *why = path + QStringLiteral(" has ") + QString::number(f.size()) + QStringLiteral(" bytes");
        return false;
    }
    for (qint64 off = 0; off < size; off += qMax<qint64>(1, size / 97)) {
        char c = 0;
        if (!f.seek(off) || !f.getChar(&c) || c != generatedByte(off)) {
            *why = path + QStringLiteral(" differs at ") + QString::number(off);
            return false;
        }
    }
    return true;
}

int runDownload(const QStringList &args)
{
    if (args.size() < 5)
        return 2;
    const QString out = args.at(1);
    const QString dir = args.at(2);
    const qint64 size = args.at(3).toLongLong();
    const QStringList urls = args.mid(4);
    pinToLoopback(args.at(0));
    if (!QDir::setCurrent(dir))
        return 2;

    // The rows stand in a shown window, as in the program.
    QWidget window;
    window.resize(800, 108 * urls.size());
    std::vector<LineItem *> rows;
    for (int i = 0; i < urls.size(); ++i) {
        auto *row = new LineItem(i + 1, QByteArrayLiteral("0"), urls.at(i), &window);
        row->move(0, 108 * i);
        row->image_full_url = urls.at(i);
        rows.push_back(row);
    }
    window.show();
    QCoreApplication::processEvents();

    int running = 0;
    int failed = 0;
    const bool peakReset = bench::resetPeakRss();
    const qint64 rssBefore = procStatusKiB("VmRSS");
    const double cpuBefore = bench::selfCpuSeconds();
    const qint64 t0 = bench::monotonicNs();
    qint64 t1 = 0;
    for (LineItem *row : rows) {
        row->download();
        QPointer<WorkThread> worker = row->thread_;
        if (!worker || worker->isFinished())
            continue;
        ++running;
        // Queued to this thread (the window is the context): each worker's
        // progress events are delivered before its end is counted, and the
        // counters are touched by this thread alone.
        QObject::connect(worker, &WorkThread::download_failed, &window, [&failed] { ++failed; });
        QObject::connect(worker, &QThread::finished, &window, [&running, &t1] {
            if (--running == 0) {
                t1 = bench::monotonicNs();
                QCoreApplication::quit();
            }
        });
    }
    if (running > 0)
        QCoreApplication::exec();
    if (t1 == 0)
        t1 = bench::monotonicNs();
    const double cpuAfter = bench::selfCpuSeconds();
    const qint64 hwm = procStatusKiB("VmHWM");

    QString why;
    bool ok = failed == 0;
    if (!ok)
        why = QString::number(failed) + QStringLiteral(" downloads failed");
    for (int i = 0; ok && i < urls.size(); ++i) {
        if (rows[size_t(i)]->step != 100) {
            ok = false;
            why = QStringLiteral("row ") + QString::number(i + 1) + QStringLiteral(" reported ")
                  + QString::number(rows[size_t(i)]->step) + QStringLiteral("%");
            break;
        }
        const QString name = urls.at(i).section(QLatin1Char('/'), -1);
        ok = checkFile(QStringLiteral("wallhaven/") + name, size, &why);
    }
    bench::writeResults(out, {
        {QStringLiteral("ok"), ok ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("why"), why},
        {QStringLiteral("wall_s"), QString::number(double(t1 - t0) / 1e9, 'f', 6)},
        {QStringLiteral("cpu_s"), QString::number(cpuAfter - cpuBefore, 'f', 6)},
        {QStringLiteral("rss_before_kb"), QString::number(rssBefore)},
        {QStringLiteral("hwm_growth_kb"),
         QString::number(peakReset ? hwm - rssBefore : -1)},
    });
    return ok ? 0 : 1;
}

int runStream(const QStringList &args)
{
    if (args.size() != 5)
        return 2;
    const QString out = args.at(1);
    const qint64 size = args.at(3).toLongLong();
    const QString url = args.at(4);
    pinToLoopback(args.at(0));
    if (!QDir::setCurrent(args.at(2)) || !QDir().mkpath(QStringLiteral("wallhaven")))
        return 2;
    const QString path = QStringLiteral("wallhaven/") + url.section(QLatin1Char('/'), -1);

    const bool peakReset = bench::resetPeakRss();
    const qint64 rssBefore = procStatusKiB("VmRSS");
    const double cpuBefore = bench::selfCpuSeconds();
    const qint64 t0 = bench::monotonicNs();
    QString why;
    bool ok = false;
    {
        HttpStream stream(url, HEADERS);
        QSaveFile file(path);
        if (stream.open(&why) && file.open(QIODevice::WriteOnly)) {
            QByteArray chunk;
            qint64 got = 0;
            while (stream.read(1024, &chunk, &why))
                got += file.write(chunk);
            ok = why.isEmpty() && got == size && file.commit();
        }
    }
    const qint64 t1 = bench::monotonicNs();
    const double cpuAfter = bench::selfCpuSeconds();
    const qint64 hwm = procStatusKiB("VmHWM");
    if (ok)
        ok = checkFile(path, size, &why);
    bench::writeResults(out, {
        {QStringLiteral("ok"), ok ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("why"), why},
        {QStringLiteral("wall_s"), QString::number(double(t1 - t0) / 1e9, 'f', 6)},
        {QStringLiteral("cpu_s"), QString::number(cpuAfter - cpuBefore, 'f', 6)},
        {QStringLiteral("hwm_growth_kb"),
         QString::number(peakReset ? hwm - rssBefore : -1)},
    });
    return ok ? 0 : 1;
}

int runSearch(const QStringList &args)
{
    if (args.size() != 4)
        return 2;
    const QString out = args.at(1);
    const int count = args.at(2).toInt();
    pinToLoopback(args.at(0));

    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    window.lineEdit->setText(args.at(3));

    const double cpuBefore = bench::selfCpuSeconds();
    const qint64 t0 = bench::monotonicNs();
    window.search();
    const qint64 t1 = bench::monotonicNs();
    const double cpuAfter = bench::selfCpuSeconds();

    QString why;
    bool ok = window.itemlist && window.itemlist->size() == count
              && int(window.LineItemData_list.size()) == count;
    if (!ok)
        why = QStringLiteral("the search listed ")
              + QString::number(window.itemlist ? window.itemlist->size() : -1)
              + QStringLiteral(" rows");
    for (size_t i = 0; ok && i < window.LineItemData_list.size(); ++i) {
        if (window.LineItemData_list[i].imageurl_content.size() < 100) {
            ok = false;
            why = QStringLiteral("thumbnail ") + QString::number(i) + QStringLiteral(" missing");
        }
    }
    // What building the rows alone takes (thumbnail decoding included), to
    // tell it apart from the fetches.
    double rowsS = 0;
    if (ok) {
        QWidget scratch;
        const qint64 r0 = bench::monotonicNs();
        for (int i = 0; i < count; ++i) {
            const LineItemData &record = window.LineItemData_list[size_t(i)];
            auto *row = new LineItem(i + 1, record.imageurl_content, record.imageurl, &scratch);
            row->move(0, 108 * i);
        }
        rowsS = double(bench::monotonicNs() - r0) / 1e9;
    }
    bench::writeResults(out, {
        {QStringLiteral("ok"), ok ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("why"), why},
        {QStringLiteral("wall_s"), QString::number(double(t1 - t0) / 1e9, 'f', 6)},
        {QStringLiteral("cpu_s"), QString::number(cpuAfter - cpuBefore, 'f', 6)},
        {QStringLiteral("rows_s"), QString::number(rowsS, 'f', 6)},
    });
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // As app::run does before its QApplication: Qt's own event dispatcher, so
    // that the per-chunk progress events cost what they cost in the program.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("download"))
        return runDownload(args);
    if (mode == QLatin1String("stream"))
        return runStream(args);
    if (mode == QLatin1String("search"))
        return runSearch(args);
    std::fprintf(stderr, "usage: plenvora_bench_client download|stream|search ...\n");
    return 2;
}
