#pragma once

#include <QString>
#include <QStringList>

// Regular expressions as the program uses them: "." matches anything but a
// line break, matching is case-sensitive, matches never overlap.
namespace Patterns {

// The first capture group of every match, left to right (the whole match for a
// pattern without a group).
QStringList findAll(const QString &pattern, const QString &text);

// Every match replaced by `replacement`, inserted literally: no group
// references, no escapes.
QString replaceAll(const QString &pattern, const QString &text, const QString &replacement);

} // namespace Patterns
