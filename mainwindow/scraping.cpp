/*
 * Finds thumbnail addresses and the further-results link in a page's text by pattern, and works
 * out the neighbours of a numbered page address. Page text goes through Patterns::findAll, and the
 * first link is then decoded by decodeHtmlEntities, which asks referencedCharacter about each
 * candidate. pageAddresses needs no page, only an address whose number parseWholeNumber accepts.
 * Nothing is kept between calls, so their order is free.
 */
#include "mainwindow/scraping.h"

#include "platform/patterns.h"
#include "rows/hosts.h"

#include <limits>

namespace {

// Reads a whole decimal number: blanks around it and one leading sign allowed.
// False for anything else, and for a number that does not fit in 64 bits.
bool parseWholeNumber(const QString &text, qint64 *value)
{
    const QString s = text.trimmed();
    int pos = 0;
    bool negative = false;
    if (pos < s.size() && (s.at(pos) == QLatin1Char('+') || s.at(pos) == QLatin1Char('-'))) {
        negative = s.at(pos) == QLatin1Char('-');
        ++pos;
    }
    // Blank text and a lone sign end here, as no digit follows.
    if (pos == s.size())
        return false;
    // Accumulate towards the negative side, which holds one more value.
    constexpr qint64 minValue = std::numeric_limits<qint64>::min();
    qint64 n = 0;
    for (; pos < s.size(); ++pos) {
        const QChar c = s.at(pos);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const int digit = c.unicode() - '0';
        // Tests before multiplying, since signed overflow is undefined. With n at
        // -922337203685477580 a digit 8 still fits and gives exactly minValue; for 9 the division
        // yields -922337203685477579, so the number is refused.
        if (n < (minValue + digit) / 10)
            return false;
        n = n * 10 - digit;
    }
    if (!negative) {
        // minValue has no positive counterpart: "-9223372036854775808" is accepted, the same
        // digits without the sign are not.
        if (n == minValue)
            return false;
        n = -n;
    }
    *value = n;
    return true;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The character a reference body ("amp", "#38", "#x26") stands for; false when
// it stands for none.
bool referencedCharacter(QStringView body, uint *codePoint)
{
    static const struct { const char *name; uint code; } named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
    };
    if (body.isEmpty())
        return false;
    if (body.at(0) != QLatin1Char('#')) {
        for (const auto &entry : named) {
            if (body == QLatin1String(entry.name)) {
                *codePoint = entry.code;
                return true;
            }
        }
        return false;
    }
    const bool hex = body.size() > 1 && (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X'));
    const QStringView digits = body.mid(hex ? 2 : 1);
    if (digits.isEmpty())
        return false;
    uint code = 0;
    for (const QChar c : digits) {
        if (hex ? !isHexDigit(c) : (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
        const uint digit = c <= QLatin1Char('9') ? c.unicode() - '0' : (c.toLower().unicode() - 'a' + 10);
        code = code * (hex ? 16 : 10) + digit;
        // Checking after every digit keeps code small enough that the next multiplication by 16
        // cannot wrap round.
        if (code > 0x10FFFF)
            return false;
    }
    // Zero and the surrogate range are no characters of their own, so the reference stays as
    // written.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    *codePoint = code;
    return true;
}

} // namespace

QString Scraping::thumbnailPattern()
{
    // No closing quote: the match ends at the first "jpg" after "/small/".
    return QStringLiteral("data-src=\"(https://.*?wallhaven.*?/small/.*?.jpg)");
}

QString Scraping::furtherResultsPattern()
{
    return QStringLiteral("href=\"(https://") + PAGE_HOST + QStringLiteral("/searc.*?)\">");
}

QStringList Scraping::thumbnailUrls(const QString &page)
{
    return Patterns::findAll(thumbnailPattern(), page);
}

bool Scraping::furtherResultsLink(const QString &page, QString *link)
{
    const QStringList links = Patterns::findAll(furtherResultsPattern(), page);
    if (links.isEmpty())
        return false;
    *link = decodeHtmlEntities(links.first());
    return true;
}

QString Scraping::decodeHtmlEntities(const QString &text)
{
    // Only a short run is looked at for the ";" that ends a reference, so a
    // long text full of "&" stays linear.
    constexpr int maxBody = 32;
    QString out;
    out.reserve(text.size());
    int pos = 0;
    while (pos < text.size()) {
        const int amp = text.indexOf(QLatin1Char('&'), pos);
        if (amp < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, amp - pos);
        const int window = qMin(maxBody + 1, int(text.size()) - amp - 1);
        // Without a ";" in the window indexOf gives -1, which makes semicolon equal to amp and
        // fails the test below. In "a&amp;b" amp is 1 and semicolon 5, so the body is the three
        // characters from 2.
        const int semicolon = QStringView(text).mid(amp + 1, window).indexOf(QLatin1Char(';')) + amp + 1;
        uint code = 0;
        if (semicolon > amp
            && referencedCharacter(QStringView(text).mid(amp + 1, semicolon - amp - 1), &code)) {
            out += QString::fromUcs4(&code, 1);
            // Resuming behind the ";" decodes each reference once: "&amp;lt;" becomes "&lt;", not
            // "<".
            pos = semicolon + 1;
        } else {
            out += QLatin1Char('&');
            // Only the "&" is passed over, so a reference starting inside the rejected run is
            // still found: "&x&lt;" becomes "&x<".
            pos = amp + 1;
        }
    }
    return out;
}

bool Scraping::pageAddresses(const QString &address, QString *next, QString *previous)
{
    const QString marker = QStringLiteral("page=");
    const int first = address.indexOf(marker);
    if (first < 0)
        return false;
    const int last = address.lastIndexOf(marker);
    qint64 n = 0;
    // The number must reach the end of the address; "page=3&q=a" is refused.
    if (!parseWholeNumber(address.mid(last + marker.size()), &n))
        return false;
    // Both neighbours are computed below, so neither end of the range may be used.
    if (n == std::numeric_limits<qint64>::max() || n == std::numeric_limits<qint64>::min())
        return false;
    const QString head = address.left(first) + marker;
    *next = head + QString::number(n + 1);
    *previous = head + QString::number(n - 1);
    return true;
}
