// libFuzzer entry point: feeds arbitrary bytes to the functions that read what
// the site (or a user) hands the program, and checks what each of them promises.
//
// The first byte chooses the function (low three bits) and how the rest becomes
// text (high bit: raw UTF-16 code units, so lone surrogates come through;
// otherwise UTF-8, where invalid sequences become U+FFFD). Bit 6 checks file
// names by Windows' rules.

#include "mainwindow/scraping.h"
#include "rows/lineitem.h"
#include "rows/workthread.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_inputs: broken promise: %s\n", what);
        std::abort();
    }
}

QString toText(const uint8_t *data, size_t size, bool utf16)
{
    if (utf16)
        return QString(reinterpret_cast<const QChar *>(data), int(size / 2));
    return QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
}

// An optional minus sign and digits, without leading zeros.
bool isDecimal(const QString &text)
{
    const int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == start)
        return false;
    for (int i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    return text.size() == start + 1 || text.at(start) != QLatin1Char('0');
}

void thumbnails(const QString &page)
{
    const QStringList urls = Scraping::thumbnailUrls(page);
    for (const QString &url : urls)
        check(page.contains(url), "a thumbnail address is text of the page");
}

void furtherResults(const QString &page)
{
    QString link;
    if (Scraping::furtherResultsLink(page, &link))
        check(link.size() <= page.size(), "the decoded link is no longer than the page");
    // A reference never decodes to more text than it was written with.
    check(Scraping::decodeHtmlEntities(page).size() <= page.size(), "decoding never lengthens text");
}

void paging(const QString &address)
{
    QString next;
    QString previous;
    if (!Scraping::pageAddresses(address, &next, &previous))
        return;
    const int first = address.indexOf(QLatin1String("page="));
    check(first >= 0, "paging needs a \"page=\"");
    const QString head = address.left(first + 5);
    check(next.startsWith(head) && previous.startsWith(head), "paging keeps the text up to the first \"page=\"");
    const QString nextNumber = next.mid(head.size());
    const QString previousNumber = previous.mid(head.size());
    check(isDecimal(nextNumber) && isDecimal(previousNumber), "paging ends in a decimal number");
    bool nextOk = false;
    bool previousOk = false;
    const qint64 n = nextNumber.toLongLong(&nextOk);
    const qint64 p = previousNumber.toLongLong(&previousOk);
    if (nextOk && previousOk)
        check(n - 1 == p + 1, "next and previous are one page either side");
}

void fullImage(const QString &imageurl)
{
    QStringList steps;
    const QString url = fullImageUrl(imageurl, &steps);
    check(steps.size() == 3, "three steps are shown");
    check(steps.at(2).endsWith(url), "the last step shows the address");
}

void contentLength(const QByteArray &value)
{
    qint64 length = -1;
    if (parseContentLength(value, &length))
        check(length >= 0, "a length is never negative");
}

void fileName(const QString &name, bool windowsRules)
{
    QString why;
    if (isSafeFileName(name, &why, windowsRules)) {
        check(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."),
              "no empty or dot name is safe");
        check(!name.contains(QLatin1Char('\\')), "a safe name holds no backslash");
        for (const QChar c : name)
            check(c.unicode() >= 0x20, "a safe name holds no control character");
        if (windowsRules) {
            for (const char c : {'<', '>', ':', '"', '|', '?', '*'})
                check(!name.contains(QLatin1Char(c)), "a safe name holds none of <>:\"|?* on Windows");
        }
    } else {
        check(!why.isEmpty(), "a refused name says why");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t *rest = data + 1;
    const size_t restSize = size - 1;
    const QString text = toText(rest, restSize, selector & 0x80);
    const QByteArray bytes(reinterpret_cast<const char *>(rest), int(restSize));

    switch (selector & 0x07) {
    case 0: thumbnails(text); break;
    case 1: furtherResults(text); break;
    case 2: paging(text); break;
    case 3: fullImage(text); break;
    case 4: contentLength(bytes); break;
    case 5: fileName(text, selector & 0x40); break;
    default: // every function on the same input
        thumbnails(text);
        furtherResults(text);
        paging(text);
        fullImage(text);
        contentLength(bytes);
        fileName(text, selector & 0x40);
        break;
    }
    return 0;
}
