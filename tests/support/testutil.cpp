/*
 * Gathers what the tests share: repeatable noise and zlib data, a throwaway working folder, a
 * shown window to search in, a counted download, a memory figure and a meeting point for threads.
 * Console lines pass from test to test through one captured store, so startDownloadTest() and
 * searchFor() empty it before they begin. searchFor() can hand back lines just while Console is
 * capturing. runCountingSteps() needs a running Qt event loop, as it waits for the worker to be
 * deleted.
 */
#include "support/testutil.h"

#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "rows/workthread.h"
#include "support/testserver.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <atomic>

#include <zlib.h>

QByteArray noiseBytes(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        // The product wraps modulo 2^32, so a seed gives the same bytes on every run. Seed 1
        // becomes 1103527590, whose top byte is 65; the low bits of such a generator repeat too
        // soon to use.
        seed = seed * 1103515245u + 12345u;
        out[i] = char(seed >> 24);
    }
    return out;
}

ScopedWorkDir::ScopedWorkDir() : previous_(QDir::currentPath())
{
    entered_ = dir_.isValid() && QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    // Leave the folder before it is removed.
    QDir::setCurrent(previous_);
}

bool startDownloadTest(std::unique_ptr<ScopedWorkDir> *dir, std::unique_ptr<TestServer> *imageHost)
{
    *dir = std::make_unique<ScopedWorkDir>();
    if (!(*dir)->isValid())
        return false;
    if (imageHost) {
        *imageHost = std::make_unique<TestServer>(TestServer::Mode::Https);
        (*imageHost)->pinHosts({QStringLiteral("w.wallhaven.cc")});
    }
    Console::takeCaptured();
    return true;
}

std::unique_ptr<MainWindow> shownWindow()
{
    auto w = std::make_unique<MainWindow>();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

QStringList searchFor(MainWindow &w, const QString &address)
{
    Console::takeCaptured();
    w.lineEdit->setText(address);
    w.search();
    return Console::takeCaptured();
}

WorkerRun runCountingSteps(const QString &url, int timeoutMs)
{
    struct Counts
    {
        std::atomic_int steps{0};
        std::atomic_int last{0};
    };
    // Shared with the worker: should it outlive the wait, it still counts into live memory.
    const auto counts = std::make_shared<Counts>();
    QPointer<WorkThread> worker = new WorkThread(url);
    // A direct connection counts in the emitting thread, so no step waits in an event queue when
    // the totals are read.
    QObject::connect(worker.data(), &WorkThread::thread_step, worker.data(), [counts](int p) {
        ++counts->steps;
        counts->last = p;
    }, Qt::DirectConnection);
    worker->start();
    WorkerRun run;
    run.ended = QTest::qWaitFor([&] { return worker.isNull(); }, timeoutMs);
    run.steps = counts->steps;
    run.last = counts->last;
    return run;
}

qint64 procStatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon ends the name, so a field never matches a longer one. "VmRSS:   1234 kB" gives
    // 1234.
    const QByteArray key = QByteArray(field) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void Rendezvous::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The first caller fixes one deadline for all; later arrivals do not extend it.
    if (++arrived_ == 1)
        deadline_ = std::chrono::steady_clock::now() + limit_;
    if (arrived_ >= count_)
        open_ = true;
    if (!changed_.wait_until(lock, deadline_, [this] { return open_; }))
        open_ = true; // too late: the others need not wait any more either
    changed_.notify_all();
}

QByteArray deflated(const QByteArray &data, int windowBits, int level, int memLevel)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflated: deflateInit2 failed");
    // With deflateBound() bytes of room, a single Z_FINISH call is enough.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        qFatal("deflated: deflate did not finish");
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}
