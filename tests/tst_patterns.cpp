/*
 * Pins down the matching rules of Patterns::findAll and Patterns::replaceAll with two tables of
 * cases. Each row names a pattern, a text and the expected result, and one short test body per
 * table makes the call and compares. The cases fix how matches are chosen, what happens with
 * invalid patterns and empty matches, and that replacement text is taken literally. The last rows
 * of each table use thumbnail and full-size image addresses, where the exact match limits decide
 * the resulting address.
 */
#include "platform/patterns.h"

#include <QtTest>

class TestPatterns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findAll_data();
    void findAll();
    void replaceAll_data();
    void replaceAll();
};

// The result is a list in text order: the first group of each match, or the whole match if the
// pattern has no group. Column names and types have to agree with the QFETCH lines in findAll.
void TestPatterns::findAll_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("first group of each match")
        << QStringLiteral("a(\\d)b") << QStringLiteral("a1b a2b a3b")
        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    QTest::newRow("whole match without a group")
        << QStringLiteral("\\d+") << QStringLiteral("a12b345")
        << QStringList{QStringLiteral("12"), QStringLiteral("345")};
    QTest::newRow("only the first group")
        << QStringLiteral("(\\w)=(\\w)") << QStringLiteral("a=1 b=2")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("no match") << QStringLiteral("zz") << QStringLiteral("abc") << QStringList();
    QTest::newRow("lazy takes the shortest run")
        << QStringLiteral("<(.*?)>") << QStringLiteral("<a><bc>")
        << QStringList{QStringLiteral("a"), QStringLiteral("bc")};
    QTest::newRow("greedy for contrast")
        << QStringLiteral("<(.*)>") << QStringLiteral("<a><bc>")
        << QStringList{QStringLiteral("a><bc")};
    // "aba" uses up the middle "a", so the search goes on at "ca" and the second candidate "aca"
    // isn't found.
    QTest::newRow("overlapping candidates: no overlap")
        << QStringLiteral("(a.a)") << QStringLiteral("abaca")
        << QStringList{QStringLiteral("aba")};
    QTest::newRow("overlapping candidates: resumes behind the match")
        << QStringLiteral("aa") << QStringLiteral("aaaaa")
        << QStringList{QStringLiteral("aa"), QStringLiteral("aa")};
    QTest::newRow("dot does not match a line break")
        << QStringLiteral("a.b") << QStringLiteral("a\nb a-b")
        << QStringList{QStringLiteral("a-b")};
    // The run starting at the first "x" can't pass the line break to reach a "y", so the match
    // starts at the second "x".
    QTest::newRow("lazy run does not cross a line break")
        << QStringLiteral("x(.*?)y") << QStringLiteral("x1\ny x2y")
        << QStringList{QStringLiteral("2")};
    QTest::newRow("dot matches slash and dot")
        << QStringLiteral("a(..)b") << QStringLiteral("a/.b")
        << QStringList{QStringLiteral("/.")};
    QTest::newRow("case-sensitive")
        << QStringLiteral("jpg") << QStringLiteral("JPG jpg Jpg")
        << QStringList{QStringLiteral("jpg")};
    // The text is "a" and one emoji: two characters, but three UTF-16 units. Counting units would
    // make {2} fail between the two anchors.
    QTest::newRow("bounded repetition counts characters, not UTF-16 units")
        << QStringLiteral("^(.{2})$") << QString::fromUtf8("a\xF0\x9F\x98\x80")
        << QStringList{QString::fromUtf8("a\xF0\x9F\x98\x80")};
    // After the last slash the group first takes seven characters, "k7m2qa.", and then has to give
    // one back so that the unescaped dot and "jpg" still fit. That leaves the six characters of
    // the identifier.
    QTest::newRow("bounded repetition gives back only as needed")
        << QStringLiteral("/(.{5,7}).jpg") << QStringLiteral("/small/k7/k7m2qa.jpg")
        << QStringList{QStringLiteral("k7m2qa")};
    // The match still counts and adds an empty entry, so the list has one element and not none.
    QTest::newRow("group that did not take part")
        << QStringLiteral("(a)|b") << QStringLiteral("b") << QStringList{QString()};
    QTest::newRow("invalid pattern finds nothing")
        << QStringLiteral("(a") << QStringLiteral("aaa") << QStringList();
    QTest::newRow("Chinese text")
        << QStringLiteral("q=(.*?)&") << QString::fromUtf8("q=\xE9\xA3\x8E\xE6\x99\xAF&q=b&")
        << QStringList{QString::fromUtf8("\xE9\xA3\x8E\xE6\x99\xAF"), QStringLiteral("b")};

    const QString thumbs = QStringLiteral(
        "<img data-src=\"https://th.wallhaven.cc/small/k7/k7m2qa.jpg\" class=\"lazyload\">\n"
        "<img data-src=\"https://th.wallhaven.cc/small/p9/p9abcd.jpg\" src=\"\">\n"
        "<img data-src=\"https://th.wallhaven.cc/small/k7/k7m2qa.jpg\">");
    // Each lazy run ends at the nearest fit and none crosses a line break, so every image tag
    // gives its own address. The first address comes back again as the third entry; removing
    // duplicates would be up to the caller.
    QTest::newRow("thumbnail pattern, duplicates kept")
        << QStringLiteral("data-src=\"(https://.*?wallhaven.*?/small/.*?.jpg)\"") << thumbs
        << QStringList{QStringLiteral("https://th.wallhaven.cc/small/k7/k7m2qa.jpg"),
                       QStringLiteral("https://th.wallhaven.cc/small/p9/p9abcd.jpg"),
                       QStringLiteral("https://th.wallhaven.cc/small/k7/k7m2qa.jpg")};
}

// Comparing whole lists makes order and repetition part of what is checked.
void TestPatterns::findAll()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(Patterns::findAll(pattern, text), expected);
}

// The strings are written with C++ escapes, so "\\1" is a backslash and a digit. QString::replace
// with a QRegularExpression would read that as a reference to the group; here it has to come out
// unchanged.
void TestPatterns::replaceAll_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    QTest::newRow("backslash and digit stay literal")
        << QStringLiteral("(b)") << QStringLiteral("abc") << QStringLiteral("\\1")
        << QStringLiteral("a\\1c");
    QTest::newRow("double backslash stays double")
        << QStringLiteral("b") << QStringLiteral("abc") << QStringLiteral("\\\\")
        << QStringLiteral("a\\\\c");
    QTest::newRow("backslash n stays two characters")
        << QStringLiteral("b") << QStringLiteral("abc") << QStringLiteral("\\n")
        << QStringLiteral("a\\nc");
    QTest::newRow("dollar references stay literal")
        << QStringLiteral("(b)") << QStringLiteral("abc") << QStringLiteral("$0$1${1}$")
        << QStringLiteral("a$0$1${1}$c");
    // Five letters give two matches and one left over: "aa", "aa" and "a" become "XXa".
    QTest::newRow("every match, leftmost first, no overlap")
        << QStringLiteral("aa") << QStringLiteral("aaaaa") << QStringLiteral("X")
        << QStringLiteral("XXa");
    QTest::newRow("overlapping candidates")
        << QStringLiteral("a.a") << QStringLiteral("abacada") << QStringLiteral("-")
        << QStringLiteral("-c-");
    QTest::newRow("text between matches unchanged")
        << QStringLiteral("\\d") << QStringLiteral("a1b22c") << QStringLiteral("#")
        << QStringLiteral("a#b##c");
    QTest::newRow("no match leaves the text")
        << QStringLiteral("zz") << QStringLiteral("abc") << QStringLiteral("X")
        << QStringLiteral("abc");
    // There are five matches: empty before "a" and before "b", then "x" itself, then empty before
    // "d" and at the end. The "x" and the empty match right behind it give the two dashes in a
    // row.
    QTest::newRow("empty matches")
        << QStringLiteral("x*") << QStringLiteral("abxd") << QStringLiteral("-")
        << QStringLiteral("-a-b--d-");
    QTest::newRow("dot does not match a line break")
        << QStringLiteral("a.b") << QStringLiteral("a\nb") << QStringLiteral("X")
        << QStringLiteral("a\nb");
    // The unclosed group gives back the input as it was, not an empty text.
    QTest::newRow("invalid pattern leaves the text")
        << QStringLiteral("(a") << QStringLiteral("aaa") << QStringLiteral("X")
        << QStringLiteral("aaa");

    // The full-size address rule's two steps.
    QTest::newRow("host step, lazy to the first slash")
        << QStringLiteral("https://th.wallhaven.cc/.*?/")
        << QStringLiteral("https://th.wallhaven.cc/small/k7/k7m2qa.jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/")
        << QStringLiteral("https://w.wallhaven.cc/full/k7/k7m2qa.jpg");
    // The dots in the host part are not escaped, so "thXwallhavenYcc" is rewritten as well.
    QTest::newRow("host dots match any character")
        << QStringLiteral("https://th.wallhaven.cc/.*?/")
        << QStringLiteral("https://thXwallhavenYcc/small/k7/k7m2qa.jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/")
        << QStringLiteral("https://w.wallhaven.cc/full/k7/k7m2qa.jpg");
    QTest::newRow("file step, six characters")
        << QStringLiteral("/(.{5,7}).jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/k7/k7m2qa.jpg")
        << QStringLiteral("/wallhaven-k7m2qa.jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/k7/wallhaven-k7m2qa.jpg");
    // With four characters in the name, "k7/k7m2" is seven long and already matches from the slash
    // before the folder. The folder is swallowed: "/k7/k7m2.jpg" is replaced as a whole.
    QTest::newRow("file step, short identifier takes the folder")
        << QStringLiteral("/(.{5,7}).jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/k7/k7m2.jpg")
        << QStringLiteral("/wallhaven-k7m2.jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/wallhaven-k7m2.jpg");
    // Both file names match and get the same replacement, so the first identifier, k7m2qa, is
    // lost.
    QTest::newRow("file step, two matches")
        << QStringLiteral("/(.{5,7}).jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/k7/k7m2qa.jpg/ab/cdefg.jpg")
        << QStringLiteral("/wallhaven-cdefg.jpg")
        << QStringLiteral("https://w.wallhaven.cc/full/k7/wallhaven-cdefg.jpg/ab/wallhaven-cdefg.jpg");
}

void TestPatterns::replaceAll()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(Patterns::replaceAll(pattern, text, replacement), expected);
}

QTEST_MAIN(TestPatterns)
#include "tst_patterns.moc"
