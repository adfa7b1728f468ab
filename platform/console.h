#pragma once

#include <QString>
#include <QStringList>

// Progress and diagnostics go to standard output, one whole line at a time.
namespace Console {

// Writes `line` and a line break in UTF-8 and flushes. Safe from any thread:
// lines of different threads never interleave.
void printLine(const QString &line);

// Test support: while capturing, every printed line is also kept in memory.
void setCapturing(bool on);
QStringList takeCaptured();

} // namespace Console
