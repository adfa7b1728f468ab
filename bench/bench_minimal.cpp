// The start-up reference: a Qt Widgets program that shows an empty window.
// With --label the window holds one line of text, which brings in the font
// set-up (fontconfig) that any window with text pays for. Built a second time
// as plenvora_bench_minimal_libs, linked with the program's other libraries
// (libcurl with its dependencies, Qt Svg), to show what loading them costs.
#include "benchutil.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#ifdef PLENVORA_BENCH_LINK_LIBS
#include <QSvgRenderer>
#include <curl/curl.h>
#endif

int main(int argc, char *argv[])
{
#ifdef PLENVORA_BENCH_LINK_LIBS
    // Never taken; keeps both libraries among the program's dependencies.
    if (argc > 1000) {
        curl_version();
        QSvgRenderer renderer;
    }
#endif
    QApplication app(argc, argv);
    QWidget window;
    if (QCoreApplication::arguments().contains(QStringLiteral("--label")))
        new QLabel(QStringLiteral("Plenvora"), &window);
    window.show();
    const qint64 shown = bench::monotonicNs();
    bench::writeResults(QString::fromLocal8Bit(qgetenv("PLENVORA_BENCH_OUT")),
                        {{QStringLiteral("shown_ns"), QString::number(shown)}});
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
