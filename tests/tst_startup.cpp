/*
 * Serves as both the tests and the program under test. With one of four mode arguments, main hands
 * over to runProgram, which starts the application and prints its findings one per line; otherwise
 * the test class runs, and each test launches this same executable through runChild. The tests
 * then judge exit code, output lines and error text, so the strings printed by the child and those
 * expected by the tests must be changed together.
 */
#include "fixtures/search/sitepages.h"

#include "mainwindow/app.h"
#include "mainwindow/mainwindow.h"
#include "support/testserver.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <stdexcept>

// The program is run as it runs for the user, in a child process of this test:
// the child (this executable with a mode as first argument) calls app::run and
// reports what it sees once the window is shown.

namespace {

// Flushed at once so that a line is out even if the child ends abruptly afterwards. The parent
// decodes the output as UTF-8 and splits it at the newlines.
void report(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A row downloads from a server that stops in the middle of the body; once the
// download is under way an exception leaves the event loop.
void throwWhileDownloading(MainWindow &w)
{
    using namespace sitepages;
    auto *server = new TestServer(TestServer::Mode::Https);
    // It answers until the window goes, after the downloads have been dealt with.
    QObject::connect(&w, &QObject::destroyed, [server] { delete server; });
    // Page, thumbnail and full picture each use a different host name, so all three have to lead
    // to this server.
    server->pinHosts({QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc"),
                      QStringLiteral("w.wallhaven.cc")});
    const QStringList one = ids(1);
    routeThumbs(*server, one);
    server->route("/search?q=one", htmlReply(resultPage(one)));
    ScriptedReply stalled;
    // Announces 1048576 bytes but stops after 65536, a sixteenth of them, so the download cannot
    // complete by itself.
    stalled.generatedSize = 1 << 20;
    stalled.stallAfter = 1 << 16;
    const QString full = fullImageUrl(smallUrl(one.first()));
    server->route(targetOf(full), stalled);

    w.lineEdit->setText(QStringLiteral("https://wallhaven.cc/search?q=one"));
    // The order matters: the search supplies the rows, all_check ticks them, and download_checked
    // starts only what is ticked.
    w.search();
    w.all_check();
    w.download_checked();
    report(QStringLiteral("downloading: ") + full);
    // Checks every 10 ms until the server has one request open, then throws from inside a timer
    // slot, which makes the exception pass through the running event loop.
    auto *poll = new QTimer(&w);
    QObject::connect(poll, &QTimer::timeout, [server] {
        if (server->inFlight() == 1)
            throw std::runtime_error("fault in the event loop");
    });
    poll->start(10);
}

int runProgram(int argc, char *argv[], const char *mode)
{
    // Looked up before app::run; the test expects 0 here and 3 loaded icons later, so the
    // resources must become available during the run.
    report(QStringLiteral("icons before start: %1")
               .arg(QFile::exists(QStringLiteral(":/svgs/res/search.svg"))));
    // The callback runs after the window is shown but before the event loop starts, so whatever
    // needs the loop has to be queued on a timer.
    return app::run(argc, argv, [mode](MainWindow &w) {
        report(QStringLiteral("arguments: ") + QCoreApplication::arguments().mid(1).join(QLatin1Char('|')));
        int windows = 0;
        // Adds one for each visible top-level window, so a stray second window would show up as 2.
        for (QWidget *widget : QApplication::topLevelWidgets())
            windows += widget->isWindow() && widget->isVisible();
        report(QStringLiteral("windows: %1").arg(windows));
        // With the window type bits masked out, the frameless hint must be the only flag left; any
        // extra hint reports 0.
        report(QStringLiteral("frameless: %1")
                   .arg((w.windowFlags() & ~Qt::WindowType_Mask) == Qt::FramelessWindowHint));
        report(QStringLiteral("size: %1x%2").arg(w.width()).arg(w.height()));
        report(QStringLiteral("title: ") + w.windowTitle());
        int icons = 0;
        // A picture that fails to load has size 0x0 and is not counted.
        for (const char *path : {":/svgs/res/search.svg", ":/svgs/res/Minimize-1.svg",
                                 ":/svgs/res/关闭1.svg"})
            icons += QPixmap(QString::fromUtf8(path)).size() == QSize(200, 200);
        report(QStringLiteral("icons: %1").arg(icons));
        // Qt falls back to the executable's name when no application name was set, so a difference
        // means that one was set.
        report(QStringLiteral("application name set: %1")
                   .arg(QCoreApplication::applicationName()
                        != QFileInfo(QCoreApplication::applicationFilePath()).baseName()));
        report(QStringLiteral("style sheet: ") + qApp->styleSheet());
        report(QStringLiteral("dispatcher: ")
               + QString::fromLatin1(QAbstractEventDispatcher::instance()->metaObject()->className()));
        // The brackets tell a variable that is set but empty, shown as [], from one that is not
        // set at all.
        report(QStringLiteral("QT_NO_GLIB: ")
               + (qEnvironmentVariableIsSet("QT_NO_GLIB") ? QStringLiteral("[%1]").arg(qEnvironmentVariable("QT_NO_GLIB"))
                                                          : QStringLiteral("unset")));

        if (std::strcmp(mode, "--throw") == 0)
            throw std::runtime_error("check failed before the event loop");
        if (std::strcmp(mode, "--throw-in-loop") == 0) {
            throwWhileDownloading(w);
            return;
        }
        if (std::strcmp(mode, "--exit-3") == 0) {
            // Queued because an exit call made before the loop is running has no effect.
            QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
            return;
        }
        // Ends as the user ends it: releasing the close button.
        QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(w.pushButton_2, Qt::LeftButton); });
    });
}

// What a finished child left behind. The defaults describe a run that did not end properly, and
// they stay in place when runChild gives up.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList lines;
    QString errors;
};

// The child's environment is this one without QT_NO_GLIB, plus `environment`.
Run runChild(const QStringList &arguments, const QStringList &environment = {},
             const QString &workingDirectory = QString())
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_NO_GLIB"));
    // Splits at the first equals sign only: "QT_NO_GLIB=0" gives the value 0, and "QT_NO_GLIB="
    // sets the variable to an empty value.
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        child.setWorkingDirectory(workingDirectory);
    // The path is absolute, so the child is found whatever working directory was chosen.
    child.start(QCoreApplication::applicationFilePath(), arguments);
    Run run;
    // Also false when the child could not be started. After the kill, the second wait collects the
    // process before the QProcess object is destroyed.
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        run.errors = QStringLiteral("child did not end");
        return run;
    }
    run.exitCode = child.exitCode();
    run.status = child.exitStatus();
    run.lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    run.errors = QString::fromUtf8(child.readAllStandardError());
    return run;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeButtonEndsWithStatusZero()
    {
        // Covers non-ASCII text, an option Qt does not know and an empty argument. The empty one
        // comes last, so the expected line ends in a bar: "--close|alpha|关闭|--beta=1|".
        const QStringList passed{QStringLiteral("alpha"), QStringLiteral("关闭"),
                                 QStringLiteral("--beta=1"), QStringLiteral("")};
        const Run run = runChild(QStringList{QStringLiteral("--close")} + passed);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY(run.lines.contains(QStringLiteral("icons before start: 0")));
        // The command line reaches Qt as it was, the mode included.
        QVERIFY(run.lines.contains(QStringLiteral("arguments: --close|") + passed.join(QLatin1Char('|'))));
        QVERIFY(run.lines.contains(QStringLiteral("windows: 1")));
        QVERIFY(run.lines.contains(QStringLiteral("frameless: 1")));
        QVERIFY(run.lines.contains(QStringLiteral("size: 817x600")));
        QVERIFY(run.lines.contains(QStringLiteral("title: MainWindow")));
        QVERIFY(run.lines.contains(QStringLiteral("icons: 3")));
        QVERIFY(run.lines.contains(QStringLiteral("application name set: 0")));
        // contains compares whole lines, so this holds only if nothing follows the label, meaning
        // that no style sheet is set.
        QVERIFY(run.lines.contains(QStringLiteral("style sheet: ")));
        // Qt's own dispatcher, whose wake-ups coalesce under the download progress events.
        QVERIFY(run.lines.contains(QStringLiteral("dispatcher: QUnixEventDispatcherQPA")));
    }

    void userSettingOfQtNoGlibWins_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QString>("dispatcher");
        // runChild removes the variable, so the value 1 seen in the child must have been put there
        // by the program itself.
        QTest::newRow("unset") << QStringList() << QStringLiteral("[1]")
                               << QStringLiteral("QUnixEventDispatcherQPA");
        // Set but empty: Qt then picks GLib's dispatcher.
        QTest::newRow("set empty") << QStringList{QStringLiteral("QT_NO_GLIB=")} << QStringLiteral("[]")
                                   << QStringLiteral("QPAEventDispatcherGlib");
        // The user's 0 is left alone and still avoids GLib, as the choice depends on the value
        // being non-empty and not on what it says.
        QTest::newRow("set to 0") << QStringList{QStringLiteral("QT_NO_GLIB=0")} << QStringLiteral("[0]")
                                  << QStringLiteral("QUnixEventDispatcherQPA");
    }
    void userSettingOfQtNoGlibWins()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, seen);
        QFETCH(QString, dispatcher);
        const Run run = runChild({QStringLiteral("--close")}, environment);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(run.lines.contains(QStringLiteral("QT_NO_GLIB: ") + seen), qPrintable(run.lines.join(QLatin1Char('\n'))));
        QVERIFY(run.lines.contains(QStringLiteral("dispatcher: ") + dispatcher));
    }

    void exceptionInTheEventLoopStillAbandonsDownloads()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A directory of its own makes whatever the download writes easy to find afterwards.
        const Run run = runChild({QStringLiteral("--throw-in-loop")}, {}, dir.path());
        // A normal exit with status 1 shows that the exception was caught; an uncaught one would
        // have aborted the child.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("fault in the event loop")), qPrintable(run.errors));
        QString url;
        for (const QString &line : run.lines) {
            if (line.startsWith(QLatin1String("downloading: ")))
                url = line.mid(13);
        }
        QVERIFY(!url.isEmpty());
        // Waited for and reported as on a normal close; nothing of it written.
        QVERIFY2(run.lines.contains(QStringLiteral("下载已放弃：") + url), qPrintable(run.lines.join(QLatin1Char('\n'))));
        // Hidden files are listed too, so a partial file with a dot name would fail this. A
        // directory that was never created also gives an empty list.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("wallhaven"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void eventLoopResultIsNotTheStatus()
    {
        const Run run = runChild({QStringLiteral("--exit-3")});
        QCOMPARE(run.status, QProcess::NormalExit);
        // The child leaves its loop with 3, yet the process must still report 0.
        QCOMPARE(run.exitCode, 0);
    }

    void errorBeforeTheEventLoopEndsWithStatusOne()
    {
        const Run run = runChild({QStringLiteral("--throw")});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("check failed before the event loop")),
                 qPrintable(run.errors));
    }
};

int main(int argc, char *argv[])
{
    // Whole-string matches, so "--throw" does not catch "--throw-in-loop", and ordinary QtTest
    // options fall through to the tests. This must come before the application object below, since
    // app::run needs to be the one to set up Qt in the child.
    if (argc > 1
        && (std::strcmp(argv[1], "--close") == 0 || std::strcmp(argv[1], "--throw") == 0
            || std::strcmp(argv[1], "--exit-3") == 0 || std::strcmp(argv[1], "--throw-in-loop") == 0))
        return runProgram(argc, argv, argv[1]);

    // The parent shows no windows, so the core application is enough; runChild relies on it for
    // the path of this executable.
    QCoreApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
