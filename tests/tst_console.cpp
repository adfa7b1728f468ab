/*
 * Checks what Console writes by pointing file descriptor 1 at a temporary file and comparing the
 * bytes found there. StdoutCapture does the redirecting and puts the old output back in finish()
 * or its destructor. The tests cover UTF-8 output, whole lines from many threads, and the captured
 * list that takeCaptured() hands over.
 */
#include "platform/console.h"

#include <QtTest>

#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Sends standard output into a temporary file while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        // Text buffered earlier belongs to the real output, so it goes out before the descriptor
        // changes.
        std::fflush(stdout);
        if (file_.open()) {
            saved_ = ::dup(STDOUT_FILENO);
            ::dup2(file_.handle(), STDOUT_FILENO);
        }
    }
    // Needed when a failed check returns from a test before finish(); after finish() it does
    // nothing.
    ~StdoutCapture() { restore(); }

    bool ok() const { return saved_ >= 0; }

    QByteArray finish()
    {
        restore();
        QFile in(file_.fileName());
        if (!in.open(QIODevice::ReadOnly))
            return QByteArray();
        return in.readAll();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        // Flushed while the descriptor still points at the file; later, the buffered text would
        // miss it.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

// For n = 6 the filler is 5000 characters, each three bytes in UTF-8. It holds no space, so the
// line splits into five words with the thread number second.
QString lineFor(int thread, int n)
{
    // Long enough that a line split into pieces would show in the file.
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
    // The last newline is cut off first, or split() would add an empty item to the 3200 lines.
    const QList<QByteArray> lines = out.left(out.size() - 1).split('\n');
    QCOMPARE(lines.size(), threads * perThread);

    // Every line whole, and each thread's lines in its own order.
    std::vector<int> next(threads, 0);
    // next holds the line number due from each thread, so a lost, repeated or reordered line fails
    // the comparison.
    for (const QByteArray &line : lines) {
        const QString text = QString::fromUtf8(line);
        const QStringList words = text.split(QLatin1Char(' '));
        QVERIFY2(words.size() == 5, line.left(60).constData());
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
