/*
 * Drives a real MainWindow against a scripted HTTPS server and checks how its next, back and more
 * slots move between result pages. A typical test routes pages and thumbnails, opens a window,
 * loads a first page with search(), then calls one slot through run(), which returns the console
 * lines it printed. The checks then compare those lines, the server's request counts, the records
 * in LineItemData_list, the rows in itemlist, the button states and the nexturl, backurl and
 * morebuttonhref addresses. These fields carry state from one slot to the next, so the order of
 * calls inside a test matters. In the checks pushButton_4 goes back, pushButton_5 goes to the next
 * page and pushButton_6 asks for more.
 */
#include "fixtures/search/sitepages.h"

#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/lineitem.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace sitepages;

namespace {

// Ends in "page=" so that a test appends just the page number.
const QString kBase = QStringLiteral("https://wallhaven.cc/search?q=id%3A37&page=");
const QString kTag = QStringLiteral("https://wallhaven.cc/tag/37");
// Where the tag page's link leads, and where the further page's own link leads.
const QString kMore = moreLinkDecoded(QStringLiteral("id%3A37"));
// Differs from kMore in its id, so a check on morebuttonhref can tell the further page's link from
// the one that led there.
const QString kMoreAgain = moreLinkDecoded(QStringLiteral("id%3A38"));

// A QPointer turns null when its row is destroyed, so the snapshot can later show whether a row
// was kept or deleted. Comparing two snapshots also tells whether the very same widgets are still
// listed in the same order.
QList<QPointer<LineItem>> watch(const MainWindow &w)
{
    QList<QPointer<LineItem>> rows;
    for (LineItem *item : *w.itemlist)
        rows << QPointer<LineItem>(item);
    return rows;
}

int countStarting(const QStringList &lines, const QString &prefix)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row.
class TestPaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void nextpageAfterSearchWithoutPage();
    void nextpageFailureGivesTheButtonBack();
    void backpage_data();
    void backpage();
    void backpageWorksOnTheEditedField();
    void backpageFailures_data();
    void backpageFailures();
    void getMoreAppendsAndRelists_data();
    void getMoreAppendsAndRelists();
    void getMoreOnPageWithoutThumbnail();
    void getMoreListsSharedThumbnailTwice();
    void getMoreKeepsEarlierThumbnailWhenRefetchFails();
    void getMoreFailures_data();
    void getMoreFailures();
    void failedSearchKeepsWhatMoreExtends_data();
    void failedSearchKeepsWhatMoreExtends();
    void selectAllAndDownloadAfterGetMoreActOnNewRows();

private:
    // A tag page of n thumbnails whose further page has `further` thumbnails.
    void routeTagPages(const QStringList &first, const QStringList &further, bool furtherHasLink = true);
    QStringList run(void (MainWindow::*slot)(), MainWindow &w);

    // A fresh server per test, so request counts start at zero.
    std::unique_ptr<TestServer> server;
    // Removed with everything in it when the test object is destroyed, so downloaded images don't
    // outlive the run.
    QTemporaryDir workDir;
};

// Runs once before the tests. If a check in here fails, QtTest skips them all.
void TestPaging::initTestCase()
{
    HttpClient::globalInit();
    QVERIFY(workDir.isValid());
    // Downloads are looked for under the relative path "wallhaven/", so the process has to work
    // inside the temporary directory.
    QVERIFY(QDir::setCurrent(workDir.path()));
    // Stays on for the whole run, because run() gets its result from the captured lines.
    Console::setCapturing(true);
}

// QtTest calls this before every test and again before each data row, so rows of one table don't
// share routes or request counts either.
void TestPaging::init()
{
    // The new server is built before the assignment destroys the previous one, so two of them
    // exist for a moment.
    server = std::make_unique<TestServer>(TestServer::Mode::Https);
    server->pinHosts({QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc"),
                      QStringLiteral("w.wallhaven.cc")});
    Console::takeCaptured();
}

// Gives kTag the `first` thumbnails and a link to kMore, and gives kMore the `further` thumbnails
// with a link to kMoreAgain, or with no link. Tests that need a failure call this first and then
// route the same target again with a dropped reply.
void TestPaging::routeTagPages(const QStringList &first, const QStringList &further, bool furtherHasLink)
{
    routeThumbs(*server, first);
    // The 50 is the same start that callers give ids() for the further page, which keeps its
    // thumbnails apart from those of the first page.
    routeThumbs(*server, further, 0, 50);
    server->route(targetOf(kTag), htmlReply(resultPage(first, moreLinkMarkup(QStringLiteral("id%3A37")), false)));
    server->route(targetOf(kMore),
                 htmlReply(resultPage(further, furtherHasLink ? moreLinkMarkup(QStringLiteral("id%3A38")) : QString(),
                                      false)));
}

// Empties the capture before the call, so lines from an earlier search() in the test aren't
// counted as the slot's own. The slot is called directly, which means a disabled button doesn't
// prevent it from running.
QStringList TestPaging::run(void (MainWindow::*slot)(), MainWindow &w)
{
    Console::takeCaptured();
    (w.*slot)();
    return Console::takeCaptured();
}

// An address without "page=" counts as the first page: the next page is the same address with
// "&page=2" added.
void TestPaging::nextpageAfterSearchWithoutPage()
{
    const QStringList one = ids(2);
    const QStringList two = ids(3, 10);
    routeThumbs(*server, one);
    routeThumbs(*server, two, 0, 10);
    const QString address = QStringLiteral("https://wallhaven.cc/search?q=id%3A37");
    server->route(targetOf(address), htmlReply(resultPage(one)));
    server->route(targetOf(kBase + QStringLiteral("2")), htmlReply(resultPage(two)));

    auto w = shownWindow();
    w->lineEdit->setText(address);
    w->search();
    // There is nothing before the first page, so the back button has to be off here for the later
    // check that it came on to mean anything.
    QVERIFY(!w->pushButton_4->isEnabled());

    run(&MainWindow::nextpage, *w);
    QCOMPARE(w->lineEdit->text(), kBase + QStringLiteral("2"));
    QCOMPARE(server->requestCount(targetOf(kBase + QStringLiteral("2"))), 1);
    // Page two has three thumbnails and the first page two, so a size of 3 shows that the rows
    // were replaced and not added to.
    QCOMPARE(w->itemlist->size(), 3);
    QCOMPARE(w->itemlist->at(0)->label_3->text(), smallUrl(two.at(0)));
    QVERIFY(w->pushButton_4->isEnabled());
    QVERIFY(w->pushButton_5->isEnabled());
    QVERIFY(!w->pushButton_6->isEnabled());
    // Both neighbours are worked out from the page just loaded: from 2 they are 3 and 1.
    QCOMPARE(w->nexturl, kBase + QStringLiteral("3"));
    QCOMPARE(w->backurl, kBase + QStringLiteral("1"));
}

// Loading page 4 makes page 5 the next address, and the server drops the connection for that one.
// The failure must cost one console line and leave the old rows listed.
void TestPaging::nextpageFailureGivesTheButtonBack()
{
    const QStringList one = ids(2);
    routeThumbs(*server, one);
    server->route(targetOf(kBase + QStringLiteral("4")), htmlReply(resultPage(one)));
    ScriptedReply dropped;
    dropped.dropBeforeAnswer = true;
    server->route(targetOf(kBase + QStringLiteral("5")), dropped);

    auto w = shownWindow();
    w->lineEdit->setText(kBase + QStringLiteral("4"));
    w->search();
    const QList<QPointer<LineItem>> rows = watch(*w);

    const QStringList lines = run(&MainWindow::nextpage, *w);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(kBase + QStringLiteral("5")), qPrintable(lines.first()));
    QVERIFY(w->pushButton_5->isEnabled());
    QVERIFY(w->pushButton_3->isEnabled());
    QCOMPARE(w->lineEdit->text(), kBase + QStringLiteral("5"));
    QCOMPARE(watch(*w), rows);
    // The address doesn't advance on failure, so pressing the button again asks for page 5 once
    // more.
    QCOMPARE(w->nexturl, kBase + QStringLiteral("5"));
}

// Each row gives the address typed in, the one backpage must load, and the button state and two
// neighbouring addresses expected afterwards.
void TestPaging::backpage_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<QString>("nexturl");
    QTest::addColumn<QString>("backurl");

    auto page = [](const char *n) -> QString { return kBase + QLatin1String(n); };
    QTest::newRow("2 -> 1") << page("2") << page("1") << false << page("2") << page("0");
    // The expected button state goes by the text "page=1" in the loaded address, not by the
    // number's value. Pages 1, 10 and 199 contain it and give false, while 20, 4, 0 and -1 don't
    // and give true.
    QTest::newRow("11 -> 10") << page("11") << page("10") << false << page("11") << page("9");
    QTest::newRow("21 -> 20") << page("21") << page("20") << true << page("21") << page("19");
    QTest::newRow("1 -> 0") << page("1") << page("0") << true << page("1") << page("-1");
    // The field is read as a number, so "05" becomes 4. The search then builds the next address
    // from 4, giving "page=5" without the leading zero.
    QTest::newRow("05 -> 4") << page("05") << page("4") << true << page("5") << page("3");
    QTest::newRow("0 -> -1") << page("0") << page("-1") << true << page("0") << page("-2");
    QTest::newRow("200 -> 199") << page("200") << page("199") << false << page("200") << page("198");
    // The text before the first "page=" is kept and the number after the last one is used: 9
    // becomes 8, and "&q=x&page=" in between disappears from the address.
    QTest::newRow("page= twice") << QStringLiteral("https://wallhaven.cc/search?page=3&q=x&page=9")
                                 << QStringLiteral("https://wallhaven.cc/search?page=8") << true
                                 << QStringLiteral("https://wallhaven.cc/search?page=9")
                                 << QStringLiteral("https://wallhaven.cc/search?page=7");
    // No "search" in the address: the search leaves the two addresses as backpage set them.
    QTest::newRow("no search in the address") << QStringLiteral("https://wallhaven.cc/toplist?page=03")
                                              << QStringLiteral("https://wallhaven.cc/toplist?page=2") << true
                                              << QStringLiteral("https://wallhaven.cc/toplist?page=03")
                                              << QStringLiteral("https://wallhaven.cc/toplist?page=2");
}

// Checks one step back from a typed address and then one step forward again. No search comes
// before it, so the slot has only the field to work from.
void TestPaging::backpage()
{
    QFETCH(QString, field);
    QFETCH(QString, loaded);
    QFETCH(bool, backEnabled);
    QFETCH(QString, nexturl);
    QFETCH(QString, backurl);

    const QStringList one = ids(2);
    routeThumbs(*server, one);
    server->route(targetOf(loaded), htmlReply(resultPage(one)));

    auto w = shownWindow();
    w->lineEdit->setText(field); // typed by the user
    // Switched on by hand so that a row expecting false shows the button being turned off during
    // the call, not merely left off.
    w->pushButton_4->setEnabled(true);
    const int loadedBefore = server->requestCount(targetOf(loaded));
    const int requestsBefore = server->requests().size();
    run(&MainWindow::backpage, *w);

    QCOMPARE(w->lineEdit->text(), loaded);
    QCOMPARE(server->requestCount(targetOf(loaded)), loadedBefore + 1);
    // One request for the page and one for each of its two thumbnails, three in all. More would
    // mean that another page had been loaded as well.
    QCOMPARE(server->requests().size(), requestsBefore + 1 + one.size());
    QCOMPARE(w->itemlist->size(), 2);
    QCOMPARE(w->pushButton_4->isEnabled(), backEnabled);
    QVERIFY(w->pushButton_5->isEnabled());
    QVERIFY(w->pushButton_3->isEnabled());
    QCOMPARE(w->nexturl, nexturl);
    QCOMPARE(w->backurl, backurl);

    // Next page from there goes back to where we were (by number).
    const int before = server->requestCount(targetOf(nexturl));
    // Routed only now, after the request totals for the step back have been compared.
    server->route(targetOf(nexturl), htmlReply(resultPage(one)));
    run(&MainWindow::nextpage, *w);
    QCOMPARE(w->lineEdit->text(), nexturl);
    QCOMPARE(server->requestCount(targetOf(nexturl)), before + 1);
}

// The address field decides where back goes, not the backurl left by the last search. With page 7
// loaded backurl is page 6, but the edited field says "q=sea" and page 4, so page 3 of that query
// is loaded.
void TestPaging::backpageWorksOnTheEditedField()
{
    const QStringList one = ids(2);
    routeThumbs(*server, one);
    server->route(targetOf(kBase + QStringLiteral("7")), htmlReply(resultPage(one)));
    const QString edited = QStringLiteral("https://wallhaven.cc/search?q=sea&page=4");
    server->route(targetOf(QStringLiteral("https://wallhaven.cc/search?q=sea&page=3")), htmlReply(resultPage(one)));

    auto w = shownWindow();
    w->lineEdit->setText(kBase + QStringLiteral("7"));
    w->search();
    QCOMPARE(w->backurl, kBase + QStringLiteral("6"));
    w->lineEdit->setText(edited);
    run(&MainWindow::backpage, *w);
    QCOMPARE(w->lineEdit->text(), QStringLiteral("https://wallhaven.cc/search?q=sea&page=3"));
    // Zero requests prove that the stored backurl was not followed.
    QCOMPARE(server->requestCount(targetOf(kBase + QStringLiteral("6"))), 0);
    QCOMPARE(w->nexturl, edited);
}

// In the rows with `fetched` false the slot gives up before it sends a request. In the last row
// the address is fine and the search for it fails.
void TestPaging::backpageFailures_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("reported"); // the address the console line must name
    QTest::addColumn<bool>("fetched");     // the failure comes from the search it runs

    QTest::newRow("no page=") << QStringLiteral("https://wallhaven.cc/search?q=id%3A37")
                              << QStringLiteral("https://wallhaven.cc/search?q=id%3A37") << false;
    QTest::newRow("not a number") << kBase + QStringLiteral("two") << kBase + QStringLiteral("two") << false;
    // Whatever follows "page=" must be a number as a whole, so "3&sorting=random" is refused and
    // not read as 3.
    QTest::newRow("trailing parameter") << kBase + QStringLiteral("3&sorting=random")
                                        << kBase + QStringLiteral("3&sorting=random") << false;
    // This is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic. The row makes sure it is
    // reported as a failure and not taken for page 1.
    QTest::newRow("beyond 64 bits") << kBase + QStringLiteral("18446744073709551617")
                                    << kBase + QStringLiteral("18446744073709551617") << false;
    // With no address to name, the console line is checked for this fixed text, which says that
    // the address bar is empty.
    QTest::newRow("empty field") << QString() << QStringLiteral("地址栏是空的") << false;
    // Lands on "page=1", which would disable it; the failure gives it back.
    QTest::newRow("page not fetched") << kBase + QStringLiteral("2") << kBase + QStringLiteral("1") << true;
}

void TestPaging::backpageFailures()
{
    QFETCH(QString, field);
    QFETCH(QString, reported);
    QFETCH(bool, fetched);

    ScriptedReply dropped;
    dropped.dropBeforeAnswer = true;
    server->route(targetOf(kBase + QStringLiteral("1")), dropped);

    auto w = shownWindow();
    // A marker no search would produce, so the final check can tell an untouched backurl from a
    // rewritten one.
    w->backurl = QStringLiteral("earlier-back");
    w->lineEdit->setText(field);
    w->pushButton_4->setEnabled(true);
    // Switched off first, because the slot is expected to turn the next button on even when it
    // fails.
    w->pushButton_5->setEnabled(false);
    const int requestsBefore = server->requests().size();
    const QStringList lines = run(&MainWindow::backpage, *w);

    QCOMPARE(lines.size(), 1);
    // The size check demands some text besides the address, so a line that only echoes it doesn't
    // pass.
    QVERIFY2(lines.first().contains(reported) && lines.first().size() > reported.size(), qPrintable(lines.first()));
    QVERIFY(w->pushButton_4->isEnabled());
    QVERIFY(w->pushButton_5->isEnabled());
    QVERIFY(w->pushButton_3->isEnabled());
    // nexturl takes the field's text before anything can fail, so even an empty or unusable field
    // ends up there.
    QCOMPARE(w->nexturl, field);
    QCOMPARE(server->requests().size(), requestsBefore + (fetched ? 1 : 0));
    QCOMPARE(w->lineEdit->text(), fetched ? reported : field);
    // Only a row that got as far as the search has a new backurl, here page 1. The others keep the
    // marker.
    QCOMPARE(w->backurl, fetched ? reported : QStringLiteral("earlier-back"));
}

void TestPaging::getMoreAppendsAndRelists_data()
{
    QTest::addColumn<bool>("backBefore");
    QTest::newRow("previous page enabled") << true;
    QTest::newRow("previous page disabled") << false;
}

// get_more adds the further page's records to those of the search, fetches every thumbnail again
// and builds a new row for each record. With 3 and 2 thumbnails that makes 5 records and 5 new
// rows, laid over the 3 old ones.
void TestPaging::getMoreAppendsAndRelists()
{
    QFETCH(bool, backBefore);
    const int n = 3;
    const int k = 2;
    const QStringList first = ids(n);
    const QStringList further = ids(k, 50);
    routeTagPages(first, further);

    auto w = shownWindow();
    w->lineEdit->setText(kTag);
    w->search();
    QCOMPARE(w->morebuttonhref, kMore);
    QVERIFY(w->pushButton_6->isEnabled());
    QWidget *contents = w->scrollAreaWidgetContents;
    const QList<QPointer<LineItem>> oldRows = watch(*w);
    // Taken before the slot runs, to be compared later with the bytes the new rows hold after the
    // second fetch.
    const QList<QByteArray> oldBytes{w->LineItemData_list[0].imageurl_content,
                                     w->LineItemData_list[1].imageurl_content,
                                     w->LineItemData_list[2].imageurl_content};
    // The buttons are put in known states first, so the checks at the end can separate those
    // get_more turns on from those it doesn't touch.
    w->pushButton_4->setEnabled(backBefore);
    w->pushButton_3->setEnabled(false); // left alone by get_more
    w->pushButton_5->setEnabled(false);
    w->pushButton_7->setEnabled(false);
    w->pushButton_8->setEnabled(false);

    const QStringList lines = run(&MainWindow::get_more, *w);

    const QStringList all = urlsOf(first) + urlsOf(further);
    // For 3 + 2 thumbnails this is 5 address lines, 5 completion lines, 1 line saying all are
    // done, 5 * 4 row lines and 1 line with the new link: 32 in all.
    QCOMPARE(lines.size(), (n + k) + (n + k) + 1 + (n + k) * 4 + 1);
    for (int i = 0; i < n + k; ++i)
        QCOMPARE(lines.at(i), all.at(i) + QLatin1Char(' ') + QString::number(i));
    // Completion lines may arrive in any order, so both lists are sorted before they are compared.
    // The other groups must appear in list order.
    QStringList completions = lines.mid(n + k, n + k);
    QStringList expected;
    for (int i = 0; i < n + k; ++i)
        expected << completionLine(i);
    completions.sort();
    expected.sort();
    QCOMPARE(completions, expected);
    QCOMPARE(lines.at(2 * (n + k)), QStringLiteral("全部线程执行完毕！"));
    QStringList rows;
    for (int r = 0; r < n + k; ++r)
        rows << rowLines(all.at(r), r);
    QCOMPARE(lines.mid(2 * (n + k) + 1, (n + k) * 4), rows);
    QCOMPARE(lines.last(), kMoreAgain);

    // The records: the search's first, then the further page's.
    QCOMPARE(int(w->LineItemData_list.size()), n + k);
    for (int i = 0; i < n + k; ++i)
        QCOMPARE(w->LineItemData_list[size_t(i)].imageurl, all.at(i));
    // This list holds just the latest page's addresses, unlike LineItemData_list, which has grown
    // to cover both pages.
    QCOMPARE(w->imageurl_list, urlsOf(further));
    // Every thumbnail of the whole list fetched again.
    for (const QString &id : first)
        QCOMPARE(server->requestCount(smallTarget(id).toUtf8()), 2);
    for (const QString &id : further)
        QCOMPARE(server->requestCount(smallTarget(id).toUtf8()), 1);

    // New rows 1..n+k over the old ones, which stay, outside the list.
    QCOMPARE(w->scrollAreaWidgetContents, contents);
    QCOMPARE(w->itemlist->size(), n + k);
    for (int r = 0; r < n + k; ++r) {
        LineItem *item = w->itemlist->at(r);
        QCOMPARE(item->parentWidget(), contents);
        // Rows are stacked 108 pixels apart from the top: the fifth, r = 4, sits at y = 432, and
        // the content widget must be 5 * 108 = 540 high to show it.
        QCOMPARE(item->pos(), QPoint(0, r * 108));
        QCOMPARE(item->label->text(), QString::number(r + 1));
        QVERIFY(!item->label_2->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!item->checkBox->isChecked());
        QCOMPARE(item->progressBar->value(), 0);
    }
    // The old rows must still exist and be visible at the same positions, beneath the new ones,
    // though itemlist no longer names them. Code that walks itemlist therefore doesn't reach them.
    for (int r = 0; r < n; ++r) {
        QVERIFY(!oldRows.at(r).isNull());
        QVERIFY(!w->itemlist->contains(oldRows.at(r).data()));
        QCOMPARE(oldRows.at(r)->pos(), w->itemlist->at(r)->pos());
        QVERIFY(oldRows.at(r)->isVisible());
        QCOMPARE(w->itemlist->at(r)->imageurl_content, oldBytes.at(r));
    }
    // Three old rows and five new ones make eight children, so no other rows were left behind.
    QCOMPARE(contents->findChildren<LineItem *>().size(), n + n + k);
    QCOMPARE(contents->minimumSize(), QSize(400, (n + k) * 108));

    QCOMPARE(w->lineEdit->text(), kMore);
    QCOMPARE(w->morebuttonhref, kMoreAgain);
    // kMore has no "page=", so it counts as a first page: next is the address with "&page=2" and
    // back is the address itself.
    QCOMPARE(w->nexturl, kMore + QStringLiteral("&page=2"));
    QCOMPARE(w->backurl, kMore);
    // Stays off after a successful call, even though morebuttonhref already holds the further
    // page's own link.
    QVERIFY(!w->pushButton_6->isEnabled());
    QVERIFY(w->pushButton_5->isEnabled());
    QVERIFY(w->pushButton_7->isEnabled());
    QVERIFY(w->pushButton_8->isEnabled());
    QCOMPARE(w->pushButton_4->isEnabled(), backBefore);
    QVERIFY(!w->pushButton_3->isEnabled());

    // Next page follows on from the further results.
    const QString next = kMore + QStringLiteral("&page=2");
    server->route(targetOf(next), htmlReply(resultPage(further)));
    run(&MainWindow::nextpage, *w);
    QCOMPARE(server->requestCount(targetOf(next)), 1);
    QCOMPARE(w->itemlist->size(), k);
    // A normal page change clears the content widget completely, so the rows left beneath by
    // get_more are destroyed too and only the new page's rows remain.
    for (const QPointer<LineItem> &row : oldRows)
        QVERIFY(row.isNull());
    QCOMPARE(w->scrollAreaWidgetContents->findChildren<LineItem *>().size(), k);
}

// A further page with no thumbnails adds no records, yet the three known ones are still fetched
// again and given new rows, and the link still moves on to the further page's.
void TestPaging::getMoreOnPageWithoutThumbnail()
{
    const QStringList first = ids(3);
    routeTagPages(first, {});

    auto w = shownWindow();
    w->lineEdit->setText(kTag);
    w->search();
    const QList<QPointer<LineItem>> oldRows = watch(*w);
    const QStringList lines = run(&MainWindow::get_more, *w);

    QCOMPARE(int(w->LineItemData_list.size()), 3);
    QVERIFY(w->imageurl_list.isEmpty());
    // One line with this prefix is printed per row, so three of them mean three rows were listed.
    QCOMPARE(countStarting(lines, QStringLiteral("序号")), 3);
    for (const QString &id : first)
        QCOMPARE(server->requestCount(smallTarget(id).toUtf8()), 2);
    QCOMPARE(w->itemlist->size(), 3);
    for (int r = 0; r < 3; ++r) {
        QVERIFY(!oldRows.at(r).isNull());
        QVERIFY(w->itemlist->at(r) != oldRows.at(r).data());
    }
    // Three old rows plus three new ones.
    QCOMPARE(w->scrollAreaWidgetContents->findChildren<LineItem *>().size(), 6);
    QCOMPARE(w->morebuttonhref, kMoreAgain);
}

// The same thumbnail on both pages is not merged: it keeps a record, a row and a fetch for each
// appearance. The last of the first page and the first of the further one are the same image, at
// indexes 1 and 2.
void TestPaging::getMoreListsSharedThumbnailTwice()
{
    const QStringList first = ids(2);
    const QStringList further{wallpaperId(1), wallpaperId(60)};
    routeThumbs(*server, first);
    routeThumbs(*server, {wallpaperId(60)}, 0, 60);
    server->route(targetOf(kTag), htmlReply(resultPage(first, moreLinkMarkup(QStringLiteral("id%3A37")), false)));
    server->route(targetOf(kMore), htmlReply(resultPage(further, moreLinkMarkup(QStringLiteral("id%3A38")), false)));
    const int sharedBefore = server->requestCount(smallTarget(wallpaperId(1)).toUtf8());

    auto w = shownWindow();
    w->lineEdit->setText(kTag);
    w->search();
    run(&MainWindow::get_more, *w);

    QCOMPARE(int(w->LineItemData_list.size()), 4);
    QCOMPARE(w->LineItemData_list[1].imageurl, smallUrl(wallpaperId(1)));
    QCOMPARE(w->LineItemData_list[2].imageurl, smallUrl(wallpaperId(1)));
    QCOMPARE(w->itemlist->size(), 4);
    QCOMPARE(w->itemlist->at(2)->label_3->text(), smallUrl(wallpaperId(1)));
    QCOMPARE(w->itemlist->at(2)->label->text(), QStringLiteral("3"));
    // Once by the search, twice by the relisting.
    QCOMPARE(server->requestCount(smallTarget(wallpaperId(1)).toUtf8()), sharedBefore + 3);
}

// A failed second fetch must not wipe out bytes that an earlier one delivered. Indexes 0 and 1
// come from the search and index 2 from the further page; fetching 0 and 2 is made to fail.
void TestPaging::getMoreKeepsEarlierThumbnailWhenRefetchFails()
{
    const QStringList first = ids(2);
    const QStringList further = ids(1, 50);
    routeTagPages(first, further);
    auto w = shownWindow();
    w->lineEdit->setText(kTag);
    w->search();
    const QByteArray earlier = w->LineItemData_list[0].imageurl_content;

    ScriptedReply dropped;
    dropped.dropBeforeAnswer = true;
    // Changed only after the search, so index 0 has its bytes already when the second fetch fails.
    server->route(smallTarget(first.at(0)).toUtf8(), dropped);
    server->route(smallTarget(further.at(0)).toUtf8(), dropped);
    const QStringList lines = run(&MainWindow::get_more, *w);

    QCOMPARE(w->itemlist->size(), 3);
    QCOMPARE(w->itemlist->at(0)->imageurl_content, earlier);
    QVERIFY(!w->itemlist->at(0)->label_2->pixmap(Qt::ReturnByValue).isNull());
    // A thumbnail that never arrived has the single character "0" as its content. That is no
    // image, so the row's picture stays empty.
    QCOMPARE(w->itemlist->at(2)->imageurl_content, QByteArrayLiteral("0"));
    QVERIFY(w->itemlist->at(2)->label_2->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!lines.contains(completionLine(0)));
    QVERIFY(lines.contains(completionLine(1)));
    QVERIFY(!lines.contains(completionLine(2)));
    QCOMPARE(w->morebuttonhref, kMoreAgain);
}

void TestPaging::getMoreFailures_data()
{
    QTest::addColumn<bool>("pageFetched");
    // The records shown when it is pressed again: the same, so it may be
    // tried again; or the further page's, whose link is not there.
    QTest::addColumn<bool>("more");
    QTest::newRow("further page not fetched") << false << true;
    QTest::newRow("further page without link") << true << false;
}

// Covers the two ways get_more can fail: the further page can't be fetched, or it is fetched and
// listed but has no link of its own. Only the first leaves the records as they were.
void TestPaging::getMoreFailures()
{
    QFETCH(bool, pageFetched);
    QFETCH(bool, more);
    const QStringList first = ids(2);
    const QStringList further = ids(2, 50);
    routeTagPages(first, further, false);
    if (!pageFetched) {
        ScriptedReply dropped;
        dropped.dropBeforeAnswer = true;
        server->route(targetOf(kMore), dropped);
    }

    auto w = shownWindow();
    w->lineEdit->setText(kTag);
    w->search();
    w->nexturl = QStringLiteral("earlier-next");
    w->backurl = QStringLiteral("earlier-back");
    // Turned off to show that a failed get_more doesn't turn it on, as a successful one does.
    w->pushButton_5->setEnabled(false);
    const QList<QPointer<LineItem>> oldRows = watch(*w);
    const QStringList lines = run(&MainWindow::get_more, *w);

    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().contains(kMore) && lines.last().size() > kMore.size(), qPrintable(lines.last()));
    // Without the page there is nothing to list, so the error is the only line. With it, the
    // listing's lines come first and the error last.
    if (!pageFetched)
        QCOMPARE(lines.size(), 1);
    QCOMPARE(w->lineEdit->text(), kMore);
    // The old link is kept in both cases. When the records already include the further page, it is
    // the disabled button that prevents them from being added again.
    QCOMPARE(w->morebuttonhref, kMore);
    QCOMPARE(w->nexturl, QStringLiteral("earlier-next"));
    QCOMPARE(w->backurl, QStringLiteral("earlier-back"));
    QCOMPARE(w->pushButton_6->isEnabled(), more);
    QVERIFY(!w->pushButton_5->isEnabled());
    QVERIFY(w->pushButton_3->isEnabled());
    if (pageFetched) {
        QCOMPARE(int(w->LineItemData_list.size()), 4);
        QCOMPARE(w->itemlist->size(), 4);
    } else {
        QCOMPARE(int(w->LineItemData_list.size()), 2);
        QCOMPARE(watch(*w), oldRows);
    }

    // Pressed again, as the user would: the further page is never listed twice.
    const int furtherLoads = server->requestCount(targetOf(kMore));
    // A real click, not run(), because a disabled button ignores it. With the button on, the page
    // is requested once more and fails again; with it off, nothing is sent. The record count stays
    // the same either way.
    QTest::mouseClick(w->pushButton_6, Qt::LeftButton);
    QCOMPARE(server->requestCount(targetOf(kMore)), furtherLoads + (more ? 1 : 0));
    QCOMPARE(int(w->LineItemData_list.size()), pageFetched ? 4 : 2);

    // The window goes on: a fresh search works.
    w->lineEdit->setText(kTag);
    w->search();
    QCOMPARE(w->itemlist->size(), 2);
}

// Lists different ways for a search to fail, whether started directly or by nextpage or backpage.
void TestPaging::failedSearchKeepsWhatMoreExtends_data()
{
    QTest::addColumn<QString>("slot");  // what runs the failing search
    QTest::addColumn<QString>("field"); // the address field (or nexturl) before it
    QTest::addColumn<QString>("tried"); // the address the failing search asks for

    const QString dropped = kBase + QStringLiteral("8");
    QTest::newRow("search, connection dropped") << QStringLiteral("search") << dropped << dropped;
    // This address doesn't lead to the test server, so no request can be counted there. `tried` is
    // left empty, which skips the address checks.
    QTest::newRow("search, nothing listening") << QStringLiteral("search")
                                               << QStringLiteral("http://127.0.0.1:1/search?q=a&page=2")
                                               << QString();
    QTest::newRow("search, empty field") << QStringLiteral("search") << QString() << QString();
    QTest::newRow("nextpage") << QStringLiteral("nextpage") << dropped << dropped;
    // Back from page 9 asks for page 8, the address whose connection is dropped.
    QTest::newRow("backpage") << QStringLiteral("backpage") << kBase + QStringLiteral("9") << dropped;
}

// A failed search must leave the records, rows, content widget and morebuttonhref of the last good
// page in place, because get_more builds on all of them. The test fails a search first and then
// presses more to see that the list still grows correctly.
void TestPaging::failedSearchKeepsWhatMoreExtends()
{
    QFETCH(QString, slot);
    QFETCH(QString, field);
    QFETCH(QString, tried);

    const int n = 3;
    const int k = 2;
    const QStringList first = ids(n);
    const QStringList further = ids(k, 50);
    routeTagPages(first, further);
    ScriptedReply droppedReply;
    droppedReply.dropBeforeAnswer = true;
    server->route(targetOf(kBase + QStringLiteral("8")), droppedReply);

    auto w = shownWindow();
    w->lineEdit->setText(kTag);
    w->search();
    w->pushButton_5->setEnabled(true); // from an earlier search page
    w->pushButton_4->setEnabled(true);
    w->nexturl = QStringLiteral("earlier-next");
    w->backurl = QStringLiteral("earlier-back");
    const QList<QPointer<LineItem>> rows = watch(*w);
    QWidget *contents = w->scrollAreaWidgetContents;

    // nextpage takes its address from nexturl, the other two slots from the address field.
    if (slot == QLatin1String("nextpage"))
        w->nexturl = field;
    else
        w->lineEdit->setText(field);
    const QStringList lines = slot == QLatin1String("search")     ? run(&MainWindow::search, *w)
                              : slot == QLatin1String("nextpage") ? run(&MainWindow::nextpage, *w)
                                                                  : run(&MainWindow::backpage, *w);
    QCOMPARE(lines.size(), 1);
    if (!tried.isEmpty()) {
        QVERIFY2(lines.first().contains(tried), qPrintable(lines.first()));
        QCOMPARE(server->requestCount(targetOf(tried)), 1);
    }

    // Only the buttons the slot had disabled came back.
    QCOMPARE(int(w->LineItemData_list.size()), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(w->LineItemData_list[size_t(i)].imageurl, smallUrl(first.at(i)));
    QCOMPARE(watch(*w), rows);
    QCOMPARE(w->scrollAreaWidgetContents, contents);
    QCOMPARE(w->morebuttonhref, kMore);
    // The buttons were all on before the failing call, so one that is still off here was disabled
    // by the slot and not given back.
    for (QPushButton *button : {w->pushButton_3, w->pushButton_4, w->pushButton_5, w->pushButton_6,
                                w->pushButton_7, w->pushButton_8})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    if (slot == QLatin1String("backpage")) {
        // What backpage sets before its search stays.
        QCOMPARE(w->nexturl, field);
        QCOMPARE(w->backurl, tried);
        QCOMPARE(w->lineEdit->text(), tried);
    } else {
        QCOMPARE(w->nexturl, slot == QLatin1String("nextpage") ? field : QStringLiteral("earlier-next"));
        QCOMPARE(w->backurl, QStringLiteral("earlier-back"));
    }

    // 更多 still extends the list shown: n + k records and rows, the n old rows
    // beneath the first n new ones and nothing else in the content widget.
    QTest::mouseClick(w->pushButton_6, Qt::LeftButton);
    QCOMPARE(int(w->LineItemData_list.size()), n + k);
    QCOMPARE(w->itemlist->size(), n + k);
    for (int r = 0; r < n + k; ++r)
        QCOMPARE(w->itemlist->at(r)->label_3->text(), (urlsOf(first) + urlsOf(further)).at(r));
    // Counted on the widget saved before the failure: 3 old rows, 3 new ones over them and 2 from
    // the further page.
    QCOMPARE(contents->findChildren<LineItem *>().size(), n + n + k);
    for (const QPointer<LineItem> &row : rows)
        QVERIFY(!row.isNull());
}

// After get_more, old and new rows for the same image lie on top of each other. Selecting and
// downloading must act on the new ones alone, or an image would be fetched twice.
void TestPaging::selectAllAndDownloadAfterGetMoreActOnNewRows()
{
    const QStringList first = ids(2);
    const QStringList further = ids(1, 50);
    routeTagPages(first, further);
    const QStringList all = urlsOf(first) + urlsOf(further);
    for (int i = 0; i < all.size(); ++i)
        server->route(targetOf(fullImageUrl(all.at(i))), ScriptedReply::ok(jpegThumb(i), "image/jpeg"));

    auto w = shownWindow();
    w->lineEdit->setText(kTag);
    w->search();
    const QList<QPointer<LineItem>> oldRows = watch(*w);
    run(&MainWindow::get_more, *w);

    w->all_check();
    for (LineItem *item : *w->itemlist)
        QVERIFY(item->checkBox->isChecked());
    // The old rows can be read here because get_more keeps them alive.
    for (const QPointer<LineItem> &row : oldRows)
        QVERIFY(!row->checkBox->isChecked());

    const QStringList lines = run(&MainWindow::download_checked, *w);
    QCOMPARE(countStarting(lines, QStringLiteral("https://w.wallhaven.cc/full/")), all.size());
    for (const QString &url : all) {
        // The file takes its name from the last part of the image address and is found relative to
        // the temporary working directory.
        const QString file = QStringLiteral("wallhaven/") + fullImageUrl(url).section(QLatin1Char('/'), -1);
        // The slot may return before the files are written, so this keeps the event loop running
        // and checks again for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 10000);
    }
    for (LineItem *item : *w->itemlist)
        QTRY_COMPARE_WITH_TIMEOUT(item->progressBar->value(), 100, 10000);
    // Compared after the waits, when the downloads have finished: one request per image.
    for (const QString &url : all)
        QCOMPARE(server->requestCount(targetOf(fullImageUrl(url))), 1);
    for (const QPointer<LineItem> &row : oldRows)
        QCOMPARE(row->progressBar->value(), 0);
}

// Creates the application object that widgets need before any test runs. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestPaging)
#include "tst_paging.moc"
