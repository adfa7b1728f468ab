// STUB: replaced by the platform layer
#include "platform/console.h"
void Console::printLine(const QString &) {}
void Console::setCapturing(bool) {}
QStringList Console::takeCaptured() { return {}; }
