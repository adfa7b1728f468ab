// Runs the benchmarks and prints their table. Every figure is a ratio against a
// reference measured in the same run against the same loopback HTTPS server,
// because the machines are shared and their absolute times mean little.
//
//   plenvora_bench [--runs N] [--only download,parallel,search,startup] [--serve]
//
// --serve only starts the server with the benchmark routes, for experiments by hand.
//
// The program's side runs in child processes (plenvora_bench_client,
// plenvora_bench_startup) so that their CPU time and memory are their own; the
// environment variable PLENVORA_BENCH_WRAP puts a command in front of them
// (for instance "perf record -g -o /tmp/x.data").
#include "benchutil.h"

#include "support/testserver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// posix_spawnp takes the child's environment as an argument, and POSIX leaves this declaration to
// the program. Passing it hands the children what main sets with qputenv.
extern char **environ;

namespace {

// The same constant sizes the server's reply, is passed to the client as the expected length and
// checks the size of curl's file. The table labels spell out "256 MB" and "24 × 8 MB" as text, so
// they must be edited along with these values.
constexpr qint64 kBigSize = 256LL * 1024 * 1024;
constexpr qint64 kParallelSize = 8LL * 1024 * 1024;
constexpr int kParallelCount = 24;
// Put on the search page and on the thumbnails alike; the ideal time of a search is computed from
// it.
constexpr int kDelayMs = 200;

// What is known about one finished child. The initial values describe a child that could not be
// started: not ok, exit code -1, no time used.
struct Proc
{
    bool ok = false;
    int exitCode = -1;
    qint64 startNs = 0;
    double wallS = 0;
    double cpuS = 0;
    long maxRssKb = 0;
    QString log;
};

// Must be set before the first spawn, which builds its log path from it. main points it into its
// temporary directory, so the logs disappear with that directory.
QString g_logDir;

// Progress and errors go to standard error, which leaves standard output to the table so that it
// can be redirected on its own.
void say(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// Starts `argv` with standard output discarded, waits for it, and takes its
// resource use from wait4.
Proc spawn(QStringList argv, bool wrap)
{
    // The wrapper is split at spaces with no regard to quotes: "perf record -g" in front of
    // {client, download} gives {perf, record, -g, client, download}. An argument that itself
    // contains a space cannot be expressed this way.
    if (wrap) {
        const QString prefix = QString::fromLocal8Bit(qgetenv("PLENVORA_BENCH_WRAP")).trimmed();
        if (!prefix.isEmpty())
            argv = prefix.split(QLatin1Char(' '), Qt::SkipEmptyParts) + argv;
    }
    Proc p;
    // Counts over the whole process, so that a later child does not overwrite the log of an
    // earlier one: child-1.log, child-2.log and so on.
    static int serial = 0;
    p.log = g_logDir + QStringLiteral("/child-") + QString::number(++serial) + QStringLiteral(".log");
    const QByteArray logPath = QFile::encodeName(p.log);

    // store owns the bytes that cargv points into, so it is filled completely before the pointers
    // are taken and has to live until posix_spawnp has returned. The second loop takes non-const
    // references because the call wants char * and not const char *.
    std::vector<QByteArray> store;
    for (const QString &a : argv)
        store.push_back(a.toLocal8Bit());
    std::vector<char *> cargv;
    for (QByteArray &a : store)
        cargv.push_back(a.data());
    // The argument vector has to end in a null pointer; without it the call would read past the
    // end of the array.
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output would otherwise land in the middle of the table. Its standard
    // error goes to the log, from which the failure message below quotes.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // Taken before the spawn, so that creating and loading the process counts as part of its time.
    // The start-up benchmark subtracts this value from a time stamp written by the child, which
    // works only while both read the same clock.
    p.startNs = bench::monotonicNs();
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. On failure there is no child to wait for, so p
    // goes back with its initial values and ok stays false.
    if (rc != 0) {
        say(QStringLiteral("cannot start ") + argv.first());
        return p;
    }
    int status = 0;
    // wait4 reports this one child, together with descendants it has waited for itself; getrusage
    // with RUSAGE_CHILDREN would add up the children of all earlier runs. For a wrapped command
    // the figures therefore include the wrapper.
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    p.wallS = double(bench::monotonicNs() - p.startNs) / 1e9;
    p.cpuS = bench::cpuSeconds(ru);
    p.maxRssKb = ru.ru_maxrss;
    // The shell's convention for a child ended by a signal: signal 9 gives 128 + 9 = 137, which
    // cannot be mistaken for success.
    p.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    p.ok = p.exitCode == 0;
    if (!p.ok) {
        QFile f(p.log);
        f.open(QIODevice::ReadOnly);
        // Only the first 300 characters of the command are shown, because a curl call with 64
        // thumbnails is very long, and only the last 2000 bytes of the log, where the final error
        // stands.
        say(argv.join(QLatin1Char(' ')).left(300) + QStringLiteral(" exited with ")
            + QString::number(p.exitCode) + QStringLiteral(":\n")
            + QString::fromLocal8Bit(f.readAll().right(2000)));
    }
    return p;
}

// Takes a copy, so that sorting leaves the caller's values in run order. {3, 1, 2} gives 2, {1, 2,
// 3, 4} gives 2.5, and an empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Three lists with one entry per successful run, at matching indexes. The ratio is formed within a
// run, so that load on the machine that slows both sides cancels out. The median ratio can
// therefore differ from the ratio of the medians: {1, 4, 3} against {1, 2, 3} has ratios {1, 2, 1}
// with median 1, while the medians give 3 / 2 = 1.5.
struct Series
{
    std::vector<double> ours, reference, ratio;
    void add(double o, double r)
    {
        ours.push_back(o);
        reference.push_back(r);
        // A reference of zero yields a ratio of 0 instead of a division by zero.
        ratio.push_back(r > 0 ? o / r : 0);
    }
};

// One table line as finished text; a field left empty prints as an empty cell.
struct Row
{
    QString what, ours, reference, ratio, spread, target, verdict;
};

QString num(double v, int prec = 2)
{
    return QString::number(v, 'f', prec);
}

// Builds a table line from a series. scale and prec affect only the two medians: with 1000 and 0,
// a median of 0.412 s becomes "412 ms". The ratio keeps two decimals, and a target of 0 or less
// marks a line that is shown without a verdict.
Row ratioRow(const QString &what, const Series &s, const QString &unit, double scale,
             double target, int prec = 2)
{
    Row r;
    r.what = what;
    r.ours = num(median(s.ours) * scale, prec) + unit;
    r.reference = num(median(s.reference) * scale, prec) + unit;
    // If no run succeeded, the ratio, spread and verdict cells stay empty. Going on would
    // dereference min_element of an empty list.
    if (s.ratio.empty())
        return r;
    const double m = median(s.ratio);
    r.ratio = num(m) + QStringLiteral("×");
    r.spread = num(*std::min_element(s.ratio.begin(), s.ratio.end())) + QStringLiteral("–")
               + num(*std::max_element(s.ratio.begin(), s.ratio.end()));
    if (target <= 0) {
        r.target = QStringLiteral("(for comparison)");
        return r;
    }
    r.target = QStringLiteral("≤ ") + num(target) + QStringLiteral("×");
    // Compares the unrounded median, so a ratio of 1.154 against a target of 1.15 prints as 1.15×
    // and still counts as missed.
    r.verdict = m <= target ? QStringLiteral("met") : QStringLiteral("MISSED");
    return r;
}

// Draws smooth gradients in red and green and noise in blue; the noise keeps the JPEG from
// shrinking to almost nothing. The fixed seed repeats the same picture, so that runs of the
// benchmark stay comparable.
QByteArray thumbnailJpeg()
{
    QImage image(300, 200, QImage::Format_RGB32);
    QRandomGenerator rng(9);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 255) / 300, (y * 255) / 200, int(rng.bounded(256))));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// The page, the server's routes and curl's command line all take their names from here, so they
// cannot drift apart. The count is part of the name to keep the two searches separate: (24, 7)
// gives "t24x007".
QString thumbName(int count, int i)
{
    return QStringLiteral("t%1x%2").arg(count).arg(i, 3, 10, QLatin1Char('0'));
}

// Writes a listing with one figure per thumbnail, its address in data-src and src left empty. The
// client fails its run unless the search lists exactly count rows from this page.
QByteArray searchPage(int count)
{
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>bench</title></head>"
                      "<body><section class=\"thumb-listing-page\"><ul>\n";
    for (int i = 0; i < count; ++i) {
        page += "<li><figure class=\"thumb\"><img alt=\"loading\" class=\"lazyload\" data-src=\""
                "https://th.wallhaven.cc/small/be/"
                + thumbName(count, i).toLatin1() + ".jpg\" src=\"\"></figure></li>\n";
    }
    page += "</ul></section></body></html>\n";
    return page;
}

// Called before a download is measured, so that a file left by one side cannot pass for the result
// of the other. Removing takes the directory itself away too, hence the mkpath, which also creates
// it the first time.
void clearDir(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

} // namespace

// Sets up the environment and the server's routes, then runs the chosen sections one after the
// other; they append to one table that is printed at the end. A failed run clears allOk and drops
// out of the figures without stopping the rest. Exit code 2 means the benchmarks could not start.
int main(int argc, char *argv[])
{
    // Has to be set before the QGuiApplication below, which picks its platform plugin while it is
    // constructed. The children inherit it, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        // Qt warns on every start without one; the children inherit it.
        QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    QGuiApplication app(argc, argv);

    int runs = 5;
    bool serveOnly = false;
    QStringList only = {QStringLiteral("download"), QStringLiteral("parallel"),
                        QStringLiteral("search"), QStringLiteral("startup")};
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option without its value fails the i + 1 test and ends in the usage message. Text
        // that is not a number converts to 0 and is raised to 1 run.
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--serve"))
            serveOnly = true;
        else if (args.at(i) == QLatin1String("--only") && i + 1 < args.size())
            only = args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else {
            say(QStringLiteral("usage: plenvora_bench [--runs N] [--only download,parallel,search,startup] [--serve]"));
            return 2;
        }
    }

    const QString binDir = QCoreApplication::applicationDirPath();
    const QString client = binDir + QStringLiteral("/plenvora_bench_client");
    const QString startup = binDir + QStringLiteral("/plenvora_bench_startup");
    const QString minimal = binDir + QStringLiteral("/plenvora_bench_minimal");
    const QString minimalLibs = binDir + QStringLiteral("/plenvora_bench_minimal_libs");
    // Looked up before anything is measured, so a missing curl ends the program at once and not
    // halfway through the runs.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        say(QStringLiteral("curl is not installed (scripts/install-deps.sh bench)"));
        return 2;
    }

    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 2;
    g_logDir = tmp.path();
    const QString work = tmp.path() + QStringLiteral("/work");
    const QString results = tmp.path() + QStringLiteral("/results.txt");

    // A connection thread per core, so that the server's TLS handshakes run side
    // by side and do not stand in line in front of the measured fetches.
    TestServer server(TestServer::Mode::Https, QThread::idealThreadCount());
    const QString port = QString::number(server.port());
    const QString ca = TestServer::caFile();
    // With --connect-to, curl dials the loopback port but still uses the real host name for TLS
    // and the Host header, as the client does. --fail turns an HTTP error into a non-zero exit
    // code, so that a fast error page is not taken for a fast download.
    const QStringList curlBase = {curl, QStringLiteral("-s"), QStringLiteral("-S"),
                                  QStringLiteral("--fail"), QStringLiteral("--cacert"), ca,
                                  QStringLiteral("--connect-to"),
                                  QStringLiteral("w.wallhaven.cc:443:127.0.0.1:") + port};

    auto generated = [](qint64 size) {
        ScriptedReply r;
        r.generatedSize = size;
        r.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/jpeg")}};
        return r;
    };
    // The client names its file after the last part of this address and looks for
    // wallhaven/wallhaven-big256.jpg when it checks the result.
    const QString bigUrl = QStringLiteral("https://w.wallhaven.cc/full/be/wallhaven-big256.jpg");
    server.route("/full/be/wallhaven-big256.jpg", generated(kBigSize));
    QStringList parallelUrls;
    for (int i = 0; i < kParallelCount; ++i) {
        const QString path = QStringLiteral("/full/be/wallhaven-par%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        server.route(path.toLatin1(), generated(kParallelSize));
        parallelUrls << QStringLiteral("https://w.wallhaven.cc") + path;
    }
    const QByteArray jpeg = thumbnailJpeg();
    for (int count : {24, 64}) {
        ScriptedReply page = ScriptedReply::ok(searchPage(count), "text/html; charset=UTF-8");
        page.delayMs = kDelayMs;
        server.route("/search?q=bench" + QByteArray::number(count), page);
        for (int i = 0; i < count; ++i) {
            ScriptedReply thumb = ScriptedReply::ok(jpeg, "image/jpeg");
            thumb.delayMs = kDelayMs;
            server.route("/small/be/" + thumbName(count, i).toLatin1() + ".jpg", thumb);
        }
    }

    if (serveOnly) {
        // For experiments by hand: the benchmark routes, until interrupted.
        std::printf("serving on 127.0.0.1:%s, test CA %s\n", port.toLocal8Bit().constData(),
                    ca.toLocal8Bit().constData());
        std::fflush(stdout);
        return app.exec();
    }

    std::vector<Row> table;
    bool allOk = true;
    // Reads the client's result file and deletes it at once, so that a child that dies before
    // writing cannot be credited with the previous run's figures. A missing file leaves "ok"
    // empty, which counts as failure just as a bad exit code does.
    auto readOk = [&](const Proc &p, QMap<QString, QString> *values) {
        *values = bench::readResults(results);
        QFile::remove(results);
        if (!p.ok || values->value(QStringLiteral("ok")) != QLatin1String("1")) {
            say(QStringLiteral("run failed: ") + values->value(QStringLiteral("why")));
            allOk = false;
            return false;
        }
        return true;
    };

    // 1. One 256 MB image: the worker through a row against curl writing a file;
    //    beside them the worker's read-and-write loop alone, which shows what the
    //    per-chunk signals and the event loop add.
    if (only.contains(QLatin1String("download"))) {
        Series wall, cpu, loopCpu;
        std::vector<double> growthMb, curlRssMb;
        for (int run = 0; run < runs; ++run) {
            double oursWall = 0, oursCpu = 0, oursGrowth = 0, loopS = 0;
            Proc ref;
            bool good = true;
            for (int k = 0; k < 3; ++k) {
                // Rotates the order so that no side always goes first: run 0 goes 0, 1, 2, run 1
                // goes 1, 2, 0 and run 2 goes 2, 0, 1. Side 0 is the client, 1 is curl, 2 the bare
                // stream loop.
                const int side = (k + run) % 3;
                clearDir(work);
                QMap<QString, QString> v;
                if (side == 0) {
                    const Proc p = spawn({client, QStringLiteral("download"), port, results, work,
                                          QString::number(kBigSize), bigUrl}, true);
                    // readOk stands before good in the condition because it also has to remove the
                    // result file when an earlier side has already failed.
                    good = readOk(p, &v) && good;
                    oursWall = v.value(QStringLiteral("wall_s")).toDouble();
                    oursCpu = v.value(QStringLiteral("cpu_s")).toDouble();
                    oursGrowth = v.value(QStringLiteral("hwm_growth_kb")).toDouble() / 1024;
                } else if (side == 1) {
                    ref = spawn(curlBase + QStringList{QStringLiteral("-o"),
                                                       work + QStringLiteral("/big.jpg"), bigUrl},
                                false);
                    good = ref.ok && QFileInfo(work + QStringLiteral("/big.jpg")).size() == kBigSize && good;
                } else {
                    const Proc p = spawn({client, QStringLiteral("stream"), port, results, work,
                                          QString::number(kBigSize), bigUrl}, true);
                    good = readOk(p, &v) && good;
                    loopS = v.value(QStringLiteral("cpu_s")).toDouble();
                }
            }
            clearDir(work);
            // One failed side discards the whole round, so that the series stay equally long and
            // each ratio compares measurements from the same round.
            if (!good) {
                allOk = false;
                continue;
            }
            wall.add(oursWall, ref.wallS);
            cpu.add(oursCpu, ref.cpuS);
            loopCpu.add(loopS, ref.cpuS);
            growthMb.push_back(oursGrowth);
            curlRssMb.push_back(double(ref.maxRssKb) / 1024);
            say(QStringLiteral("download run %1: worker %2 s, %3 s CPU, +%4 MB; curl %5 s, %6 s CPU; "
                               "stream loop alone %7 s CPU")
                    .arg(run + 1).arg(num(oursWall, 3), num(oursCpu, 3), num(oursGrowth, 1),
                                      num(ref.wallS, 3), num(ref.cpuS, 3), num(loopS, 3)));
        }
        table.push_back(ratioRow(QStringLiteral("256 MB download, wall time"), wall,
                                 QStringLiteral(" s"), 1, 2.0));
        table.push_back(ratioRow(QStringLiteral("256 MB download, CPU time"), cpu,
                                 QStringLiteral(" s"), 1, 2.0));
        table.push_back(ratioRow(QStringLiteral("… CPU of the stream loop alone (no rows, no signals)"),
                                 loopCpu, QStringLiteral(" s"), 1, 0));
        // Filled in by hand because the verdict rests on a fixed limit of 16 MB and not on a
        // ratio. Our figure is growth over the memory in use before the download, whereas curl's
        // is its whole peak, so the ratio cell stays empty.
        Row mem;
        mem.what = QStringLiteral("256 MB download, peak memory growth");
        mem.ours = num(median(growthMb), 1) + QStringLiteral(" MB");
        mem.reference = num(median(curlRssMb), 1) + QStringLiteral(" MB (curl's whole peak RSS)");
        if (!growthMb.empty()) {
            mem.spread = num(*std::min_element(growthMb.begin(), growthMb.end()), 1) + QStringLiteral("–")
                         + num(*std::max_element(growthMb.begin(), growthMb.end()), 1)
                         + QStringLiteral(" MB");
            mem.target = QStringLiteral("< 16 MB");
            mem.verdict = median(growthMb) < 16 ? QStringLiteral("met") : QStringLiteral("MISSED");
        }
        table.push_back(mem);
    }

    // 2. 24 images of 8 MB at once through 24 rows against curl --parallel.
    if (only.contains(QLatin1String("parallel"))) {
        Series wall;
        for (int run = 0; run < runs; ++run) {
            double oursWall = 0;
            Proc ref;
            bool good = true;
            for (int side = 0; side < 2; ++side) {
                clearDir(work);
                // Alternates who goes first: in even runs side 0 is the client, in odd runs side 0
                // is curl.
                if ((side == 0) == (run % 2 == 0)) {
                    const Proc p = spawn(QStringList{client, QStringLiteral("download"), port, results,
                                                     work, QString::number(kParallelSize)}
                                             + parallelUrls, true);
                    QMap<QString, QString> v;
                    good = readOk(p, &v) && good;
                    oursWall = v.value(QStringLiteral("wall_s")).toDouble();
                } else {
                    // A single curl process fetches all the files. --parallel-immediate makes it
                    // open connections at once instead of waiting to see whether a transfer can
                    // share one, which matches rows that all start together.
                    QStringList cmd = curlBase + QStringList{QStringLiteral("--parallel"),
                                                             QStringLiteral("--parallel-immediate"),
                                                             QStringLiteral("--parallel-max"),
                                                             QString::number(kParallelCount)};
                    for (int i = 0; i < parallelUrls.size(); ++i)
                        cmd << QStringLiteral("-o") << work + QStringLiteral("/p%1.jpg").arg(i) << parallelUrls.at(i);
                    ref = spawn(cmd, false);
                    good = ref.ok && good;
                    // With good in the loop condition, the sizes are checked only if nothing has
                    // failed so far, and the loop stops at the first wrong file.
                    for (int i = 0; good && i < parallelUrls.size(); ++i)
                        good = QFileInfo(work + QStringLiteral("/p%1.jpg").arg(i)).size() == kParallelSize;
                }
            }
            clearDir(work);
            if (!good) {
                allOk = false;
                continue;
            }
            wall.add(oursWall, ref.wallS);
            say(QStringLiteral("parallel run %1: rows %2 s; curl %3 s")
                    .arg(run + 1).arg(num(oursWall, 3), num(ref.wallS, 3)));
        }
        table.push_back(ratioRow(QStringLiteral("24 × 8 MB at once, wall time"), wall,
                                 QStringLiteral(" s"), 1, 1.5));
    }

    // 3. A search of 24 and of 64 thumbnails, every answer 200 ms late, against
    //    the ideal: the page's delay plus one thumbnail's.
    if (only.contains(QLatin1String("search"))) {
        for (int count : {24, 64}) {
            Series wall, versusCurl;
            // 2.0 × 200 / 1000 = 0.4 s for 24 and for 64 thumbnails alike. With the target of 1.15
            // the median may reach 460 ms, which is possible only if the thumbnail requests
            // overlap.
            const double ideal = 2.0 * kDelayMs / 1000;
            const QString pageUrl = QStringLiteral("https://wallhaven.cc/search?q=bench") + QString::number(count);
            // curlBase does not fit here because it redirects the host of the full images.
            // --parallel-max is raised to the count, since curl's default limit of 50 would hold
            // back some of the 64 transfers.
            QStringList thumbsCmd = {curl, QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--fail"),
                                     QStringLiteral("--cacert"), ca, QStringLiteral("--connect-to"),
                                     QStringLiteral("th.wallhaven.cc:443:127.0.0.1:") + port,
                                     QStringLiteral("--parallel"), QStringLiteral("--parallel-immediate"),
                                     QStringLiteral("--parallel-max"), QString::number(count)};
            for (int i = 0; i < count; ++i)
                thumbsCmd << QStringLiteral("-o") << QStringLiteral("/dev/null")
                          << QStringLiteral("https://th.wallhaven.cc/small/be/") + thumbName(count, i)
                                 + QStringLiteral(".jpg");
            const QStringList pageCmd = {curl, QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--fail"),
                                         QStringLiteral("--cacert"), ca, QStringLiteral("--connect-to"),
                                         QStringLiteral("wallhaven.cc:443:127.0.0.1:") + port,
                                         QStringLiteral("-o"), QStringLiteral("/dev/null"), pageUrl};
            for (int run = 0; run < runs; ++run) {
                // The same requests by curl: the page, then every thumbnail at once.
                const Proc curlPage = spawn(pageCmd, false);
                const Proc curlThumbs = spawn(thumbsCmd, false);
                const Proc p = spawn({client, QStringLiteral("search"), port, results,
                                      QString::number(count),
                                      pageUrl}, true);
                QMap<QString, QString> v;
                if (!readOk(p, &v) || !curlPage.ok || !curlThumbs.ok) {
                    allOk = false;
                    continue;
                }
                wall.add(v.value(QStringLiteral("wall_s")).toDouble(), ideal);
                // curl's two steps are added because the thumbnails can only be asked for once the
                // page is there. Its times include starting the two processes, while the client's
                // wall_s covers the search call alone.
                versusCurl.add(wall.ours.back(), curlPage.wallS + curlThumbs.wallS);
                say(QStringLiteral("search %1 run %2: %3 s (%4 s CPU, building the rows alone %5 s); "
                                   "curl: page %6 s, thumbnails %7 s")
                        .arg(count).arg(run + 1)
                        .arg(num(wall.ours.back(), 3), num(v.value(QStringLiteral("cpu_s")).toDouble(), 3),
                             num(v.value(QStringLiteral("rows_s")).toDouble(), 3), num(curlPage.wallS, 3),
                             num(curlThumbs.wallS, 3)));
            }
            table.push_back(ratioRow(QStringLiteral("search, %1 thumbnails, wall time").arg(count),
                                     wall, QStringLiteral(" ms"), 1000, 1.15, 0));
            // Changes the line just appended, so it has to stay between the two push_back calls.
            table.back().reference += QStringLiteral(" (ideal)");
            table.push_back(ratioRow(QStringLiteral("… against curl: the page, then the thumbnails with --parallel"),
                                     versusCurl, QStringLiteral(" ms"), 1000, 0, 0));
        }
    }

    // 4. Start-up to the first shown window against an empty Qt Widgets window.
    if (only.contains(QLatin1String("startup"))) {
        Series shown, versusLabel, versusLibs;
        // The start-up programs are given no path on their command line; they inherit this
        // variable through spawn. It is removed again after the section.
        qputenv("PLENVORA_BENCH_OUT", results.toLocal8Bit());
        // Starts are short and vary more, so they are repeated more often: 5 runs become 15, and a
        // single run still becomes 9.
        const int startupRuns = qMax(runs, 3) * 3;
        // Returns the seconds from just before the spawn to the child's own time stamp of its
        // shown window, so the child's shutdown is not counted. A failed child or a missing stamp,
        // which reads as 0, gives -1.
        auto timeToShown = [&](const QStringList &cmd, bool wrap) {
            const Proc p = spawn(cmd, wrap);
            const QMap<QString, QString> v = bench::readResults(results);
            QFile::remove(results);
            const qint64 at = v.value(QStringLiteral("shown_ns")).toLongLong();
            if (!p.ok || at == 0) {
                allOk = false;
                return -1.0;
            }
            return double(at - p.startNs) / 1e9;
        };
        for (int run = 0; run < startupRuns; ++run) {
            double times[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // The same rotation as for the downloads, with four sides: run 1 goes 1, 2, 3, 0.
                const int side = (k + run) % 4;
                if (side == 0)
                    times[0] = timeToShown({startup}, true);
                else if (side == 1)
                    times[1] = timeToShown({minimal}, false);
                else if (side == 2)
                    times[2] = timeToShown({minimal, QStringLiteral("--label")}, false);
                else
                    times[3] = timeToShown({minimalLibs, QStringLiteral("--label")}, false);
            }
            // A -1 from any of the four drops the round, because the start-up time in times[0] is
            // paired with the other three.
            if (times[0] > 0 && times[1] > 0 && times[2] > 0 && times[3] > 0) {
                shown.add(times[0], times[1]);
                versusLabel.add(times[0], times[2]);
                versusLibs.add(times[0], times[3]);
            }
        }
        qunsetenv("PLENVORA_BENCH_OUT");
        table.push_back(ratioRow(QStringLiteral("start-up to the shown window"), shown,
                                 QStringLiteral(" ms"), 1000, 1.5, 0));
        table.push_back(ratioRow(QStringLiteral("… against a window with one label"), versusLabel,
                                 QStringLiteral(" ms"), 1000, 0, 0));
        table.push_back(ratioRow(QStringLiteral("… against that window linked with libcurl and Qt Svg"),
                                 versusLibs, QStringLiteral(" ms"), 1000, 0, 0));
    }

    std::printf("\nPlenvora benchmarks, %s, %d cores, %d runs, loopback HTTPS server with %d connection threads\n\n",
                QDateTime::currentDateTime().toString(Qt::ISODate).toLocal8Bit().constData(),
                QThread::idealThreadCount(), runs, QThread::idealThreadCount());
    std::printf("| measurement | Plenvora (median) | reference (median) | ratio (median) | ratio spread (min–max) | target | |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // Converted to UTF-8 explicitly because the cells contain signs such as × and ≤, which the
    // local encoding might lack.
    for (const Row &r : table) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", r.what.toUtf8().constData(),
                    r.ours.toUtf8().constData(), r.reference.toUtf8().constData(),
                    r.ratio.toUtf8().constData(), r.spread.toUtf8().constData(),
                    r.target.toUtf8().constData(), r.verdict.toUtf8().constData());
    }
    if (!allOk)
        std::printf("\nSome runs failed (see the lines above); their figures are left out.\n");
    // The exit code tells whether the runs worked; a missed target shows up only in the table.
    return allOk ? 0 : 1;
}
