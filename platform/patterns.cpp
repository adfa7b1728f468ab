#include "platform/patterns.h"

#include <QRegularExpression>

// QRegularExpression's defaults are what the program wants: "." stops at a
// line break, matching is case-sensitive, and globalMatch() walks the text
// leftmost first without overlap (an empty match does not stop it).

QStringList Patterns::findAll(const QString &pattern, const QString &text)
{
    const QRegularExpression re(pattern);
    QStringList found;
    if (!re.isValid())
        return found;
    const int group = re.captureCount() > 0 ? 1 : 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured(group));
    return found;
}

QString Patterns::replaceAll(const QString &pattern, const QString &text, const QString &replacement)
{
    const QRegularExpression re(pattern);
    if (!re.isValid())
        return text;
    // QString::replace(QRegularExpression, ...) would read "\1" in the
    // replacement as a group reference, so the pieces are joined by hand.
    QString result;
    int last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += text.midRef(last, m.capturedStart() - last);
        result += replacement;
        last = m.capturedEnd();
    }
    result += text.midRef(last);
    return result;
}
