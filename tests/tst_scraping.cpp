/*
 * Checks the text functions that find links in wallhaven pages and compute the neighbouring page
 * addresses, with no network involved. Each _data slot fills a table, and the slot of the same
 * name runs once per row and compares the result with the expected columns. The rows also pin down
 * odd results, such as a match that runs on into the next image tag, so a changed pattern shows up
 * here. Two of the functions write through pointers, and their tests check that a failed call
 * leaves those strings alone.
 */
#include "mainwindow/scraping.h"

#include <QtTest>

namespace {

// One thumbnail of the site's listing, as it serves it.
QString thumb(const QString &id, bool png = false)
{
    // The folder is the first two characters of the id, d6 for d6dvdl. smallUrl builds the same
    // address and has to change together with this markup.
    const QString folder = id.left(2);
    // There is no line break in the markup, so many thumbnails can be joined into one line. A
    // single arg call fills the three places in one pass, so a percent sign inside a value is not
    // taken for a place. The data-src address ends in .jpg for PNG wallpapers as well; the flag
    // just adds a span.
    return QStringLiteral("<li><figure  class=\"thumb thumb-%1 thumb-sfw thumb-general\" data-wallpaper-id=\"%1\" "
                          "style=\"width:300px;height:200px\" ><img alt=\"loading\" class=\"lazyload\" "
                          "data-src=\"https://th.wallhaven.cc/small/%2/%1.jpg\" src=\"\" ><a class=\"preview\" "
                          "href=\"https://wallhaven.cc/w/%1\"  target=\"_blank\"  ></a><div class=\"thumb-info\">"
                          "<span class=\"wall-res\">1920 x 1080</span>%3<a class=\"jsAnchor overlay-anchor "
                          "wall-favs\" data-href=\"https://wallhaven.cc/wallpaper/fav/%1\">0<i class=\"fas "
                          "fa-fw fa-star\"></i></a></div></figure></li>")
        .arg(id, folder, png ? QStringLiteral("<span class=\"png\"><span>PNG</span></span>") : QString());
}

QString smallUrl(const QString &id)
{
    return QStringLiteral("https://th.wallhaven.cc/small/") + id.left(2) + QLatin1Char('/') + id
        + QStringLiteral(".jpg");
}

} // namespace

class TestScraping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thumbnailPatternIsTheSitesPattern();
    void thumbnailUrls_data();
    void thumbnailUrls();
    void furtherResultsLink_data();
    void furtherResultsLink();
    void decodeHtmlEntities_data();
    void decodeHtmlEntities();
    void pageAddresses_data();
    void pageAddresses();
};

void TestScraping::thumbnailPatternIsTheSitesPattern()
{
    const QString pattern = Scraping::thumbnailPattern();
    // Length and quote position catch a slip in the escaping: data-src= takes the indexes 0 to 8,
    // so the quote has to stand at 9, and a stray backslash would change the length.
    QCOMPARE(pattern.size(), 49);
    QCOMPARE(pattern.at(9), QLatin1Char('"'));
    // The dot in the host is not escaped, which is why the wallhavenXcc row of
    // furtherResultsLink_data counts as a link.
    QVERIFY(Scraping::furtherResultsPattern().startsWith(QLatin1String("href=\"(https://wallhaven.cc/searc")));
}

void TestScraping::thumbnailUrls_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty page") << QString() << QStringList();
    QTest::newRow("one real thumbnail") << thumb(QStringLiteral("d6dvdl")) << QStringList{smallUrl(QStringLiteral("d6dvdl"))};

    // A listing of 24 on one line, as the site writes it, PNG wallpapers among them.
    QString listing = QStringLiteral("<section class=\"thumb-listing-page\"><ul>");
    QStringList urls;
    for (int i = 0; i < 24; ++i) {
        // Padded to two digits, so the ids run from k00m2q to k23m2q and stay six characters long.
        const QString id = QStringLiteral("k%1m2q").arg(i, 2, 10, QLatin1Char('0'));
        // Makes 0, 5, 10, 15 and 20 PNG wallpapers; their expected addresses still end in .jpg.
        listing += thumb(id, i % 5 == 0);
        urls << smallUrl(id);
    }
    listing += QStringLiteral("</ul></section>");
    // Shows that a match stops at the nearest jpg. A greedy one would run from the first data-src
    // to the last jpg of the line and give one entry in place of 24.
    QTest::newRow("listing of 24 on one line") << listing << urls;

    QTest::newRow("one per line")
        << thumb(QStringLiteral("d6dvdl")) + QLatin1Char('\n') + thumb(QStringLiteral("4v1ko8"), true)
        << QStringList{smallUrl(QStringLiteral("d6dvdl")), smallUrl(QStringLiteral("4v1ko8"))};
    // The result keeps page order and repeats; removing duplicates is left to the caller.
    QTest::newRow("duplicates kept")
        << thumb(QStringLiteral("d6dvdl")) + thumb(QStringLiteral("zm3x9y")) + thumb(QStringLiteral("d6dvdl"))
        << QStringList{smallUrl(QStringLiteral("d6dvdl")), smallUrl(QStringLiteral("zm3x9y")),
                       smallUrl(QStringLiteral("d6dvdl"))};

    // A value that does not end in "jpg" runs on to the next "jpg" of its line.
    QTest::newRow("png value runs on to the next jpg of the line")
        << QStringLiteral("<img data-src=\"https://th.wallhaven.cc/small/ab/abcdef.png\" src=\"\">"
                          "<img data-src=\"https://th.wallhaven.cc/small/cd/cdefgh.jpg\" src=\"\">")
        << QStringList{QStringLiteral("https://th.wallhaven.cc/small/ab/abcdef.png\" src=\"\">"
                                      "<img data-src=\"https://th.wallhaven.cc/small/cd/cdefgh.jpg")};
    // A match cannot cross a line break, so the attempt on the first line fails and the search
    // goes on to the address on the second.
    QTest::newRow("png value with no jpg later on its line")
        << QStringLiteral("<img data-src=\"https://th.wallhaven.cc/small/ab/abcdef.png\" src=\"\">\n"
                          "<img data-src=\"https://th.wallhaven.cc/small/cd/cdefgh.jpg\" src=\"\">")
        << QStringList{QStringLiteral("https://th.wallhaven.cc/small/cd/cdefgh.jpg")};
    QTest::newRow("png value alone") << QStringLiteral("data-src=\"https://th.wallhaven.cc/small/ab/abcdef.png\"")
                                     << QStringList();
    QTest::newRow("line break inside the value")
        << QStringLiteral("data-src=\"https://th.wallhaven.cc/small/ab/\nabcdef.jpg\"") << QStringList();

    QTest::newRow("any host naming wallhaven")
        << QStringLiteral("data-src=\"https://cdn.example.org/mirror/wallhaven/small/ab/abcdef.jpg\"")
        << QStringList{QStringLiteral("https://cdn.example.org/mirror/wallhaven/small/ab/abcdef.jpg")};
    QTest::newRow("case-sensitive host word")
        << QStringLiteral("data-src=\"https://th.Wallhaven.cc/small/ab/abcdef.jpg\"") << QStringList();
    QTest::newRow("case-sensitive attribute")
        << QStringLiteral("DATA-SRC=\"https://th.wallhaven.cc/small/ab/abcdef.jpg\"") << QStringList();
    QTest::newRow("plain http") << QStringLiteral("data-src=\"http://th.wallhaven.cc/small/ab/abcdef.jpg\"")
                                << QStringList();
    QTest::newRow("src without data-") << QStringLiteral("<img src=\"https://th.wallhaven.cc/small/ab/abcdef.jpg\">")
                                       << QStringList();
    QTest::newRow("no small folder") << QStringLiteral("data-src=\"https://th.wallhaven.cc/lg/ab/abcdef.jpg\"")
                                     << QStringList();
    // At least one character has to stand between /small/ and jpg. The last row, with a single x
    // there, is the shortest form that matches.
    QTest::newRow("jpg right behind /small/") << QStringLiteral("data-src=\"https://th.wallhaven.cc/small/jpg\"")
                                               << QStringList();
    // No closing quote is required after jpg, so a query behind it is simply left out of the
    // result.
    QTest::newRow("ends at the first jpg, quote or not")
        << QStringLiteral("data-src=\"https://th.wallhaven.cc/small/ab/abcdef.jpg?v=2\"")
        << QStringList{QStringLiteral("https://th.wallhaven.cc/small/ab/abcdef.jpg")};
    // The first jpg wins even inside a folder name, so the address comes out cut short.
    QTest::newRow("jpg inside a folder name")
        << QStringLiteral("data-src=\"https://th.wallhaven.cc/small/ab/jpgs/abcdef.jpg\"")
        << QStringList{QStringLiteral("https://th.wallhaven.cc/small/ab/jpg")};
    QTest::newRow("any character before jpg")
        << QStringLiteral("data-src=\"https://th.wallhaven.cc/small/xjpg\"")
        << QStringList{QStringLiteral("https://th.wallhaven.cc/small/xjpg")};
}

void TestScraping::thumbnailUrls()
{
    QFETCH(QString, page);
    QFETCH(QStringList, expected);
    QCOMPARE(Scraping::thumbnailUrls(page), expected);
}

void TestScraping::furtherResultsLink_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("link");

    // Contains links to wallhaven.cc/w/ but none to a search, so it serves as text in front of a
    // real link and also as a page without one.
    const QString listing = thumb(QStringLiteral("d6dvdl")) + thumb(QStringLiteral("zm3x9y"));
    // Entities are decoded but percent escapes are not: &amp; turns into & while %3A stays as it
    // is.
    QTest::newRow("tag page link, &amp; decoded")
        << listing + QStringLiteral("\n<div class=\"more\"><a class=\"button\" "
                                    "href=\"https://wallhaven.cc/search?q=id%3A37&amp;sorting=date_added\">"
                                    "See more</a></div>")
        << true << QStringLiteral("https://wallhaven.cc/search?q=id%3A37&sorting=date_added");
    // The match ends at the first quote followed by ">", so the two links are not joined into one.
    QTest::newRow("first of two")
        << QStringLiteral("<a href=\"https://wallhaven.cc/search?q=a\"><a href=\"https://wallhaven.cc/search?q=b\">")
        << true << QStringLiteral("https://wallhaven.cc/search?q=a");
    // The quote must be followed by ">", so a link with more attributes runs on.
    QTest::newRow("pagination link with attributes")
        << QStringLiteral("<a href=\"https://wallhaven.cc/search?q=id%3A37&amp;sorting=date_added&amp;page=3\" "
                          "rel=\"next\" aria-label=\"next\">")
        << true
        << QStringLiteral("https://wallhaven.cc/search?q=id%3A37&sorting=date_added&page=3\" rel=\"next\" "
                          "aria-label=\"next");
    QTest::newRow("dot of the host matches anything") << QStringLiteral("<a href=\"https://wallhavenXcc/search\">")
                                                      << true << QStringLiteral("https://wallhavenXcc/search");
    // In rows with found set to false the link column is not compared, so it stays empty.
    QTest::newRow("no link") << listing << false << QString();
    QTest::newRow("other host") << QStringLiteral("<a href=\"https://example.org/search?q=a\">") << false << QString();
    QTest::newRow("not a search path") << QStringLiteral("<a href=\"https://wallhaven.cc/tag/37\">") << false
                                       << QString();
    QTest::newRow("plain http") << QStringLiteral("<a href=\"http://wallhaven.cc/search?q=a\">") << false << QString();
    // As with thumbnails, a match does not run past a line break, even though quote and ">" follow
    // on the next line.
    QTest::newRow("line break before the end")
        << QStringLiteral("<a href=\"https://wallhaven.cc/search?q=a\n\">") << false << QString();
}

void TestScraping::furtherResultsLink()
{
    QFETCH(QString, page);
    QFETCH(bool, found);
    QFETCH(QString, link);
    // A value that no row expects as a link, so the test can tell an untouched string from one
    // that was cleared.
    QString got = QStringLiteral("untouched");
    QCOMPARE(Scraping::furtherResultsLink(page, &got), found);
    if (found)
        QCOMPARE(got, link);
    else
        QCOMPARE(got, QStringLiteral("untouched"));
}

void TestScraping::decodeHtmlEntities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("amp") << QStringLiteral("a=1&amp;b=2") << QStringLiteral("a=1&b=2");
    QTest::newRow("named") << QStringLiteral("&lt;&gt;&quot;&apos;") << QStringLiteral("<>\"'");
    // 38 is the code of the ampersand, and leading zeros do not change the number.
    QTest::newRow("decimal") << QStringLiteral("&#38;&#0038;") << QStringLiteral("&&");
    // Hex 26 is 38, the ampersand, and hex 3c is 60, the less-than sign. The x and the digits may
    // be in either case.
    QTest::newRow("hex") << QStringLiteral("&#x26;&#X3c;") << QStringLiteral("&<");
    // A character above U+FFFF takes two UTF-16 units in a QString; the expected one is built from
    // its four UTF-8 bytes.
    QTest::newRow("beyond the BMP") << QStringLiteral("&#x1F600;") << QString::fromUtf8("\xF0\x9F\x98\x80");
    // Decoded text is not scanned again: the &amp; at the front becomes & and the result stays
    // &lt; instead of turning into a less-than sign.
    QTest::newRow("one pass only") << QStringLiteral("&amp;lt;") << QStringLiteral("&lt;");
    QTest::newRow("no references") << QStringLiteral("https://wallhaven.cc/search?q=a") << QStringLiteral("https://wallhaven.cc/search?q=a");
    // A bare ampersand must not hide a reference right behind it: in &&amp; the first one is kept
    // and the rest is decoded to a second.
    QTest::newRow("bare ampersands") << QStringLiteral("a & b &&amp; &") << QStringLiteral("a & b && &");
    // From here on the rows hold text that is no valid reference; it has to come out unchanged,
    // not dropped or half decoded.
    QTest::newRow("no semicolon") << QStringLiteral("&amp b") << QStringLiteral("&amp b");
    QTest::newRow("unknown name") << QStringLiteral("&bogus;") << QStringLiteral("&bogus;");
    QTest::newRow("empty references") << QStringLiteral("&;&#;&#x;") << QStringLiteral("&;&#;&#x;");
    QTest::newRow("not digits") << QStringLiteral("&#12a;&#xfg;") << QStringLiteral("&#12a;&#xfg;");
    // Well formed, but zero is refused as a character, and so are surrogates and numbers above hex
    // 10FFFF in the rows below.
    QTest::newRow("nul") << QStringLiteral("&#0;") << QStringLiteral("&#0;");
    QTest::newRow("surrogate") << QStringLiteral("&#xD800;") << QStringLiteral("&#xD800;");
    // The second number does not fit into 64 bits. It has to be refused, not wrapped round to some
    // smaller value that happens to be a character.
    QTest::newRow("beyond unicode") << QStringLiteral("&#x110000;&#99999999999999999999;")
                                    << QStringLiteral("&#x110000;&#99999999999999999999;");
}

void TestScraping::decodeHtmlEntities()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Scraping::decodeHtmlEntities(text), expected);
}

void TestScraping::pageAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");

    const QString base = QStringLiteral("https://wallhaven.cc/search?q=id%3A37&page=");
    // Expects the same base with another number, which holds for addresses with a single page= at
    // the end. The rows with a repeated page= are therefore written out.
    auto good = [&](const char *name, const QString &number, const QString &next, const QString &previous) {
        QTest::newRow(name) << base + number << true << base + next << base + previous;
    };
    auto bad = [&](const char *name, const QString &address) {
        QTest::newRow(name) << address << false << QString() << QString();
    };

    good("3", QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("2"));
    // The number is read and written anew, so 05 counts as 5 and gives 6 and 4 without the zero.
    good("leading zeros", QStringLiteral("05"), QStringLiteral("6"), QStringLiteral("4"));
    // There is no lower limit at page 1: 1 leads back to 0, and 0 to -1. Whether such a page makes
    // sense is not decided here.
    good("1 gives 0", QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0"));
    good("0 gives -1", QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("-1"));
    good("negative", QStringLiteral("-3"), QStringLiteral("-2"), QStringLiteral("-4"));
    good("plus sign", QStringLiteral("+7"), QStringLiteral("8"), QStringLiteral("6"));
    // Blanks, tabs and line breaks around the number are accepted and do not reappear in the
    // results.
    good("blanks around", QStringLiteral(" \t7 \n"), QStringLiteral("8"), QStringLiteral("6"));
    good("minus zero", QStringLiteral("-0"), QStringLiteral("1"), QStringLiteral("-1"));
    // 9223372036854775806 plus 1 is the largest signed 64-bit value, so the next address can still
    // be formed.
    good("near the top", QStringLiteral("9223372036854775806"), QStringLiteral("9223372036854775807"),
         QStringLiteral("9223372036854775805"));
    // The same edge at the other end: -9223372036854775807 minus 1 is the smallest signed 64-bit
    // value.
    good("near the bottom", QStringLiteral("-9223372036854775807"), QStringLiteral("-9223372036854775806"),
         QStringLiteral("-9223372036854775808"));

    // The number comes from the last page= but the address is kept only up to the first. So 9
    // gives 10 and 8, while &q=x and the second page= are dropped.
    QTest::newRow("page= twice") << QStringLiteral("https://wallhaven.cc/search?page=3&q=x&page=9") << true
                                 << QStringLiteral("https://wallhaven.cc/search?page=10")
                                 << QStringLiteral("https://wallhaven.cc/search?page=8");
    // Same rule with three: 04 is the last number and gives 5 and 3. The short "a?" shows that the
    // address need not be a full URL.
    QTest::newRow("page= three times") << QStringLiteral("a?page=1&page=2&page=04") << true
                                       << QStringLiteral("a?page=5") << QStringLiteral("a?page=3");

    bad("no page=", QStringLiteral("https://wallhaven.cc/search?q=id%3A37"));
    bad("page without =", QStringLiteral("https://wallhaven.cc/search?q=pages"));
    bad("capital Page=", QStringLiteral("https://wallhaven.cc/search?Page=3"));
    // Everything behind the last page= has to be the number, so a parameter after it makes the
    // call fail.
    bad("trailing parameter", base + QStringLiteral("3&sorting=date_added"));
    bad("empty number", base);
    bad("blanks only", base + QStringLiteral("  "));
    bad("sign only", base + QStringLiteral("-"));
    bad("two signs", base + QStringLiteral("+-3"));
    // Blanks are allowed around the number but not between sign and digits, nor between digits as
    // in the next row.
    bad("blank after sign", base + QStringLiteral("- 3"));
    bad("blank inside", base + QStringLiteral("1 2"));
    bad("letters", base + QStringLiteral("abc"));
    bad("fraction", base + QStringLiteral("3.0"));
    bad("exponent", base + QStringLiteral("1e3"));
    bad("hex", base + QStringLiteral("0x10"));
    // The number itself fits and so would the previous page, but the next one does not; the call
    // then fails as a whole and gives neither address.
    bad("top of 64 bits, next overflows", base + QStringLiteral("9223372036854775807"));
    bad("bottom of 64 bits, previous overflows", base + QStringLiteral("-9223372036854775808"));
    // Here the number itself is one past the range, so reading it already has to fail.
    bad("just beyond 64 bits", base + QStringLiteral("9223372036854775808"));
    bad("just below 64 bits", base + QStringLiteral("-9223372036854775809"));
    bad("far beyond 64 bits", base + QStringLiteral("99999999999999999999999999999999"));
}

void TestScraping::pageAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, ok);
    QFETCH(QString, next);
    QFETCH(QString, previous);
    // Both outputs start with a marker, so a failing call that had already written one of the two
    // addresses would be noticed.
    QString gotNext = QStringLiteral("untouched");
    QString gotPrevious = QStringLiteral("untouched");
    QCOMPARE(Scraping::pageAddresses(address, &gotNext, &gotPrevious), ok);
    if (ok) {
        QCOMPARE(gotNext, next);
        QCOMPARE(gotPrevious, previous);
    } else {
        QCOMPARE(gotNext, QStringLiteral("untouched"));
        QCOMPARE(gotPrevious, QStringLiteral("untouched"));
    }
}

QTEST_MAIN(TestScraping)
#include "tst_scraping.moc"
