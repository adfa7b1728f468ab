/*
 * Checks that a row built from a number, thumbnail bytes and a thumbnail address derives the right
 * full-size address, shows the right picture and texts, and prints one console line for each step
 * of the address rule. QtTest tables feed the checks, and the host prefixes together with
 * ruleLines() build the expected texts. Console capture is shared state that is switched on before
 * a data row runs and emptied by reading it, so the order of reads inside a test matters.
 */
#include "platform/console.h"
#include "rows/hosts.h"
#include "rows/lineitem.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QtTest>

namespace {

// Declared as QString so that the % expression becomes a finished string here, which the tables
// then extend with +.
const QString thumb = QStringLiteral("https://") % THUMB_HOST;
const QString full = QStringLiteral("https://") % FULL_IMAGE_HOST;

// Builds the expected console lines in print order. They are compared exactly, so the labels, odd
// spelling included, must match the printed text character for character.
QStringList ruleLines(const QString &step1, const QString &step2, const QString &step3)
{
    return {QStringLiteral("image_full_url step1:") % step1,
            QStringLiteral("image_full_url_fianl step2:") % step2,
            QStringLiteral("self.image_full_url step3:") % step3};
}

// Encodes a one-colour picture in memory, so no image file is needed. The result is empty if the
// JPG writer fails.
QByteArray jpegBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    // The buffer writes straight into bytes through a pointer, so bytes is declared first and
    // outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG"))
        return {};
    return bytes;
}

// Collects Qt's own messages while a row is built: a row must stay silent.
QStringList qtMessages;
// qInstallMessageHandler() takes a plain function without user data, hence the file-level list.
// Type and context are dropped because a message of any severity counts.
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    qtMessages << msg;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// table row, with init() before and cleanup() after each run.
class TestLineItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fullImageAddress_data();
    void fullImageAddress();

    void thumbnail_data();
    void thumbnail();
    void numberAndAddress_data();
    void numberAndAddress();
};

// The read throws away whatever was captured earlier, so a test sees only its own lines.
void TestLineItem::init()
{
    Console::setCapturing(true);
    Console::takeCaptured();
}

// Runs after a failed check too. Capture goes off before the last read, so leftovers, such as the
// lines of the parentless row in numberAndAddress(), do not reach the next test.
void TestLineItem::cleanup()
{
    Console::setCapturing(false);
    Console::takeCaptured();
}

// Step 2 is "/wallhaven-" plus whatever follows the last "/". Step 3 puts that text in place of a
// "/", five to seven characters and ".jpg" in the step-1 text; where nothing fits, the step-1 text
// is the result.
void TestLineItem::fullImageAddress_data()
{
    QTest::addColumn<QString>("imageurl");
    QTest::addColumn<QString>("step1");
    QTest::addColumn<QString>("step2");
    QTest::addColumn<QString>("image_full_url");

    QTest::newRow("worked example, 6 characters")
        << thumb + QStringLiteral("/small/k7/k7m2qa.jpg") << full + QStringLiteral("/full/k7/k7m2qa.jpg")
        << QStringLiteral("/wallhaven-k7m2qa.jpg") << full + QStringLiteral("/full/k7/wallhaven-k7m2qa.jpg");
    // Five and seven characters are the ends of the accepted range. Counted from the folder's
    // slash, "k7/k7m2q" is already eight, so the folder stays.
    QTest::newRow("5 characters")
        << thumb + QStringLiteral("/small/k7/k7m2q.jpg") << full + QStringLiteral("/full/k7/k7m2q.jpg")
        << QStringLiteral("/wallhaven-k7m2q.jpg") << full + QStringLiteral("/full/k7/wallhaven-k7m2q.jpg");
    QTest::newRow("7 characters")
        << thumb + QStringLiteral("/small/k7/k7m2qab.jpg") << full + QStringLiteral("/full/k7/k7m2qab.jpg")
        << QStringLiteral("/wallhaven-k7m2qab.jpg") << full + QStringLiteral("/full/k7/wallhaven-k7m2qab.jpg");

    // Too short or too long for step 3: the step-1 text stands.
    QTest::newRow("1 character")
        << thumb + QStringLiteral("/small/k7/k.jpg") << full + QStringLiteral("/full/k7/k.jpg")
        << QStringLiteral("/wallhaven-k.jpg") << full + QStringLiteral("/full/k7/k.jpg");
    // One past the upper end: "k7m2qabc" has eight characters and "k7/k7m2qabc" eleven, so neither
    // slash can start a match.
    QTest::newRow("8 characters")
        << thumb + QStringLiteral("/small/k7/k7m2qabc.jpg") << full + QStringLiteral("/full/k7/k7m2qabc.jpg")
        << QStringLiteral("/wallhaven-k7m2qabc.jpg") << full + QStringLiteral("/full/k7/k7m2qabc.jpg");
    QTest::newRow("12 characters")
        << thumb + QStringLiteral("/small/k7/k7m2qabcdefg.jpg") << full + QStringLiteral("/full/k7/k7m2qabcdefg.jpg")
        << QStringLiteral("/wallhaven-k7m2qabcdefg.jpg") << full + QStringLiteral("/full/k7/k7m2qabcdefg.jpg");

    // Step 3 then starts at the "/" before the folder, which is dropped.
    QTest::newRow("2 characters")
        << thumb + QStringLiteral("/small/k7/km.jpg") << full + QStringLiteral("/full/k7/km.jpg")
        << QStringLiteral("/wallhaven-km.jpg") << full + QStringLiteral("/full/wallhaven-km.jpg");
    // "k7m" alone is too short, but "k7/k7m" has six characters and fits.
    QTest::newRow("3 characters")
        << thumb + QStringLiteral("/small/k7/k7m.jpg") << full + QStringLiteral("/full/k7/k7m.jpg")
        << QStringLiteral("/wallhaven-k7m.jpg") << full + QStringLiteral("/full/wallhaven-k7m.jpg");
    QTest::newRow("4 characters")
        << thumb + QStringLiteral("/small/k7/k7m2.jpg") << full + QStringLiteral("/full/k7/k7m2.jpg")
        << QStringLiteral("/wallhaven-k7m2.jpg") << full + QStringLiteral("/full/wallhaven-k7m2.jpg");

    // Step 1 leaves another host alone, yet step 3 still renames the file.
    QTest::newRow("foreign host")
        << QStringLiteral("https://example.org/small/k7/k7m2qa.jpg")
        << QStringLiteral("https://example.org/small/k7/k7m2qa.jpg") << QStringLiteral("/wallhaven-k7m2qa.jpg")
        << QStringLiteral("https://example.org/small/k7/wallhaven-k7m2qa.jpg");
    QTest::newRow("plain http is foreign")
        << QStringLiteral("http://") + THUMB_HOST + QStringLiteral("/small/k7/k7m2qa.jpg")
        << QStringLiteral("http://") + THUMB_HOST + QStringLiteral("/small/k7/k7m2qa.jpg")
        << QStringLiteral("/wallhaven-k7m2qa.jpg")
        << QStringLiteral("http://") + THUMB_HOST + QStringLiteral("/small/k7/wallhaven-k7m2qa.jpg");
    // The thumbnail host acts as a pattern in which "." stands for any character, so "-" and "_"
    // pass and the proper full-size host is written instead.
    QTest::newRow("dots of the host match anything")
        << QStringLiteral("https://th-wallhaven_cc/small/k7/k7m2qa.jpg") << full + QStringLiteral("/full/k7/k7m2qa.jpg")
        << QStringLiteral("/wallhaven-k7m2qa.jpg") << full + QStringLiteral("/full/k7/wallhaven-k7m2qa.jpg");
    // Steps 1 and 2 ignore the ending; step 3 wants ".jpg" in lower case.
    QTest::newRow("case matters")
        << thumb + QStringLiteral("/small/k7/k7m2qa.JPG") << full + QStringLiteral("/full/k7/k7m2qa.JPG")
        << QStringLiteral("/wallhaven-k7m2qa.JPG") << full + QStringLiteral("/full/k7/k7m2qa.JPG");

    QTest::newRow("step-1 text ends in /")
        << thumb + QStringLiteral("/small/") << full + QStringLiteral("/full/") << QStringLiteral("/wallhaven-")
        << full + QStringLiteral("/full/");
    // Step 2 takes the whole text when there is no slash, while step 3 has no "/" to start from.
    QTest::newRow("no / at all")
        << QStringLiteral("k7m2qa.jpg") << QStringLiteral("k7m2qa.jpg") << QStringLiteral("/wallhaven-k7m2qa.jpg")
        << QStringLiteral("k7m2qa.jpg");
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("/wallhaven-") << QString();

    // The new name comes from the last segment, cdefg.jpg, and goes into both places, replacing
    // k7m2qa.jpg as well.
    QTest::newRow("two matches of step 3")
        << thumb + QStringLiteral("/small/k7/k7m2qa.jpg/ab/cdefg.jpg")
        << full + QStringLiteral("/full/k7/k7m2qa.jpg/ab/cdefg.jpg") << QStringLiteral("/wallhaven-cdefg.jpg")
        << full + QStringLiteral("/full/k7/wallhaven-cdefg.jpg/ab/wallhaven-cdefg.jpg");
    QTest::newRow("two matches of both steps")
        << thumb + QStringLiteral("/small/k7/k7m2qa.jpg ") + thumb + QStringLiteral("/small/ab/abcdef.jpg")
        << full + QStringLiteral("/full/k7/k7m2qa.jpg ") + full + QStringLiteral("/full/ab/abcdef.jpg")
        << QStringLiteral("/wallhaven-abcdef.jpg")
        << full + QStringLiteral("/full/k7/wallhaven-abcdef.jpg ") + full + QStringLiteral("/full/ab/wallhaven-abcdef.jpg");

    // Replacement texts are literal: no group references, no escapes.
    QTest::newRow("backslash and dollar")
        << thumb + QStringLiteral("/small/k7/a\\1$1b.jpg") << full + QStringLiteral("/full/k7/a\\1$1b.jpg")
        << QStringLiteral("/wallhaven-a\\1$1b.jpg") << full + QStringLiteral("/full/k7/wallhaven-a\\1$1b.jpg");
    // Without the C++ escapes the name is seven characters long, so step 3 really does run on it.
    QTest::newRow("whole-match references and a trailing backslash")
        << thumb + QStringLiteral("/small/k7/x\\0$&$\\.jpg") << full + QStringLiteral("/full/k7/x\\0$&$\\.jpg")
        << QStringLiteral("/wallhaven-x\\0$&$\\.jpg") << full + QStringLiteral("/full/k7/wallhaven-x\\0$&$\\.jpg");
}

void TestLineItem::fullImageAddress()
{
    QFETCH(QString, imageurl);
    QFETCH(QString, step1);
    QFETCH(QString, step2);
    QFETCH(QString, image_full_url);
    const QStringList lines = ruleLines(step1, step2, image_full_url);

    QStringList steps;
    QCOMPARE(fullImageUrl(imageurl, &steps), image_full_url);
    QCOMPARE(steps, lines);
    // The list of steps is optional, and leaving it out must not change the address.
    QCOMPARE(fullImageUrl(imageurl), image_full_url);
    QVERIFY(Console::takeCaptured().isEmpty()); // the rule itself prints nothing

    QWidget parent;
    // The parent on the stack owns the row and deletes it, even when a failed check returns early.
    auto *row = new LineItem(1, QByteArrayLiteral("0"), imageurl, &parent);
    QCOMPARE(row->image_full_url, image_full_url);
    QCOMPARE(row->imageurl, imageurl);
    QCOMPARE(row->label_3->text(), imageurl);
    // Building the row ran the rule once. This read also empties the capture, so the next
    // comparison sees only the lines of the second call.
    QCOMPARE(Console::takeCaptured(), lines);

    // Asking again gives the same address and the same three lines.
    QCOMPARE(row->get_full_image_url(), image_full_url);
    QCOMPARE(Console::takeCaptured(), lines);
}

void TestLineItem::thumbnail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown"); // invalid: nothing shown

    const QByteArray jpeg = jpegBytes(QSize(37, 23));
    // A failed check leaves this slot at once, before a row is added with an unusable sample.
    QVERIFY(!jpeg.isEmpty());
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    QTest::newRow("jpeg") << jpeg << QSize(37, 23);
    // Larger than the label's 192 x 108: still not scaled.
    QTest::newRow("large jpeg") << jpegBytes(QSize(300, 200)) << QSize(300, 200);
    // The single byte "0" is no picture. QSize() is invalid, which thumbnail() takes to mean that
    // no pixmap is expected.
    QTest::newRow("placeholder 0") << QByteArrayLiteral("0") << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void TestLineItem::thumbnail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);
    const QString imageurl = thumb + QStringLiteral("/small/k7/k7m2qa.jpg");

    QWidget parent;
    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    auto *row = new LineItem(3, bytes, imageurl, &parent);
    // The previous handler goes back before the first check, because a failing check returns at
    // once and would leave the collector installed for later tests.
    qInstallMessageHandler(previous);

    QVERIFY2(qtMessages.isEmpty(), qPrintable(qtMessages.join(QLatin1Char('\n'))));
    QCOMPARE(Console::takeCaptured(),
             ruleLines(full + QStringLiteral("/full/k7/k7m2qa.jpg"), QStringLiteral("/wallhaven-k7m2qa.jpg"),
                       full + QStringLiteral("/full/k7/wallhaven-k7m2qa.jpg")));
    // The raw bytes are kept as given, even when they hold no picture.
    QCOMPARE(row->imageurl_content, bytes);

    const QPixmap pixmap = row->label_2->pixmap(Qt::ReturnByValue);
    if (shown.isValid()) {
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), shown);
    } else {
        QVERIFY(pixmap.isNull());
    }
    // Scaling would stretch the picture only when painting, which the pixmap size above would not
    // reveal.
    QVERIFY(!row->label_2->hasScaledContents());
    // The placeholder text is gone in every case.
    QVERIFY(row->label_2->text().isEmpty());
}

void TestLineItem::numberAndAddress_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("number");
    QTest::newRow("first") << 1 << QStringLiteral("1");
    QTest::newRow("two digits") << 42 << QStringLiteral("42");
    QTest::newRow("four digits") << 1024 << QStringLiteral("1024");
}

void TestLineItem::numberAndAddress()
{
    QFETCH(int, index);
    QFETCH(QString, number);
    const QString imageurl = thumb + QStringLiteral("/small/ab/abcdef.jpg");

    QWidget parent;
    auto *row = new LineItem(index, jpegBytes(QSize(8, 8)), imageurl, &parent);
    QCOMPARE(row->parentWidget(), &parent);
    QCOMPARE(row->index, index);
    QCOMPARE(row->label->text(), number);
    // The thumbnail address, never the full-size one.
    QCOMPARE(row->label_3->text(), imageurl);
    QCOMPARE(row->image_full_url, full + QStringLiteral("/full/ab/wallhaven-abcdef.jpg"));
    // The row showed itself; its parent is not on screen yet.
    QVERIFY(!row->isHidden());
    QVERIFY(!row->checkBox->isChecked());
    // A new QProgressBar starts at -1, so 0 has to be set explicitly.
    QCOMPARE(row->progressBar->value(), 0);
    QCOMPARE(row->size(), QSize(799, 108));
    QCOMPARE(row->objectName(), QStringLiteral("Form"));
    // Reading here also clears the first row's lines before the second row is built.
    QCOMPARE(Console::takeCaptured().size(), 3);

    // A row with no parent is a visible window of its own.
    LineItem alone(index, QByteArrayLiteral("0"), imageurl);
    // isVisible() would be false for the row above, whose parent is not shown, which is why that
    // one is tested with isHidden().
    QVERIFY(alone.isVisible());
    QCOMPARE(alone.label->text(), number);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestLineItem)
#include "tst_lineitem.moc"
