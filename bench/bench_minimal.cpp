// The start-up reference: a Qt Widgets program that shows an empty window.
// With --label the window holds one line of text, which brings in the font
// set-up (fontconfig) that any window with text pays for.
#include "benchutil.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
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
