/*
 * Tests how the embedded SVG icons are registered, from splitting a Qt version into numbers to the
 * drawn pixels of each icon. main calls resource::load before an application object exists and
 * keeps the outcome in a flag, which a test slot checks later because QVERIFY works inside test
 * functions. The resource registry is shared by the whole process and Qt Test runs the slots in
 * declared order, so a slot that unregisters the icons has to register them again before it ends.
 */
#include "mainwindow/resource.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QtTest>

// Qt Core exports these two functions without a public header, so they are declared by hand, as
// rcc's generated code does. The macros put them into Qt's namespace if Qt was built with one.
QT_BEGIN_NAMESPACE
bool qRegisterResourceData(int, const unsigned char *, const unsigned char *, const unsigned char *);
bool qUnregisterResourceData(int, const unsigned char *, const unsigned char *,
                             const unsigned char *);
QT_END_NAMESPACE

namespace {
bool loadedBeforeApplication = false;

const QString searchPath = QStringLiteral(":/svgs/res/search.svg");
const QString minimizePath = QStringLiteral(":/svgs/res/Minimize-1.svg");
const QString closePath = QStringLiteral(":/svgs/res/关闭1.svg");

bool allIconsResolve()
{
    // Looks in the resource trees registered at this moment. False means that at least one icon is
    // absent, not that all three are.
    return QFile::exists(searchPath) && QFile::exists(minimizePath) && QFile::exists(closePath);
}
} // namespace

class TestResource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionParts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("three") << QByteArray("5.15.2") << QList<int>{5, 15, 2};
        QTest::newRow("two") << QByteArray("5.8") << QList<int>{5, 8};
        QTest::newRow("one") << QByteArray("6") << QList<int>{6};
    }
    void versionParts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, parts);
        QCOMPARE(resource::versionParts(text.constData()), parts);
    }

    void formatVersion_data()
    {
        QTest::addColumn<QList<int>>("version");
        QTest::addColumn<int>("format");
        // 5.15.2 sorts below 5.8.0 as text; the parts must compare as numbers.
        QTest::newRow("5.15.2") << QList<int>{5, 15, 2} << 2;
        // The lowest version that gets format 2. 5.7.99 stays at 1 because 7 is below 8, and the
        // third part no longer counts.
        QTest::newRow("5.8.0") << QList<int>{5, 8, 0} << 2;
        QTest::newRow("5.7.1") << QList<int>{5, 7, 1} << 1;
        QTest::newRow("5.7.99") << QList<int>{5, 7, 99} << 1;
        QTest::newRow("5.8.1") << QList<int>{5, 8, 1} << 2;
        QTest::newRow("5.10.0") << QList<int>{5, 10, 0} << 2;
        QTest::newRow("4.99.99") << QList<int>{4, 99, 99} << 1;
        QTest::newRow("6.0.0") << QList<int>{6, 0, 0} << 2;
        // Equal so far and shorter: the shorter list is the lower one.
        QTest::newRow("5.8") << QList<int>{5, 8} << 1;
        QTest::newRow("5") << QList<int>{5} << 1;
        QTest::newRow("5.8.0.1") << QList<int>{5, 8, 0, 1} << 2;
        QTest::newRow("5.9") << QList<int>{5, 9} << 2;
        QTest::newRow("empty") << QList<int>{} << 1;
    }
    void formatVersion()
    {
        QFETCH(QList<int>, version);
        QFETCH(int, format);
        QCOMPARE(resource::formatVersionFor(version), format);
    }

    void stateAfterLoading()
    {
        QVERIFY(loadedBeforeApplication);
        // qVersion() names the Qt library running now, not the one compiled against.
        QCOMPARE(resource::qt_version, resource::versionParts(qVersion()));
        QCOMPARE(resource::rcc_version, 2); // the build needs Qt 5.15
        QCOMPARE(resource::qt_resource_struct, resource::qt_resource_struct_v2);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QPoint>("whitePoint");
        QTest::addColumn<QPoint>("clearPoint");
        // Points in view-box units: one inside a shape, one well outside every shape.
        QTest::newRow("search") << searchPath << QStringLiteral("search.svg")
                                << QPoint(416, 160) << QPoint(416, 416);
        QTest::newRow("minimize") << minimizePath << QStringLiteral("Minimize-1.svg")
                                  << QPoint(512, 500) << QPoint(512, 300);
        QTest::newRow("close") << closePath << QStringLiteral("关闭1.svg") << QPoint(512, 513)
                               << QPoint(512, 300);
    }
    void icons()
    {
        QFETCH(QString, path);
        QFETCH(QString, source);
        QFETCH(QPoint, whitePoint);
        QFETCH(QPoint, clearPoint);

        const QPixmap pixmap(path);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), QSize(200, 200));

        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Integer scaling from the 1024-unit view box to 200 pixels: (416, 160) becomes (81, 31),
        // since 416 * 200 / 1024 is 81.25 and the fraction is dropped.
        const auto scaled = [](QPoint p) { return QPoint(p.x() * 200 / 1024, p.y() * 200 / 1024); };
        QCOMPARE(QColor(image.pixel(scaled(whitePoint))), QColor(Qt::white));
        // A QColor built from a pixel value ignores its alpha and counts as opaque, so opacity
        // needs its own check.
        QCOMPARE(qAlpha(image.pixel(scaled(whitePoint))), 255);
        QCOMPARE(qAlpha(image.pixel(scaled(clearPoint))), 0);

        // The embedded bytes are the file in res/, stored as they are.
        QResource entry(path);
        QVERIFY(entry.isValid());
        // QFile unpacks compressed resources silently, so comparing the bytes below would not
        // reveal compression.
        QCOMPARE(entry.compressionAlgorithm(), QResource::NoCompression);
        QFile embedded(path);
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        // QFINDTESTDATA gives an empty string when it finds nothing, and the open below then
        // fails.
        QFile original(QFINDTESTDATA(QStringLiteral("../res/") + source));
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = embedded.readAll();
        QCOMPARE(bytes, original.readAll());
        QVERIFY(!bytes.contains('\n'));
        QVERIFY(bytes.contains("viewBox=\"0 0 1024 1024\""));
        QVERIFY(!bytes.contains("stroke"));
    }

    void onlyTheThreeFiles()
    {
        // Starts at /svgs and not at the root, where Qt modules may have resources of their own.
        QCOMPARE(QDir(QStringLiteral(":/svgs")).entryList(), QStringList{QStringLiteral("res")});
        QStringList files = QDir(QStringLiteral(":/svgs/res")).entryList();
        files.sort();
        QStringList expected{QStringLiteral("Minimize-1.svg"), QStringLiteral("search.svg"),
                             QStringLiteral("关闭1.svg")};
        expected.sort();
        QCOMPARE(files, expected);
    }

    void secondLoadRegistersNothing()
    {
        QVERIFY(!resource::load());
        QVERIFY(allIconsResolve());
        // Had the second call registered a copy, one unregistration would leave it behind.
        resource::qCleanupResources();
        // Kept in a variable and checked after registering again: a failing QVERIFY returns at
        // once and would leave the next slot without icons.
        const bool goneAfterOneCleanup = !QFile::exists(searchPath);
        resource::qInitResources();
        QVERIFY(goneAfterOneCleanup);
        QVERIFY(allIconsResolve());
    }

    void formatOneTreeIsUsable()
    {
        resource::qCleanupResources();
        QVERIFY(!allIconsResolve());
        QVERIFY(qRegisterResourceData(1, resource::qt_resource_struct_v1,
                                      resource::qt_resource_name, resource::qt_resource_data));
        // Both lookups must run while the format 1 tree is the registered one; their checks wait
        // until the normal tree is back.
        const bool resolved = allIconsResolve();
        const QSize size = QPixmap(closePath).size();
        // Qt finds the entry to remove by comparing version and pointers, so they must equal those
        // registered above.
        qUnregisterResourceData(1, resource::qt_resource_struct_v1, resource::qt_resource_name,
                                resource::qt_resource_data);
        resource::qInitResources();
        QVERIFY(resolved);
        QCOMPARE(size, QSize(200, 200));
        QVERIFY(allIconsResolve());
    }
};

int main(int argc, char *argv[])
{
    // As at start-up: registered before any application object exists.
    loadedBeforeApplication = resource::load() && allIconsResolve();
    // QPixmap needs this object. QTEST_MAIN would create it before load() could run, hence the
    // handwritten main.
    QGuiApplication application(argc, argv);
    TestResource test;
    // QTEST_MAIN would supply this too; QFINDTESTDATA uses the path to find ../res.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resource.moc"
