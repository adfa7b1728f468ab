// The whole program closed while downloads run: exit status 0, every running
// download abandoned with one line, nothing partial left in "wallhaven".
#include "mainwindow/app.h"
#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "rows/lineitem.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QtTest>

#include <memory>

namespace {

// Filled while the program runs and just after it; the test slots only read it. The status of -1
// and the false flag make the tests fail if the run never got that far.
struct Outcome
{
    int status = -1;
    QStringList lines;
    QStringList files;
    QStringList fullUrls;
    bool started = false;
} outcome;

// Global because startDownloadsThenClose() returns while the downloads still need it; main()
// destroys it after app::run.
std::unique_ptr<TestServer> server;

// Runs inside the program once its window is shown.
void startDownloadsThenClose(MainWindow &window)
{
    server = std::make_unique<TestServer>(TestServer::Mode::Https);
    server->pinHosts({QStringLiteral("w.wallhaven.cc")});
    QList<LineItem *> rows;
    for (int i = 0; i < 3; ++i) {
        const QString id = QStringLiteral("clo00%1").arg(i);
        ScriptedReply reply = ScriptedReply::ok(noiseBytes(200000));
        // Row 0 gets 4096 bytes and then silence. The others get 196 pieces 50 ms apart, almost
        // ten seconds in all, so an early close finds all three unfinished.
        if (i == 0) {
            reply.stallAfter = 4096;
        } else {
            reply.dripBytes = 1024;
            reply.dripIntervalMs = 50;
        }
        server->route("/full/cl/wallhaven-" + id.toLatin1() + ".jpg", reply);
        auto *row = new LineItem(i + 1, QByteArray("0"),
                                 QStringLiteral("https://th.wallhaven.cc/small/cl/") + id +
                                     QStringLiteral(".jpg"),
                                 window.scrollAreaWidgetContents);
        row->checkBox->setChecked(true);
        rows << row;
        outcome.fullUrls << row->image_full_url;
    }
    window.itemlist = rows;
    window.download_checked();

    // Close by the window's own slot once every body has begun.
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, rows] {
        // A single row that has not begun puts the close off to the next tick. If the 15-second
        // timer closes first, started stays false and downloadsHadBegun() fails.
        for (LineItem *row : rows) {
            if (row->step <= 0)
                return;
        }
        outcome.started = true;
        window.windowclose();
    });
    poll->start(20);
    // Never hang the suite: close anyway after a while.
    QTimer::singleShot(15000, &window, &MainWindow::windowclose);
}

} // namespace

class TestCloseWhileDownloading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitsWithZero() { QCOMPARE(outcome.status, 0); }
    void downloadsHadBegun() { QVERIFY(outcome.started); }

    void oneLinePerAbandonedDownload()
    {
        QStringList abandoned;
        for (const QString &line : qAsConst(outcome.lines)) {
            if (line.startsWith(QStringLiteral("下载已放弃：")))
                abandoned << line.mid(QStringLiteral("下载已放弃：").size());
            QVERIFY2(!line.startsWith(QStringLiteral("下载失败")), qPrintable(line));
        }
        // Sorted on both sides, because the order in which downloads are given up is not fixed.
        abandoned.sort();
        QStringList expected = outcome.fullUrls;
        expected.sort();
        QCOMPARE(abandoned, expected);
    }

    void nothingPartialLeft() { QCOMPARE(outcome.files, QStringList()); }
};

int main(int argc, char *argv[])
{
    auto dir = std::make_unique<ScopedWorkDir>();
    if (!dir->isValid())
        return 2;
    Console::setCapturing(true);
    // The program sees only its own name; the real arguments go to QTest below.
    char *programArgs[] = {argv[0], nullptr};
    int programArgc = 1;
    outcome.status = app::run(programArgc, programArgs, startDownloadsThenClose);
    outcome.lines = Console::takeCaptured();
    // Read before dir.reset() removes the folder. Hidden files are listed too, so a leftover with
    // a dot name would show. A missing "wallhaven" gives an empty list as well.
    outcome.files = QDir(QStringLiteral("wallhaven"))
                        .entryList(QDir::Files | QDir::Hidden | QDir::System);
    server.reset();
    dir.reset();

    TestCloseWhileDownloading test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closewhiledownloading.moc"
