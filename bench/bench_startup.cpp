// Start-up of the real program up to its first shown window. Writes the moment
// the window was shown (CLOCK_MONOTONIC, ns) to the file named by the
// environment variable PLENVORA_BENCH_OUT, then quits.
#include "benchutil.h"

#include "mainwindow/app.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>

int main(int argc, char *argv[])
{
    const QString out = QString::fromLocal8Bit(qgetenv("PLENVORA_BENCH_OUT"));
    return app::run(argc, argv, [out](MainWindow &) {
        const qint64 shown = bench::monotonicNs();
        bench::writeResults(out, {{QStringLiteral("shown_ns"), QString::number(shown)}});
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
