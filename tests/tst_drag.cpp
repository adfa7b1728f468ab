#include "mainwindow/mainwindow.h"

#include <QWindow>
#include <QtTest>

#include <algorithm>

namespace {

enum Kind { Press, Release, Move };

// One step of the user's hand: a press or release at the cursor, or a cursor
// move by (dx, dy) on the screen.
struct Step
{
    Kind kind;
    Qt::MouseButton button;
    QPoint delta;
};

// Drives the window through the platform input path, as a real mouse does:
// events reach the widget under the cursor and climb to the window when the
// widget leaves them.
class Hand
{
public:
    Hand(MainWindow *window, QPoint cursorGlobal) : w(window), cursor(cursorGlobal) {}

    // Worked out from the window's present position on each call, never stored: once a drag has
    // moved window and cursor by the same amount, the result is again the press point.
    QPoint local() const { return cursor - w->geometry().topLeft(); }

    // windowHandle() is null until the native window exists, so the window must have been shown
    // before a Hand is used.
    void press(Qt::MouseButton button) { QTest::mousePress(w->windowHandle(), button, {}, local()); }
    void release(Qt::MouseButton button)
    {
        QTest::mouseRelease(w->windowHandle(), button, {}, local());
    }
    void move(QPoint delta)
    {
        // The cursor advances first, so the event lies off the press point by exactly this delta
        // while the window still stands at its old place.
        cursor += delta;
        QTest::mouseMove(w->windowHandle(), local());
    }
    void run(const QList<Step> &steps)
    {
        for (const Step &step : steps) {
            switch (step.kind) {
            case Press: press(step.button); break;
            case Release: release(step.button); break;
            case Move: move(step.delta); break;
            }
        }
    }

    MainWindow *w;
    QPoint cursor;
};

Step press(Qt::MouseButton b) { return {Press, b, {}}; }
Step release(Qt::MouseButton b) { return {Release, b, {}}; }
Step move(int dx, int dy) { return {Move, Qt::NoButton, {dx, dy}}; }

const QPoint windowAt(200, 150);

} // namespace

// Lets a step list be a test data column; the macro has to stand at global scope, outside the
// namespace above.
Q_DECLARE_METATYPE(QList<Step>)

class TestDrag : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> w;

    // Adds the same window origin that Hand::local() subtracts, so a press made there lands on the
    // centre of the widget.
    QPoint centreOf(QWidget *widget) const
    {
        return widget->mapTo(w.get(), widget->rect().center()) + w->geometry().topLeft();
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<MainWindow>();
        w->move(windowAt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Later comparisons build on this position, so a window placed elsewhere by the platform
        // fails here and not in the middle of a drag.
        QCOMPARE(w->pos(), windowAt);
    }
    void cleanup() { w.reset(); }

    void startsIdle()
    {
        QVERIFY(!w->_isTracking);
        QVERIFY(!w->_startPos.has_value());
        QCOMPARE(w->_endPos, QPoint());
    }

    // `moved` is the sum of the moves made while the left button is down, and `tracking` tells
    // whether it is still down after the last step.
    void sequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<bool>("tracking");

        const auto L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton;
        // (30, 40) and (-5, 12) add up to (25, 52), so the window must end at (225, 202).
        QTest::newRow("left drag") << QList<Step>{press(L), move(30, 40), move(-5, 12), release(L)}
                                   << QPoint(25, 52) << false;
        QTest::newRow("left held") << QList<Step>{press(L), move(-20, -10)} << QPoint(-20, -10) << true;
        QTest::newRow("moves after release")
            << QList<Step>{press(L), move(10, 0), release(L), move(50, 50)} << QPoint(10, 0) << false;
        QTest::newRow("right drag") << QList<Step>{press(R), move(30, 40), release(R)} << QPoint()
                                    << false;
        QTest::newRow("middle drag") << QList<Step>{press(M), move(30, 40), release(M)} << QPoint()
                                     << false;
        QTest::newRow("right after left click")
            << QList<Step>{press(L), release(L), press(R), move(30, 40), release(R)} << QPoint()
            << false;
        QTest::newRow("middle after left click")
            << QList<Step>{press(L), release(L), press(M), move(-30, 40), release(M)} << QPoint()
            << false;
        QTest::newRow("right press and release inside a left drag")
            << QList<Step>{press(L), move(5, 5), press(R), move(10, 0), release(R), move(0, 10)}
            << QPoint(15, 15) << true;
        // Only (7, 3) and (1, 1) fall before the left release, giving (8, 4); the last move comes
        // too late to count.
        QTest::newRow("mixed, left released last")
            << QList<Step>{press(L), press(M), move(7, 3), release(M), move(1, 1), release(L),
                           move(40, 40)}
            << QPoint(8, 4) << false;
        QTest::newRow("left released while right still held")
            << QList<Step>{press(R), press(L), move(6, 6), release(L), move(20, 20), release(R)}
            << QPoint(6, 6) << false;
        QTest::newRow("plain move") << QList<Step>{move(30, 30)} << QPoint() << false;
        QTest::newRow("left release alone") << QList<Step>{release(L)} << QPoint() << false;
    }
    void sequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QPoint, moved);
        QFETCH(bool, tracking);

        // On the title label, which leaves presses to the window.
        const QPoint pressAt = centreOf(w->label);
        Hand hand(w.get(), pressAt);
        // Taken before the steps run, while the window is still at its starting place.
        const QPoint pressLocal = hand.local();
        hand.run(steps);

        QCOMPARE(w->pos(), windowAt + moved);
        QCOMPARE(w->_isTracking, tracking);
        QCOMPARE(w->_startPos.has_value(), tracking);
        if (tracking) {
            QCOMPARE(*w->_startPos, pressLocal);
            // The press point is under the cursor again.
            QCOMPARE(w->mapFromGlobal(hand.cursor), pressLocal);
        }
        // In these rows no move happens with the left button down, so the last movement must still
        // be the null point it started as.
        if (moved.isNull())
            QCOMPARE(w->_endPos, QPoint());
    }

    void everyStepKeepsThePressPointUnderTheCursor()
    {
        Hand hand(w.get(), centreOf(w->frame_2));
        const QPoint pressLocal = hand.local();
        hand.press(Qt::LeftButton);
        const QPoint deltas[] = {{1, 0}, {0, 1}, {-40, 25}, {100, -70}, {3, 3}};
        for (const QPoint &delta : deltas) {
            hand.move(delta);
            // Holds the latest step, not the total: after (1, 0) and then (0, 1) it is (0, 1),
            // because the window has already caught up with the first.
            QCOMPARE(w->_endPos, delta);
            QCOMPARE(w->pos() + pressLocal, hand.cursor);
        }
        hand.release(Qt::LeftButton);
        QVERIFY(!w->_startPos.has_value());
    }

    // A real window server applies move() later than the next motion events
    // arrive: their window-relative positions are taken against the place the
    // window had some moves ago, their global positions are right. The
    // offscreen platform applies moves at once, so the events are made here
    // as such a server sends them.
    void stalePositionsDoNotDrift_data()
    {
        QTest::addColumn<int>("behind"); // moves of the window the server has not applied yet
        QTest::newRow("up to date") << 0;
        QTest::newRow("one move behind") << 1;
        QTest::newRow("three moves behind") << 3;
        QTest::newRow("the whole drag behind") << 1000;
    }
    void stalePositionsDoNotDrift()
    {
        QFETCH(int, behind);
        Hand hand(w.get(), centreOf(w->label));
        const QPoint pressLocal = hand.local();
        hand.press(Qt::LeftButton);

        // A quick 120 × 70 drag in ten steps.
        QList<QPoint> places{w->pos()};
        for (int step = 1; step <= 10; ++step) {
            hand.cursor += QPoint(12, 7);
            const QPoint applied = places.at(std::max(0, int(places.size()) - 1 - behind));
            qt_handleMouseEvent(w->windowHandle(), QPointF(hand.cursor - applied), QPointF(hand.cursor),
                                QTestPrivate::qtestMouseButtons, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                                ++QTest::lastMouseTimestamp);
            QCOMPARE(w->pos() + pressLocal, hand.cursor);
            places << w->pos();
        }
        QCOMPARE(w->pos(), windowAt + QPoint(120, 70));
        hand.release(Qt::LeftButton);
        QVERIFY(!w->_isTracking);
    }

    void secondLeftPressTakesTheNewPoint()
    {
        Hand hand(w.get(), centreOf(w->label));
        const QPoint first = hand.local();
        hand.press(Qt::LeftButton);
        // Something else moves the window under the held cursor; the next
        // left press takes the point now under it.
        w->move(windowAt + QPoint(25, -5));
        const QPoint second = hand.local();
        // The cursor stayed put while the window moved by (25, -5), so the local point shifted by
        // (-25, 5). Were both points equal, the check of the start point below would prove
        // nothing.
        QVERIFY(second != first);
        hand.press(Qt::LeftButton);
        QVERIFY(w->_isTracking);
        QCOMPARE(*w->_startPos, second);
        hand.move({4, 4});
        // The outside move (25, -5) plus the drag (4, 4) gives (29, -1).
        QCOMPARE(w->pos(), windowAt + QPoint(29, -1));
        QCOMPARE(w->mapFromGlobal(hand.cursor), second);
    }

    void pressTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("drags");
        QTest::newRow("title label") << QStringLiteral("label") << true;
        QTest::newRow("top bar") << QStringLiteral("frame_3") << true;
        QTest::newRow("content area") << QStringLiteral("scrollAreaWidgetContents") << true;
        QTest::newRow("bottom bar") << QStringLiteral("frame") << true;
        QTest::newRow("address field") << QStringLiteral("lineEdit") << false;
        QTest::newRow("search button") << QStringLiteral("pushButton_3") << false;
        QTest::newRow("minimise button") << QStringLiteral("pushButton") << false;
        QTest::newRow("close button") << QStringLiteral("pushButton_2") << false;
    }
    void pressTargets()
    {
        QFETCH(QString, target);
        QFETCH(bool, drags);
        auto *widget = w->findChild<QWidget *>(target);
        QVERIFY(widget);
        // Only the press matters here, not what a released button would do.
        for (QPushButton *button : w->findChildren<QPushButton *>())
            QObject::disconnect(button, &QPushButton::released, nullptr, nullptr);

        // The bars are pressed in the gap between their button groups.
        QPoint at = centreOf(widget);
        if (widget == w->frame_3)
            at = w->frame_3->mapToGlobal(w->horizontalLayout->itemAt(2)->geometry().center());
        if (widget == w->frame)
            at = w->frame->mapToGlobal(w->horizontalLayout_4->itemAt(1)->geometry().center());
        // Makes sure the press hits the named widget itself and not a child lying over that point,
        // which could give the right answer for the wrong reason.
        QCOMPARE(w->childAt(w->mapFromGlobal(at)), widget);
        Hand hand(w.get(), at);
        hand.press(Qt::LeftButton);
        QCOMPARE(w->_isTracking, drags);
        hand.move({30, 20});
        QCOMPARE(w->pos(), drags ? windowAt + QPoint(30, 20) : windowAt);
        hand.release(Qt::LeftButton);
        QVERIFY(!w->_isTracking);
    }
};

// Creates the application object that widgets need before the test object runs. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDrag)
#include "tst_drag.moc"
