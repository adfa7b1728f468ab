/*
 * Downloads single addresses with real worker threads into a folder "wallhaven" and checks what
 * shows outside: console lines, emitted percentages, files left behind and requests that reached a
 * loopback server. The length, file name and folder helpers are called directly, without a worker.
 * For the main table, download() scripts a server from the row, seeds the folder, lets runWorker()
 * drive one worker and compares the outcome. Console capture is switched on once in
 * initTestCase(), while init() and cleanup() renew the working directory around each test or row,
 * so the relative paths start from a clean state. A worker deletes itself, so the tests hold it in
 * a QPointer and take null as its end.
 */
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/headers.h"
#include "rows/workthread.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QtTest>

#include <atomic>
#include <memory>


using Routes = QVector<QPair<QByteArray, ScriptedReply>>;
using Files = QMap<QString, QByteArray>;
// Needed so that the two types can travel in a QVariant, which is how addColumn() and QFETCH pass
// test data. The aliases matter as well: a template type written out with its comma would be split
// into two macro arguments.
Q_DECLARE_METATYPE(Routes)
Q_DECLARE_METATYPE(Files)

namespace {

// Bitwise CRC-32 as the gzip trailer wants it, low bit first. Empty data gives 0, since the start
// value is inverted straight back; the text "123456789" gives 0xcbf43926.
quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char ch : data) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would also flip the upper 24 bits.
        crc ^= quint8(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the constant is
        // mixed in just for the bits that are shifted out as 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A gzip member of `data`, so the test knows the length on the wire.
QByteArray gzipped(const QByteArray &data)
{
    const QByteArray z = qCompress(data, 9); // 4 bytes of size, then a zlib stream
    // The fixed ten-byte gzip header, with no optional fields after it, so the deflate data can
    // follow at once.
    QByteArray out = QByteArray::fromHex("1f8b08000000000000ff");
    // Drops Qt's 4 size bytes, the 2-byte zlib header and the 4-byte zlib checksum at the end,
    // which leaves raw deflate data. For a z of 100 bytes this takes 90, starting at offset 6.
    out += z.mid(4 + 2, z.size() - 4 - 2 - 4);
    const quint32 crc = crc32Of(data);
    // The trailer holds the length of the unpacked data, not of what is on the wire.
    const quint32 isize = quint32(data.size());
    for (int i = 0; i < 4; ++i)
        out += char((crc >> (8 * i)) & 0xff);
    // Both trailer numbers go out lowest byte first: a length of 10000, which is 0x2710, becomes
    // 10 27 00 00.
    for (int i = 0; i < 4; ++i)
        out += char((isize >> (8 * i)) & 0xff);
    return out;
}

// What the worker emits for `size` bytes read in chunks of 1024 against `announced`.
QList<int> percentages(qint64 size, qint64 announced)
{
    // For 2500 bytes announced as 2500 the loop stops at 1024, 2048 and 2500 bytes, giving 40, 81
    // and 100. A size of 0 gives an empty list.
    QList<int> out;
    for (qint64 done = 0; done < size;) {
        done = qMin(done + 1024, size);
        // The cast cuts off rather than rounds, so 81.92 becomes 81. The value passes 100 when
        // fewer bytes were announced than are read; announced must not be 0.
        out << int(double(done * 100) / double(announced));
    }
    return out;
}

// The connection is dropped without an answer, yet the request still counts in the "requests"
// column.
ScriptedReply noAnswer()
{
    ScriptedReply r;
    r.dropBeforeAnswer = true;
    return r;
}

// Works on its own copy of the reply, so one built elsewhere keeps its length header.
ScriptedReply withoutLength(ScriptedReply r)
{
    r.contentLength = false;
    return r;
}

// Names in "wallhaven" with their contents; temporary files show up here too.
Files folderContents()
{
    // A missing folder gives an empty map, the same as an empty folder, which is why download()
    // checks for the folder separately. Subfolders are not listed.
    Files out;
    QDir dir(QStringLiteral("wallhaven"));
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // A file that cannot be opened is left out of the map, so it shows as a missing name in
        // the comparison.
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out.insert(name, f.readAll());
    }
    return out;
}

// What one worker left behind. The failures are counted rather than flagged, so a signal sent
// twice would show up as 2.
struct Run
{
    QStringList lines;
    QList<int> steps;
    int failed = 0;
};

} // namespace

class TestWorkThread : public QObject
{
    Q_OBJECT

private:
    // Filled by startDownloadTest() in init() and dropped in cleanup(), so no test sees the files
    // of the one before.
    std::unique_ptr<ScopedWorkDir> dir_;

    // Runs one worker to its end and until it has freed itself.
    void runWorker(const QString &url, Run &run)
    {
        // The worker has no parent and is not deleted here, since it frees itself. The QPointer
        // turns null at that moment, and that is the sign of its end.
        QPointer<WorkThread> worker = new WorkThread(url);
        // Both spies are attached before start(), as a fast download could otherwise emit its
        // first steps unseen.
        QSignalSpy steps(worker.data(), &WorkThread::thread_step);
        QSignalSpy failed(worker.data(), &WorkThread::download_failed);
        worker->start();
        // Waits while running the event loop. On a timeout the macro leaves just this function, so
        // callers must look at currentTestFailed() before they use the run.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
        // Read after the worker is gone, when nothing can add to the spies any more.
        for (const QList<QVariant> &args : qAsConst(steps))
            run.steps << args.at(0).toInt();
        run.failed = failed.count();
        // Takes the lines out of the capture, so the next run starts with none.
        run.lines = Console::takeCaptured();
    }

    // Compares line by line after putting the server's address in place of "%1", because the
    // address is not known when the rows are built. The checks return from this function alone, so
    // the caller has to test for failure itself.
    static void compareLines(const QStringList &actual, const QStringList &expected,
                             const QString &base)
    {
        // A line given as "~text" only has to hold the text (the client's own error wording).
        QCOMPARE(actual.size(), expected.size());
        // The sizes are known to be equal here, which keeps actual.at(i) within range.
        for (int i = 0; i < expected.size(); ++i) {
            QString want = expected.at(i);
            // replace() is used rather than arg(), which would warn about a line that holds no
            // "%1".
            want.replace(QLatin1String("%1"), base);
            if (want.startsWith(QLatin1Char('~')))
                QVERIFY2(actual.at(i).contains(want.mid(1)), qPrintable(actual.at(i)));
            else
                QCOMPARE(actual.at(i), want);
        }
    }

private Q_SLOTS:
    // Runs once, ahead of the tests, so both settings are in place before the first worker thread
    // starts. Without capturing, the comparisons of console lines would have nothing to compare.
    void initTestCase()
    {
        HttpClient::globalInit();
        Console::setCapturing(true);
    }

    void init()
    {
        // A failed check here makes QtTest skip the test function, so no worker runs outside its
        // prepared directory.
        QVERIFY(startDownloadTest(&dir_));
    }

    void cleanup()
    {
        // QtTest calls this after a failed test too, so a failure does not leave its directory to
        // the next row.
        dir_.reset();
    }

    // The rows set the rule: digits alone, with spaces allowed around them, from 0 up to the
    // largest qint64.
    void parseContentLength_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("length");
        QTest::newRow("plain") << QByteArray("2500") << true << qint64(2500);
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("spaces around") << QByteArray(" 12 ") << true << qint64(12);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true
                                 << qint64(9223372036854775807LL);
        // One more than the largest qint64. It has to be refused, not wrapped to a negative number
        // or clamped.
        QTest::newRow("overflow") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray("12.5") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
        QTest::newRow("negative") << QByteArray("-1") << false << qint64(0);
        // A bare QByteArray::toLongLong() would take this and "-1" as well, so the digits have to
        // be checked separately.
        QTest::newRow("sign") << QByteArray("+5") << false << qint64(0);
        QTest::newRow("hex") << QByteArray("0x10") << false << qint64(0);
        QTest::newRow("two numbers") << QByteArray("12, 12") << false << qint64(0);
        // The escape \000 ends after three octal digits, so the bytes are '1', NUL and '2'. The
        // length of 3 has to be given, or the value would end at the NUL and pass as "1".
        QTest::newRow("nul inside") << QByteArray("1\0002", 3) << false << qint64(0);
    }

    void parseContentLength()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(qint64, length);
        // A value that no row expects as a length. If it is still there after a refusal, the
        // output was left untouched.
        qint64 got = -7;
        // The leading :: reaches the function under test; without it the name would mean this test
        // method.
        QCOMPARE(::parseContentLength(value, &got), ok);
        QCOMPARE(got, ok ? length : qint64(-7));
    }

    // Pairs each name with the rules it is judged by, so that both rule sets are tested on one
    // platform.
    void isSafeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("windowsRules");
        QTest::addColumn<bool>("safe");
        const QString usual = QStringLiteral("wallhaven-abc123.jpg");
        QTest::newRow("usual") << usual << false << true;
        QTest::newRow("usual, windows") << usual << true << true;
        // Space, percent sign and question mark are kept as they are when the Windows rules are
        // off.
        QTest::newRow("odd but kept") << QStringLiteral("a b%20c?.jpg") << false << true;
        // Just the exact names "." and ".." are refused, not a name that begins with dots.
        QTest::newRow("dots inside") << QStringLiteral("...jpg") << true << true;
        QTest::newRow("unicode") << QStringLiteral("壁纸.png") << true << true;
        // Device names count as whole words: "CONSOLE" begins with CON and "COM10" with COM1, yet
        // neither is a device.
        QTest::newRow("console-like") << QStringLiteral("CONSOLE.jpg") << true << true;
        QTest::newRow("COM10") << QStringLiteral("COM10.jpg") << true << true;
        // These rows hold under both rule sets. The tag keeps their names apart in the test
        // output.
        for (bool windows : {false, true}) {
            const char *tag = windows ? ", windows" : "";
            QTest::addRow("empty%s", tag) << QString() << windows << false;
            QTest::addRow("dot%s", tag) << QStringLiteral(".") << windows << false;
            QTest::addRow("dot dot%s", tag) << QStringLiteral("..") << windows << false;
            QTest::addRow("backslash%s", tag) << QStringLiteral("..\\evil.jpg") << windows << false;
            QTest::addRow("slash%s", tag) << QStringLiteral("a/b.jpg") << windows << false;
            QTest::addRow("newline%s", tag) << QStringLiteral("a\nb.jpg") << windows << false;
            QTest::addRow("tab%s", tag) << QStringLiteral("a\tb.jpg") << windows << false;
            // The explicit length carries the NUL into the string, which would otherwise be just
            // "a".
            QTest::addRow("nul%s", tag) << QString(QLatin1String("a\0b", 3)) << windows << false;
            // The literal is split because 'b' is a hex digit and would be read as part of the \x
            // escape.
            QTest::addRow("del%s", tag) << QStringLiteral("a\x7f" "b.jpg") << windows << false;
            QTest::addRow("C1 control%s", tag) << QString(QChar(0x85)) << windows << false;
            // The limit is 255 bytes of UTF-8, not 255 characters.
            QTest::addRow("255 bytes%s", tag) << QString(251, QLatin1Char('a')) + QStringLiteral(".jpg")
                                              << windows << true;
            // 252 letters and the 4 of ".jpg" make 256 bytes, one over the limit; the row above
            // stops at 251 + 4 = 255.
            QTest::addRow("256 bytes%s", tag) << QString(252, QLatin1Char('a')) + QStringLiteral(".jpg")
                                              << windows << false;
            // Each of these characters takes three bytes in UTF-8, so a check that counted
            // characters would let the name through.
            QTest::addRow("100 characters, 300 bytes%s", tag) << QString(100, QChar(0x98CE)) << windows
                                                              << false;
        }
        // Letter case does not matter, and what counts is the part before the first dot:
        // "LPT9.tar.gz" is refused for its LPT9.
        const QStringList devices = {QStringLiteral("CON"), QStringLiteral("prn.jpg"),
                                     QStringLiteral("Aux.png"), QStringLiteral("NUL"),
                                     QStringLiteral("com1.jpg"), QStringLiteral("LPT9.tar.gz")};
        for (const QString &name : devices) {
            QTest::addRow("device %s", qPrintable(name)) << name << true << false;
            QTest::addRow("device %s, posix", qPrintable(name)) << name << false << true;
        }
        // Looping over a QByteArray leaves out the terminating NUL, which a loop over the bare
        // literal would include as an eighth character.
        for (const char c : QByteArray("<>:\"|?*")) {
            const QString name = QStringLiteral("a") + QLatin1Char(c) + QStringLiteral("b.jpg");
            QTest::addRow("windows %c", c) << name << true << false;
        }
    }

    void isSafeFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, windowsRules);
        QFETCH(bool, safe);
        QString why;
        QCOMPARE(::isSafeFileName(name, &why, windowsRules), safe);
        // The reason has to be filled in exactly when the name is refused, since the worker's
        // failure line is built around it.
        QCOMPARE(why.isEmpty(), safe);
    }

    void pathExistsMake()
    {
        // Neither parent exists yet, so the whole chain of folders has to be made in one call.
        path_exists_make(QStringLiteral("wallhaven/deep/er"));
        QVERIFY(QFileInfo(QStringLiteral("wallhaven/deep/er")).isDir());
        // An existing folder is left as it is.
        QFile marker(QStringLiteral("wallhaven/deep/er/keep"));
        // An empty marker is enough: if the folder were removed and made anew, the file would be
        // gone.
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        path_exists_make(QStringLiteral("wallhaven/deep/er"));
        QVERIFY(marker.exists());
        // Something that is not a folder is not replaced.
        QFile file(QStringLiteral("plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        path_exists_make(QStringLiteral("plain"));
        QVERIFY(QFileInfo(QStringLiteral("plain")).isFile());
    }

    // The worker's whole behaviour against a loopback server: console lines,
    // emitted percentages, what ends up in "wallhaven", requests made.
    void download_data()
    {
        // "path" is put behind the server's address. "before" seeds the folder, "files" is its
        // exact content afterwards, and "folder" tells whether it exists at all. "steps" of just
        // -1 stands for a body that broke off, where the exact percentages are not fixed.
        QTest::addColumn<QString>("path");
        QTest::addColumn<Routes>("routes");
        QTest::addColumn<Files>("before");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<Files>("files");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("requests");

        // 2500 bytes are read as 1024, 1024 and 452, which gives the steps 40, 81 and 100 in the
        // rows that serve this body whole.
        const QByteArray body = noiseBytes(2500);
        const QString a = QStringLiteral("/full/aa/wallhaven-a1.jpg");
        QTest::newRow("200 with length")
            << a << Routes{{a.toLatin1(), ScriptedReply::ok(body)}} << Files()
            << QStringList{QStringLiteral("%1") + a} << QList<int>{40, 81, 100}
            << Files{{QStringLiteral("wallhaven-a1.jpg"), body}} << true << 0 << 1;

        // An address that brought no answer is not printed: the one line expected is that of the
        // .png.
        QTest::newRow("no answer, then .png")
            << QStringLiteral("/full/bb/wallhaven-b1.jpg")
            << Routes{{"/full/bb/wallhaven-b1.jpg", noAnswer()},
                      {"/full/bb/wallhaven-b1.png", ScriptedReply::ok(body)}}
            << Files() << QStringList{QStringLiteral("%1/full/bb/wallhaven-b1.png")}
            << QList<int>{40, 81, 100} << Files{{QStringLiteral("wallhaven-b1.png"), body}}
            << true << 0 << 2;

        // A 200 without a length is not good enough at first. Its address is printed, but its
        // bytes are dropped once the .png brings a usable answer.
        QTest::newRow("no length, then .png")
            << QStringLiteral("/full/cc/wallhaven-c1.jpg")
            << Routes{{"/full/cc/wallhaven-c1.jpg", withoutLength(ScriptedReply::ok("jpeg bytes"))},
                      {"/full/cc/wallhaven-c1.png", ScriptedReply::ok(body)}}
            << Files()
            << QStringList{QStringLiteral("%1/full/cc/wallhaven-c1.jpg"),
                           QStringLiteral("%1/full/cc/wallhaven-c1.png")}
            << QList<int>{40, 81, 100} << Files{{QStringLiteral("wallhaven-c1.png"), body}}
            << true << 0 << 2;

        // The body is in order and twelve bytes long; the fraction in the header alone sends the
        // worker on to the .png.
        ScriptedReply fraction = ScriptedReply::ok("twelve bytes");
        fraction.headers = {{"Content-Length", "12.5"}};
        QTest::newRow("length 12.5, then .png")
            << QStringLiteral("/full/dd/wallhaven-d1.jpg")
            << Routes{{"/full/dd/wallhaven-d1.jpg", fraction},
                      {"/full/dd/wallhaven-d1.png", ScriptedReply::ok(body)}}
            << Files()
            << QStringList{QStringLiteral("%1/full/dd/wallhaven-d1.jpg"),
                           QStringLiteral("%1/full/dd/wallhaven-d1.png")}
            << QList<int>{40, 81, 100} << Files{{QStringLiteral("wallhaven-d1.png"), body}}
            << true << 0 << 2;

        // The replacement covers the whole address, folder names included: "e.jpg" in the middle
        // becomes "e.png" too.
        QTest::newRow(".jpg twice")
            << QStringLiteral("/full/e.jpg/wallhaven-e1.jpg")
            << Routes{{"/full/e.jpg/wallhaven-e1.jpg", noAnswer()},
                      {"/full/e.png/wallhaven-e1.png", ScriptedReply::ok(body)}}
            << Files()
            << QStringList{QStringLiteral("%1/full/e.png/wallhaven-e1.png")}
            << QList<int>{40, 81, 100} << Files{{QStringLiteral("wallhaven-e1.png"), body}}
            << true << 0 << 2;

        // Both answers lack a length: asked twice unchanged, the error printed,
        // and the 200 in hand saved whole with 100 at the end.
        const QString f = QStringLiteral("/full/ff/wallhaven-f1.webp");
        // With no ".jpg" in the address there is nothing to swap, so a single route serves both
        // requests. Without a length no percentages can be worked out, hence the lone 100.
        QTest::newRow("no .jpg, no length twice")
            << f << Routes{{f.toLatin1(), withoutLength(ScriptedReply::ok(body))}} << Files()
            << QStringList{QStringLiteral("%1") + f, QStringLiteral("%1") + f,
                           QStringLiteral("%1") + f +
                               QStringLiteral(": the answer has no \"content-length\"")}
            << QList<int>{100} << Files{{QStringLiteral("wallhaven-f1.webp"), body}} << true
            << 0 << 2;

        // The first answer stays in hand when the second brings none; it is
        // saved under the name of the address finally asked for.
        QTest::newRow("no length, then no answer")
            << QStringLiteral("/full/gg/wallhaven-g1.jpg")
            << Routes{{"/full/gg/wallhaven-g1.jpg", withoutLength(ScriptedReply::ok(body))},
                      {"/full/gg/wallhaven-g1.png", noAnswer()}}
            << Files()
            << QStringList{QStringLiteral("%1/full/gg/wallhaven-g1.jpg"),
                           QStringLiteral("~%1/full/gg/wallhaven-g1.png")}
            << QList<int>{100} << Files{{QStringLiteral("wallhaven-g1.jpg"), body}} << true << 0
            << 2;

        // The length settles whether to ask again, not the status: this 404 ends the matter after
        // one request. Nothing is saved, and it does not count as a failed download.
        QTest::newRow("404 with length")
            << QStringLiteral("/full/hh/wallhaven-h1.jpg")
            << Routes{{"/full/hh/wallhaven-h1.jpg", ScriptedReply::withStatus(404, "not here")}}
            << Files() << QStringList{QStringLiteral("%1/full/hh/wallhaven-h1.jpg")} << QList<int>()
            << Files() << true << 0 << 1;

        // The complaint about the length is printed, but an answer did come, so download_failed
        // stays silent; the 404 page is not saved.
        QTest::newRow("second attempt 404 without length")
            << QStringLiteral("/full/ii/wallhaven-i1.jpg")
            << Routes{{"/full/ii/wallhaven-i1.jpg", noAnswer()},
                      {"/full/ii/wallhaven-i1.png",
                       withoutLength(ScriptedReply::withStatus(404, "not here"))}}
            << Files()
            << QStringList{QStringLiteral("%1/full/ii/wallhaven-i1.png"),
                           QStringLiteral("%1/full/ii/wallhaven-i1.png: the answer has no "
                                          "\"content-length\"")}
            << QList<int>() << Files() << true << 0 << 2;

        // No chunk arrives, so there is no step, not even 100, but the empty file is still made.
        QTest::newRow("empty body")
            << QStringLiteral("/full/jj/wallhaven-j1.jpg")
            << Routes{{"/full/jj/wallhaven-j1.jpg", ScriptedReply::ok(QByteArray())}} << Files()
            << QStringList{QStringLiteral("%1/full/jj/wallhaven-j1.jpg")} << QList<int>()
            << Files{{QStringLiteral("wallhaven-j1.jpg"), QByteArray()}} << true << 0 << 1;

        // The old file is much longer than the new one, so a write over it without cutting it
        // would leave a tail of 'o'. The second file shows that its neighbours are not touched.
        QTest::newRow("overwrite")
            << QStringLiteral("/full/kk/wallhaven-k1.jpg")
            << Routes{{"/full/kk/wallhaven-k1.jpg", ScriptedReply::ok("new")}}
            << Files{{QStringLiteral("wallhaven-k1.jpg"), QByteArray(5000, 'o')},
                     {QStringLiteral("other.jpg"), "keep"}}
            << QStringList{QStringLiteral("%1/full/kk/wallhaven-k1.jpg")} << QList<int>{100}
            << Files{{QStringLiteral("wallhaven-k1.jpg"), "new"},
                     {QStringLiteral("other.jpg"), "keep"}}
            << true << 0 << 1;

        // Announced is the compressed length; the decoded body runs past it.
        const QByteArray plain = noiseBytes(3000) + QByteArray(7000, '\0');
        // The 7000 zeros pack down to very little, so far fewer than 10000 bytes are announced. If
        // it were 3000, the last step would be 333, as the percentage is not capped at 100.
        const QByteArray packed = gzipped(plain);
        ScriptedReply gzip = ScriptedReply::ok(packed);
        gzip.headers = {{"Content-Encoding", "gzip"}};
        QTest::newRow("gzip longer than announced")
            << QStringLiteral("/full/ll/wallhaven-l1.jpg")
            << Routes{{"/full/ll/wallhaven-l1.jpg", gzip}} << Files()
            << QStringList{QStringLiteral("%1/full/ll/wallhaven-l1.jpg")}
            << percentages(plain.size(), packed.size())
            << Files{{QStringLiteral("wallhaven-l1.jpg"), plain}} << true << 0 << 1;

        // 150000 bytes make 146 full chunks and one of 496, so 147 steps. Steps come per chunk,
        // not per new percentage: the first four are 0, 1, 2, 2.
        ScriptedReply large;
        large.generatedSize = 150000;
        QTest::newRow("more than 100 chunks")
            << QStringLiteral("/full/mm/wallhaven-m1.jpg")
            << Routes{{"/full/mm/wallhaven-m1.jpg", large}} << Files()
            << QStringList{QStringLiteral("%1/full/mm/wallhaven-m1.jpg")}
            << percentages(150000, 150000)
            << Files{{QStringLiteral("wallhaven-m1.jpg"), generatedBody(150000)}} << true << 0 << 1;

        // Sent in chunks so that the body arrives in spite of the 0. A percentage of 0 cannot be
        // worked out, so a single 100 at the end is expected instead of three steps.
        ScriptedReply zeroLength = ScriptedReply::ok(body);
        zeroLength.headers = {{"Content-Length", "0"}};
        zeroLength.chunked = true;
        QTest::newRow("length 0 with a body")
            << QStringLiteral("/full/nn/wallhaven-n1.jpg")
            << Routes{{"/full/nn/wallhaven-n1.jpg", zeroLength}} << Files()
            << QStringList{QStringLiteral("%1/full/nn/wallhaven-n1.jpg")} << QList<int>{100}
            << Files{{QStringLiteral("wallhaven-n1.jpg"), body}} << true << 0 << 1;

        // Failures: one line naming the address, download_failed, nothing under the name.
        ScriptedReply cut = ScriptedReply::ok(noiseBytes(10000));
        // Half of the announced bytes arrive, so the steps stay at 50 or below. The "older" file
        // must survive, so the cut body may not be written straight to its name.
        cut.dropAfter = 5000;
        QTest::newRow("body cut off")
            << QStringLiteral("/full/oo/wallhaven-o1.jpg")
            << Routes{{"/full/oo/wallhaven-o1.jpg", cut}}
            << Files{{QStringLiteral("wallhaven-o1.jpg"), "older"}}
            << QStringList{QStringLiteral("%1/full/oo/wallhaven-o1.jpg"),
                           QStringLiteral("~下载失败：%1/full/oo/wallhaven-o1.jpg："
                                          "the body broke off: ")}
            << QList<int>{-1} << Files{{QStringLiteral("wallhaven-o1.jpg"), "older"}} << true << 1
            << 1;

        // With no answer in hand the worker gives up before it makes the folder. The failure names
        // the .png, the address asked for last.
        QTest::newRow("no answer twice")
            << QStringLiteral("/full/pp/wallhaven-p1.jpg")
            << Routes{{"/full/pp/wallhaven-p1.jpg", noAnswer()},
                      {"/full/pp/wallhaven-p1.png", noAnswer()}}
            << Files()
            << QStringList{QStringLiteral("~%1/full/pp/wallhaven-p1.png"),
                           QStringLiteral("下载失败：%1/full/pp/wallhaven-p1.png：no answer")}
            << QList<int>() << Files() << false << 1 << 2;

        // The last part of each address is an empty name, "..", "." or a name with a backslash,
        // which isSafeFileName() refuses under either rule set.
        const QStringList refused = {QStringLiteral("/full/qq/"), QStringLiteral("/full/qq/.."),
                                     QStringLiteral("/full/qq/."),
                                     QStringLiteral("/full/qq/a\\b.jpg")};
        // Refused before anything is asked for.
        for (const QString &path : refused) {
            // No route is needed: the fallback in download() would answer a stray request, and the
            // expected count of 0 would then fail.
            QTest::addRow("refused name %s", qPrintable(path))
                << path << Routes() << Files() << QStringList{QStringLiteral("~下载失败：%1") + path}
                << QList<int>() << Files() << false << 1 << 0;
        }
        // 10 bytes of "wallhaven-", 236 of x, 6 for the two Chinese characters and 4 of ".jpg"
        // make 256. It is just 252 characters, so the bytes must be what is counted.
        const QString longName = QStringLiteral("/full/qq/wallhaven-") + QString(236, QLatin1Char('x'))
                                 + QString::fromUtf8("风景.jpg"); // 256 bytes in UTF-8
        // 10 + 241 + 4 = 255 bytes, the longest name that is still accepted and saved.
        const QString longestName = QStringLiteral("/full/qq/wallhaven-") + QString(241, QLatin1Char('x'))
                                    + QStringLiteral(".jpg"); // 255 bytes
        QTest::newRow("name of 255 bytes")
            << longestName << Routes{{longestName.toLatin1(), ScriptedReply::ok(body)}} << Files()
            << QStringList{QStringLiteral("%1") + longestName} << QList<int>{40, 81, 100}
            << Files{{longestName.section(QLatin1Char('/'), -1), body}} << true << 0 << 1;
        QTest::newRow("name of 256 bytes")
            << longName << Routes() << Files()
            << QStringList{QStringLiteral("下载失败：%1") + longName
                           + QStringLiteral("：file name is 256 bytes long, more than 255")}
            << QList<int>() << Files() << false << 1 << 0;

        // Two lengths that differ: no usable length, so the .png is asked for.
        ScriptedReply twoLengths = ScriptedReply::ok("0123456789");
        // The body has ten bytes but the last header says 5, so a client that goes by the last one
        // hands over just half of the body as if it were complete.
        twoLengths.headers = {{"Content-Length", "10"}, {"Content-Length", "5"}};
        QTest::newRow("differing lengths, then .png")
            << QStringLiteral("/full/rr/wallhaven-r1.jpg")
            << Routes{{"/full/rr/wallhaven-r1.jpg", twoLengths},
                      {"/full/rr/wallhaven-r1.png", ScriptedReply::ok(body)}}
            << Files()
            << QStringList{QStringLiteral("%1/full/rr/wallhaven-r1.jpg"),
                           QStringLiteral("%1/full/rr/wallhaven-r1.png")}
            << QList<int>{40, 81, 100} << Files{{QStringLiteral("wallhaven-r1.png"), body}}
            << true << 0 << 2;
        // Both answers so: the one in hand is never saved short as whole.
        const QString s = QStringLiteral("/full/ss/wallhaven-s1.webp");
        // The address has no ".jpg", so the same answer comes twice. The five bytes received do
        // not match both announced values, so the download fails instead of saving a shortened
        // file.
        QTest::newRow("differing lengths twice")
            << s << Routes{{s.toLatin1(), twoLengths}} << Files()
            << QStringList{QStringLiteral("%1") + s, QStringLiteral("%1") + s,
                           QStringLiteral("%1") + s
                               + QStringLiteral(": the answer gives differing \"content-length\" values: 10, 5"),
                           QStringLiteral("下载失败：%1") + s
                               + QStringLiteral("：the body has 5 bytes, the answer announced 10, 5")}
            << QList<int>() << Files() << true << 1 << 2;
        // The other way round: the last header asks for ten bytes and five are sent. The wording
        // of this failure is left open by the "~".
        ScriptedReply twoLengthsShort = ScriptedReply::ok("01234");
        twoLengthsShort.headers = {{"Content-Length", "5"}, {"Content-Length", "10"}};
        QTest::newRow("differing lengths twice, body short of the last")
            << s << Routes{{s.toLatin1(), twoLengthsShort}} << Files()
            << QStringList{QStringLiteral("%1") + s, QStringLiteral("%1") + s,
                           QStringLiteral("%1") + s
                               + QStringLiteral(": the answer gives differing \"content-length\" values: 5, 10"),
                           QStringLiteral("~下载失败：%1") + s}
            << QList<int>() << Files() << true << 1 << 2;

        // A length libcurl refuses is an answer without a usable length too.
        for (const char *value : {"abc", "-1"}) {
            // The short body would show up in the folder if this answer were saved after all.
            ScriptedReply refusedLength = ScriptedReply::ok("jpeg bytes");
            refusedLength.headers = {{"Content-Length", value}};
            QTest::addRow("length %s, then .png", value)
                << QStringLiteral("/full/tt/wallhaven-t1.jpg")
                << Routes{{"/full/tt/wallhaven-t1.jpg", refusedLength},
                          {"/full/tt/wallhaven-t1.png", ScriptedReply::ok(body)}}
                << Files()
                << QStringList{QStringLiteral("%1/full/tt/wallhaven-t1.jpg"),
                               QStringLiteral("%1/full/tt/wallhaven-t1.png")}
                << QList<int>{40, 81, 100} << Files{{QStringLiteral("wallhaven-t1.png"), body}}
                << true << 0 << 2;
        }
    }

    void download()
    {
        QFETCH(QString, path);
        QFETCH(Routes, routes);
        QFETCH(Files, before);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, steps);
        QFETCH(Files, files);
        QFETCH(bool, folder);
        QFETCH(int, failed);
        QFETCH(int, requests);

        // A new server for each row, so its request count starts at 0.
        TestServer server;
        for (const auto &route : qAsConst(routes))
            server.route(route.first, route.second);
        // Whatever has no route is an ordinary image.
        server.setFallback([](const RecordedRequest &) { return ScriptedReply::ok("image"); });
        // The folder is made here just for rows that need old files; in the others the worker has
        // to make it, or leave it out, itself.
        if (!before.isEmpty()) {
            QVERIFY(QDir().mkpath(QStringLiteral("wallhaven")));
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                // The file is closed at the end of each pass, so its content is on disk before the
                // worker starts.
                QFile file(QStringLiteral("wallhaven/") + it.key());
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(it.value());
            }
        }

        Run run;
        runWorker(server.baseUrl() + path, run);
        // A failed check inside runWorker() or compareLines() ends that helper only; without this
        // the test would go on with a half-filled run.
        if (QTest::currentTestFailed())
            return;
        compareLines(run.lines, lines, server.baseUrl());
        if (QTest::currentTestFailed())
            return;
        // How much arrives before the break is a matter of timing, so just the bounds are checked:
        // at least one step, and none of 100.
        if (steps == QList<int>{-1}) {
            // Broken off: whatever came in was reported, short of 100.
            QVERIFY(!run.steps.isEmpty());
            for (int s : run.steps)
                QVERIFY(s < 100);
        } else {
            QCOMPARE(run.steps, steps);
        }
        QCOMPARE(run.failed, failed);
        QCOMPARE(QFileInfo(QStringLiteral("wallhaven")).isDir(), folder);
        // Compares the whole folder, so a temporary file left behind fails the row as well.
        QCOMPARE(folderContents(), files);
        QCOMPARE(server.requests().size(), requests);
    }

    void downloadHttps()
    {
        TestServer server(TestServer::Mode::Https);
        // The address names a public host, while the request has to end up at the loopback server,
        // with the certificate checked against that host name.
        server.pinHosts({QStringLiteral("w.wallhaven.cc")});
        const QByteArray body = noiseBytes(5000);
        server.route("/full/zz/wallhaven-zz9.jpg", ScriptedReply::ok(body));
        const QString url = QStringLiteral("https://w.wallhaven.cc/full/zz/wallhaven-zz9.jpg");
        Run run;
        runWorker(url, run);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.lines, QStringList{url});
        // For 5000 bytes this is 20, 40, 61, 81, 100.
        QCOMPARE(run.steps, percentages(5000, 5000));
        QCOMPARE(folderContents(), (Files{{QStringLiteral("wallhaven-zz9.jpg"), body}}));
        // Relies on the user agent being the first entry of HEADERS; reordering that list breaks
        // this check.
        QCOMPARE(server.requests().at(0).header("user-agent"), HEADERS.at(0).second);
    }

    void folderIsAFile()
    {
        TestServer server;
        // The server has a good answer ready, so the failure can come from the folder alone.
        server.route("/full/aa/wallhaven-w1.jpg", ScriptedReply::ok("image"));
        QFile blocker(QStringLiteral("wallhaven"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();

        const QString url = server.baseUrl() + QStringLiteral("/full/aa/wallhaven-w1.jpg");
        Run run;
        runWorker(url, run);
        if (QTest::currentTestFailed())
            return;
        // The address is printed before the failure, so the request is made before the folder is
        // looked at. The outer parentheses keep the commas in the braces from splitting the
        // macro's arguments.
        QCOMPARE(run.lines, (QStringList{url, QStringLiteral("下载失败：") + url +
                                                  QStringLiteral("：\"wallhaven\" is not a folder")}));
        QCOMPARE(run.failed, 1);
        QVERIFY(run.steps.isEmpty());
        QVERIFY(blocker.open(QIODevice::ReadOnly));
        QCOMPARE(blocker.readAll(), QByteArray("not a folder"));
        // The blocking file has to be the sole entry: no temporary file may turn up beside it in
        // the working directory.
        QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("wallhaven")});
    }

    // A folder where no file can be made, even with every right: /proc.
    void unwritableFolder()
    {
        TestServer server;
        server.route("/full/aa/wallhaven-u1.jpg", ScriptedReply::ok("image"));
        // The link passes as a folder, so the worker gets beyond the check that folderIsAFile()
        // tests and fails when it creates the file. File permissions would not do, as root ignores
        // them.
        QVERIFY(QFile::link(QStringLiteral("/proc"), QStringLiteral("wallhaven")));
        const QString url = server.baseUrl() + QStringLiteral("/full/aa/wallhaven-u1.jpg");
        Run run;
        runWorker(url, run);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.lines.size(), 2);
        // Just the beginning is compared, because the system's own reason may follow.
        QVERIFY2(run.lines.at(1).startsWith(QStringLiteral("下载失败：") + url +
                                            QStringLiteral("：cannot create the file")),
                 qPrintable(run.lines.at(1)));
        QCOMPARE(run.failed, 1);
        QVERIFY(run.steps.isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral("/proc/wallhaven-u1.jpg")));
    }

    // Same name at once: each writes its own temporary file, the one that stays is whole.
    void sameNameAtOnce()
    {
        // A connection thread per download; neither answer starts before both
        // requests are in, so both bodies come in together.
        TestServer server(TestServer::Mode::Http, 2);
        // 40 chunks of 1024 bytes, which is where the 40 steps per worker come from.
        const QByteArray body = noiseBytes(40 * 1024);
        ScriptedReply slow = ScriptedReply::ok(body);
        // One chunk every 10 ms spreads the body over about 0.4 seconds, so the two transfers
        // overlap while they write.
        slow.dripBytes = 1024;
        slow.dripIntervalMs = 10;
        // Shared by both calls of the handler, which run in different connection threads. With a
        // single thread the first wait would hold up the very request it is waiting for.
        auto bothIn = std::make_shared<Rendezvous>(2, std::chrono::seconds(20));
        server.setFallback([bothIn, slow](const RecordedRequest &) {
            bothIn->wait();
            return slow;
        });
        const QString url = server.baseUrl() + QStringLiteral("/full/aa/wallhaven-same.jpg");

        QPointer<WorkThread> first = new WorkThread(url);
        QPointer<WorkThread> second = new WorkThread(url);
        std::atomic_int firstSteps{0};
        std::atomic_int secondSteps{0};
        // A direct connection counts in the worker's own thread as the signal is sent, without
        // waiting for the event loop. The counters are atomic because the test reads them from
        // another thread.
        connect(first.data(), &WorkThread::thread_step, first.data(), [&](int) { ++firstSteps; },
                Qt::DirectConnection);
        connect(second.data(), &WorkThread::thread_step, second.data(), [&](int) { ++secondSteps; },
                Qt::DirectConnection);
        first->start();
        second->start();
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && second.isNull(), 60000);
        // Proves that the two answers really were under way together; otherwise the test would
        // pass without having tried the clash.
        QCOMPARE(server.peakInFlight(), 2);
        QCOMPARE(firstSteps.load(), 40);
        QCOMPARE(secondSteps.load(), 40);
        // One file with the full body: neither a mixture of the two nor a leftover temporary file.
        QCOMPARE(folderContents(), (Files{{QStringLiteral("wallhaven-same.jpg"), body}}));
    }

    void manyAtOnce()
    {
        TestServer server(TestServer::Mode::Https);
        server.pinHosts({QStringLiteral("w.wallhaven.cc")});
        const int count = 24;
        Files expected;
        QList<QPointer<WorkThread>> workers;
        std::atomic_int failures{0};
        for (int i = 0; i < count; ++i) {
            // Each body has a length of its own, 65536 + i bytes, so content saved under another
            // download's name would be noticed.
            const QByteArray body = noiseBytes(64 * 1024 + i);
            const QString name = QStringLiteral("wallhaven-many%1.jpg").arg(i);
            ScriptedReply reply = ScriptedReply::ok(body);
            reply.dripBytes = 8192;
            reply.dripIntervalMs = 5;
            server.route("/full/mm/" + name.toLatin1(), reply);
            expected.insert(name, body);
            WorkThread *worker = new WorkThread(QStringLiteral("https://w.wallhaven.cc/full/mm/") + name);
            connect(worker, &WorkThread::download_failed, worker, [&] { ++failures; },
                    Qt::DirectConnection);
            workers << worker;
        }
        // Started in a loop of their own, after the routes are set and the signals connected, so
        // that the downloads begin close together.
        for (const QPointer<WorkThread> &worker : qAsConst(workers))
            worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(workers.cbegin(), workers.cend(),
                                             [](const QPointer<WorkThread> &w) { return w.isNull(); }),
                                 60000);
        QCOMPARE(failures.load(), 0);
        QCOMPARE(folderContents(), expected);
        // One line per download, its address; a retry or a failure would add more.
        QCOMPARE(Console::takeCaptured().size(), count);
    }

    // Stalled and slow transfers are all ended, waited for, reported and leave nothing behind.
    void abandonAll()
    {
        TestServer server;
        ScriptedReply stalled = ScriptedReply::ok(noiseBytes(100000));
        // Sends 3000 of 100000 bytes and then keeps the connection open, so this worker is stuck
        // reading a body.
        stalled.stallAfter = 3000;
        server.route("/full/aa/wallhaven-stall.jpg", stalled);
        ScriptedReply slow = ScriptedReply::ok(noiseBytes(100000));
        // 512 bytes every 50 ms would take about ten seconds for the whole body, so this worker is
        // still busy when it is abandoned.
        slow.dripBytes = 512;
        slow.dripIntervalMs = 50;
        server.route("/full/aa/wallhaven-slow.jpg", slow);
        ScriptedReply late = ScriptedReply::ok("late");
        // No answer comes for a minute, so this worker is caught while it waits for one and not
        // while it reads.
        late.delayMs = 60000;
        server.route("/full/aa/wallhaven-late.jpg", late);

        QStringList urls;
        for (const char *name : {"stall", "slow", "late"})
            urls << server.baseUrl() + QStringLiteral("/full/aa/wallhaven-%1.jpg").arg(QLatin1String(name));
        QList<QPointer<WorkThread>> workers;
        std::atomic_int steps{0};
        for (const QString &url : qAsConst(urls)) {
            WorkThread *worker = new WorkThread(url);
            connect(worker, &WorkThread::thread_step, worker, [&](int) { ++steps; },
                    Qt::DirectConnection);
            workers << worker;
            worker->start();
        }
        // Both bodies have begun and the last request is waiting for its answer.
        QTRY_VERIFY_WITH_TIMEOUT(steps >= 4 && server.requestCount("/full/aa/wallhaven-late.jpg") == 1,
                                 10000);
        QElapsedTimer clock;
        clock.start();
        // Has to block until the workers are gone: the pointers are checked right afterwards, with
        // no event loop run in between that could still delete them.
        WorkThread::abandonAll();
        // Loose: a transfer that ignored the abort would hang here for a minute.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        for (const QPointer<WorkThread> &worker : qAsConst(workers))
            QVERIFY(worker.isNull());

        // The capture may also hold the addresses printed when the answers came in, so the lines
        // about abandoned downloads are picked out by their prefix.
        QStringList lines = Console::takeCaptured();
        QStringList abandoned;
        for (const QString &line : qAsConst(lines)) {
            if (line.startsWith(QStringLiteral("下载已放弃：")))
                abandoned << line.mid(QStringLiteral("下载已放弃：").size());
        }
        // The order in which the workers report their end is not fixed, so both lists are sorted
        // before they are compared.
        abandoned.sort();
        urls.sort();
        QCOMPARE(abandoned, urls);
        // Being abandoned is reported in its own words and must not be printed as a failed
        // download too.
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("下载失败")));
        QVERIFY(folderContents().isEmpty());
        // Nothing left to abandon.
        WorkThread::abandonAll();
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    void largeBodyKeepsMemoryFlat()
    {
        const qint64 size = 100LL * 1024 * 1024;
        TestServer server;
        ScriptedReply large;
        // The body is generated and not handed over as a byte array: the server lives in this
        // process, so a stored copy would count towards the memory measured here.
        large.generatedSize = size;
        server.route("/full/bb/wallhaven-big.jpg", large);

        // VmHWM is the peak of resident memory, which keeps a short-lived high that the current
        // size would miss. It is read before the download, so that just the rise is judged.
        const qint64 before = procStatusKiB("VmHWM");
        // Counts the steps. The spies in runWorker() would keep a record of each of the 102400
        // signals and so add to the memory measured.
        const WorkerRun run = runCountingSteps(server.baseUrl() + QStringLiteral("/full/bb/wallhaven-big.jpg"), 50000);
        QVERIFY(run.ended);
        // In KiB: the limit of 32 * 1024 is 32 MiB, against 102400 KiB for the body, so holding
        // the body in memory would go well past it.
        const qint64 growth = procStatusKiB("VmHWM") - before;
        // The size is a whole number of chunks, 104857600 / 1024 = 102400, so there is no shorter
        // one at the end to add.
        QCOMPARE(run.steps, int(size / 1024));
        QCOMPARE(run.last, 100);

        QFile file(QStringLiteral("wallhaven/wallhaven-big.jpg"));
        QCOMPARE(file.size(), size);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Spot checks instead of holding the whole expected body.
        for (qint64 offset : {qint64(0), qint64(1023), size / 2 + 7, size - 1}) {
            // The offsets are the first byte, the last one of the first chunk, one off a chunk
            // border in the middle and the very last, so a shifted or repeated chunk is likely to
            // show.
            QVERIFY(file.seek(offset));
            char c = 0;
            QVERIFY(file.getChar(&c));
            QCOMPARE(c, generatedByte(offset));
        }
        // Loosely: far less than the body.
        if (MEMORY_IS_MEASURABLE && before > 0)
            QVERIFY2(growth < 32 * 1024, qPrintable(QString::number(growth)));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this .cpp; without it
// the test would have no meta-object, and QtTest finds the slots through that.
QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
