/*
 * Drives a real MainWindow against a local test server to check which rows all_check ticks and
 * which of them download_checked then fetches. Each test gets its own directory, server and window
 * from init; buildRows routes a picture per row on the server and hands the rows to the window's
 * list. The tests then call the two window methods and compare console lines, request counts and
 * files. Console output is shared by all tests, so it is drained before each one starts.
 */
#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/lineitem.h"
#include "rows/workthread.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QtTest>

#include <memory>

namespace {

// Tail of the console line for a started row; the row's full address stands right before it, with
// no separator.
const QString started = QStringLiteral("已被选中，开始下载！");

QString fullUrl(int i)
{
    return QStringLiteral("https://w.wallhaven.cc/full/se/wallhaven-sel00%1.jpg").arg(i);
}

// The path part of fullUrl, used as the key for routes and request counts, so the two formats must
// change together.
QByteArray fullPath(int i)
{
    return QStringLiteral("/full/se/wallhaven-sel00%1.jpg").arg(i).toLatin1();
}

} // namespace

class TestSelection : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScopedWorkDir> dir_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<MainWindow> window_;
    // Plain pointers that no test deletes. Entries stay here after cleanup, so init empties the
    // list before the next test.
    QList<LineItem *> rows_;

    // Rows placed the way a search places them; only `count` of them in the list.
    void buildRows(int count)
    {
        for (int i = 0; i < count; ++i) {
            server_->route(fullPath(i), ScriptedReply::ok(QByteArray(3000, char('a' + i))));
            rows_ << new LineItem(i + 1, QByteArray("0"),
                                  QStringLiteral("https://th.wallhaven.cc/small/se/sel00%1.jpg").arg(i),
                                  window_->scrollAreaWidgetContents);
        }
        // The window sees the rows only through this list, so a change to rows_ must be assigned
        // again to take effect.
        window_->itemlist = rows_;
        Console::takeCaptured();
    }

    void waitForDownloads()
    {
        // Keeps the event loop running while it waits, and passes at once when there are no rows.
        // A timeout returns from this function only, not from its caller.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(rows_.cbegin(), rows_.cend(),
                                             [](LineItem *row) { return row->thread_.isNull(); }),
                                 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        HttpClient::globalInit();
        Console::setCapturing(true);
    }

    void init()
    {
        QVERIFY(startDownloadTest(&dir_, &server_));
        window_ = std::make_unique<MainWindow>();
        rows_.clear();
        Console::takeCaptured();
    }

    void cleanup()
    {
        // The wait comes first, while rows and server still exist; then the window goes before the
        // server it talks to, and the directory last.
        waitForDownloads();
        window_.reset();
        server_.reset();
        dir_.reset();
    }

    void noListNoRows()
    {
        window_->all_check();
        window_->download_checked();
        // The first two calls met the list as the constructor left it; these meet one that was
        // explicitly assigned empty.
        window_->itemlist = QList<LineItem *>();
        window_->all_check();
        window_->download_checked();
        QVERIFY(Console::takeCaptured().isEmpty());
        QVERIFY(!QFileInfo::exists(QStringLiteral("wallhaven")));
    }

    void firstAndThirdTicked()
    {
        buildRows(3);
        rows_[0]->checkBox->setChecked(true);
        rows_[2]->checkBox->setChecked(true);
        window_->download_checked();
        // Started in order, each just after its line.
        QVERIFY(rows_[0]->timer && rows_[2]->timer);
        // A row's timer exists only once its download has started, so the unticked row must have
        // none.
        QVERIFY(!rows_[1]->timer);
        QVERIFY(rows_[1]->thread_.isNull());
        waitForDownloads();
        QStringList lines = Console::takeCaptured();
        QCOMPARE(lines.mid(0, 2), (QStringList{fullUrl(0) + started, fullUrl(2) + started}));
        // The remaining lines come as downloads end, in no fixed order, hence the sort before
        // comparing.
        lines = lines.mid(2);
        lines.sort();
        QCOMPARE(lines, (QStringList{fullUrl(0), fullUrl(2)}));
        QCOMPARE(server_->requestCount(fullPath(0)), 1);
        QCOMPARE(server_->requestCount(fullPath(1)), 0);
        QCOMPARE(server_->requestCount(fullPath(2)), 1);
        QCOMPARE(QDir(QStringLiteral("wallhaven")).entryList(QDir::Files),
                 (QStringList{QStringLiteral("wallhaven-sel000.jpg"),
                              QStringLiteral("wallhaven-sel002.jpg")}));
        // The ticks stay.
        QVERIFY(rows_[0]->checkBox->isChecked() && rows_[2]->checkBox->isChecked());
    }

    void allCheckOnlyTicks()
    {
        buildRows(3);
        rows_[1]->checkBox->setChecked(true);
        // Row 1 is already ticked when its spy is made. A call that flipped ticks instead of
        // setting them would be counted here.
        QSignalSpy toggled1(rows_[1]->checkBox, &QCheckBox::toggled);
        QSignalSpy toggled0(rows_[0]->checkBox, &QCheckBox::toggled);
        window_->all_check();
        for (LineItem *row : qAsConst(rows_))
            QVERIFY(row->checkBox->isChecked());
        QCOMPARE(toggled1.count(), 0);
        QCOMPARE(toggled0.count(), 1);
        window_->all_check();
        for (LineItem *row : qAsConst(rows_))
            QVERIFY(row->checkBox->isChecked());
        QCOMPARE(toggled0.count(), 1);
        QVERIFY(Console::takeCaptured().isEmpty());
        QVERIFY(!rows_[0]->timer);
    }

    void allCheckThenDownloadTwice()
    {
        buildRows(2);
        window_->all_check();
        window_->download_checked();
        // The ticks survive the first call, so two rows and two calls give four start lines, the
        // first call's pair leading.
        window_->download_checked();
        waitForDownloads();
        const QStringList lines = Console::takeCaptured();
        QCOMPARE(lines.count(fullUrl(0) + started), 2);
        QCOMPARE(lines.count(fullUrl(1) + started), 2);
        QCOMPARE(lines.indexOf(fullUrl(0) + started), 0);
        QCOMPARE(lines.indexOf(fullUrl(1) + started), 1);
        QTRY_COMPARE(server_->requestCount(fullPath(0)), 2);
        QTRY_COMPARE(server_->requestCount(fullPath(1)), 2);
        QTRY_COMPARE(rows_[0]->progressBar->value(), 100);
        QTRY_COMPARE(rows_[1]->progressBar->value(), 100);
    }

    // Rows laid over by further results stay on the widget but are not in the list.
    void onlyRowsOfTheList()
    {
        buildRows(3);
        // Takes row 0 out, leaving rows 1 and 2 for the window's list, while the widget itself
        // lives on.
        auto *covered = rows_.takeFirst();
        window_->itemlist = rows_;
        covered->checkBox->setChecked(false);
        window_->all_check();
        QVERIFY(!covered->checkBox->isChecked());
        window_->download_checked();
        QVERIFY(!covered->timer);
        waitForDownloads();
        QCOMPARE(server_->requestCount(fullPath(0)), 0);
        QCOMPARE(server_->requestCount(fullPath(1)), 1);
        QCOMPARE(server_->requestCount(fullPath(2)), 1);
        // Put back so that the wait in cleanup covers this row too.
        rows_ << covered;
    }
};

QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
