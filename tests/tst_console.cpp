#include "platform/console.h"

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends standard output into a pipe while it lives; a thread of its own drains it.
// The pipe is as small as the system allows, so a line longer than it (and than
// PIPE_BUF) fills it several times over: its writer has to wait in the middle of the
// line, which is where another thread's write would get in without the lock.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pipeSize_ = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        saved_ = ::dup(STDOUT_FILENO);
        if (saved_ < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return;
        }
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        const int readEnd = ends[0];
        reader_ = std::thread([this, readEnd] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                out_.append(buffer, int(n));
            }
            ::close(readEnd);
        });
    }
    ~StdoutCapture() { restore(); }

    bool ok() const { return saved_ >= 0; }
    // The pipe's capacity in bytes; -1 when it could not be set.
    int pipeSize() const { return pipeSize_; }

    // Everything written while capturing.
    QByteArray finish()
    {
        restore();
        return out_;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        // Closes the pipe's last write end: the reader sees its end and stops.
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
        reader_.join();
    }

    int saved_ = -1;
    int pipeSize_ = -1;
    std::thread reader_;
    QByteArray out_; // written by reader_ until it is joined
};

// For n = 6 the filler is 5000 characters, each three bytes in UTF-8. It holds no space, so the
// line splits into five words with the thread number second.
QString lineFor(int thread, int n)
{
    // 6 to 15 kB in UTF-8: longer than the pipe and than PIPE_BUF.
    return QStringLiteral("线程 %1 行 %2 ").arg(thread).arg(n)
           + QString(2000 + (n % 7) * 500, QChar(u'下'));
}

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void utf8Line();
    void manyThreadsNeverInterleave();
    void capture();
};

void TestConsole::utf8Line()
{
    StdoutCapture capture;
    QVERIFY(capture.ok());
    Console::printLine(QString::fromUtf8("全部线程执行完毕！"));
    Console::printLine(QString());
    Console::printLine(QStringLiteral("https://w.wallhaven.cc/full/k7/wallhaven-k7m2qa.jpg"));
    const QByteArray out = capture.finish();
    // Spelled out as bytes, so the expected text does not depend on the conversion under test.
    QCOMPARE(out, QByteArray("\xE5\x85\xA8\xE9\x83\xA8\xE7\xBA\xBF\xE7\xA8\x8B\xE6\x89\xA7\xE8\xA1\x8C"
                             "\xE5\xAE\x8C\xE6\xAF\x95\xEF\xBC\x81\n"
                             "\n"
                             "https://w.wallhaven.cc/full/k7/wallhaven-k7m2qa.jpg\n"));
}

void TestConsole::manyThreadsNeverInterleave()
{
    const int threads = 16;
    const int perThread = 200;
    StdoutCapture capture;
    QVERIFY(capture.ok());
    // Otherwise a line might go into the pipe in one piece, lock or no lock.
    const int shortest = lineFor(0, 0).toUtf8().size() + 1;
    QVERIFY2(capture.pipeSize() > 0 && capture.pipeSize() < shortest,
             qPrintable(QString::number(capture.pipeSize())));
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([t] {
                for (int n = 0; n < perThread; ++n)
                    Console::printLine(lineFor(t, n));
            });
        }
        for (std::thread &th : pool)
            th.join();
    }
    const QByteArray out = capture.finish();
    QVERIFY(out.endsWith('\n'));
    const QList<QByteArray> lines = out.left(out.size() - 1).split('\n');
    QCOMPARE(lines.size(), threads * perThread);

    // Every line whole, and each thread's lines in its own order.
    std::vector<int> next(threads, 0);
    for (const QByteArray &line : lines) {
        const QString text = QString::fromUtf8(line);
        const QStringList words = text.split(QLatin1Char(' '));
        QVERIFY2(words.size() == 5, qPrintable(QStringLiteral("a line of %1 bytes is not whole: %2…")
                                                   .arg(line.size())
                                                   .arg(text.left(12))));
        const int t = words.at(1).toInt();
        QVERIFY(t >= 0 && t < threads);
        QCOMPARE(text, lineFor(t, next[size_t(t)]));
        ++next[size_t(t)];
    }
    for (int t = 0; t < threads; ++t)
        QCOMPARE(next[size_t(t)], perThread);
}

void TestConsole::capture()
{
    StdoutCapture out; // keep the test log clean
    Console::printLine(QStringLiteral("before"));
    Console::setCapturing(true);
    Console::printLine(QStringLiteral("one"));
    Console::printLine(QString::fromUtf8("二"));
    QCOMPARE(Console::takeCaptured(), (QStringList{QStringLiteral("one"), QString::fromUtf8("二")}));
    // Taking the lines empties the list, so a second call finds nothing.
    QVERIFY(Console::takeCaptured().isEmpty());
    Console::printLine(QStringLiteral("three"));
    Console::setCapturing(false);
    Console::printLine(QStringLiteral("after"));
    // Switching capturing off keeps what was captured until it is taken, and "after" is not added.
    QCOMPARE(Console::takeCaptured(), QStringList{QStringLiteral("three")});
    // Captured lines still reach standard output.
    QCOMPARE(out.finish(), QByteArray("before\none\n\xE4\xBA\x8C\nthree\nafter\n"));
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
