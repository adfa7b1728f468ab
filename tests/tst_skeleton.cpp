/*
 * Passes as soon as this executable builds and starts.
 */
#include <QtTest>
class TestSkeleton : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void builds() { QVERIFY(true); }
};
QTEST_MAIN(TestSkeleton)
#include "tst_skeleton.moc"
