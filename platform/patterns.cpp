// STUB: replaced by the platform layer
#include "platform/patterns.h"
QStringList Patterns::findAll(const QString &, const QString &) { return {}; }
QString Patterns::replaceAll(const QString &, const QString &text, const QString &) { return text; }
