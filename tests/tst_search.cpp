/*
 * Drives a real MainWindow through searches against a scripted HTTPS server and checks what a user
 * and the next search would find. A search fetches the page, scrapes the thumbnail addresses,
 * fetches the thumbnails in parallel, rebuilds the rows and then sets the paging buttons and 更多
 * from the address. Tests route the page and its thumbnails first, then search, then compare the
 * window's lists, widgets and addresses with the console lines and the server's request counts.
 * The search is complete when the click or searchFor() returns, so results are read without
 * waiting. Failures are judged by how far that sequence got.
 */
#include "fixtures/search/sitepages.h"

#include "mainwindow/mainwindow.h"
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/headers.h"
#include "rows/lineitem.h"
#include "support/testserver.h"
#include "support/testutil.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace sitepages;

namespace {

// Enabled states of the three buttons that a search may change; used both to set up a window and
// as the expected result.
struct ButtonStates
{
    bool back; // pushButton_4
    bool next; // pushButton_5
    bool more; // pushButton_6
};

// Forces a known starting state, so a test can tell a button that was left alone from one that was
// set to the same value.
void setButtons(MainWindow &w, ButtonStates s)
{
    w.pushButton_4->setEnabled(s.back);
    w.pushButton_5->setEnabled(s.next);
    w.pushButton_6->setEnabled(s.more);
}

// Guarded pointers turn null when a row is deleted, which lets a test keep watching rows the
// window has thrown away. itemlist is null until the first search; that gives an empty list here.
QList<QPointer<LineItem>> watch(const MainWindow &w)
{
    QList<QPointer<LineItem>> rows;
    if (w.itemlist) {
        for (LineItem *item : *w.itemlist)
            rows << QPointer<LineItem>(item);
    }
    return rows;
}

QStringList recordUrls(const MainWindow &w)
{
    QStringList urls;
    for (const LineItemData &record : w.LineItemData_list)
        urls << record.imageurl;
    return urls;
}

// Placed in the window's address fields before a search. A sentinel still there afterwards shows
// that the search did not write the field, which an empty string could not show.
const QString kSentinelNext = QStringLiteral("sentinel-next");
const QString kSentinelBack = QStringLiteral("sentinel-back");
const QString kSentinelMore = QStringLiteral("sentinel-more");

} // namespace

// Needed for the ButtonStates columns of the data tables. The macro specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ButtonStates)

class TestSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: init() and cleanup() surround each test and each data
    // row, and a _data slot fills the table for the slot that shares its name.
    void initTestCase();
    void init();
    void cleanup();

    void searchListsEveryThumbnail();
    void buttonsFollowTheAddress_data();
    void buttonsFollowTheAddress();
    void secondSearchReplacesTheRows();
    void sameAddressTwiceGivesTwoRows();
    void errorPageIsScraped();
    void thumbnailFailuresKeepTheirBytes();
    void pageWithoutMatch();
    void failuresLeaveAUsableWindow_data();
    void failuresLeaveAUsableWindow();
    void moreBelongsToTheListedPage_data();
    void moreBelongsToTheListedPage();
    void thumbnailFetchesOverlap();
    void thumbnailFetchesStayWithinTheBound();

private:

    // A fresh server per test, so request counts start at zero.
    std::unique_ptr<TestServer> server;
    // Shared by the whole run, unlike the server, so files written by one test are still there in
    // the next.
    QTemporaryDir workDir;
    QString startDir;
};

void TestSearch::initTestCase()
{
    HttpClient::globalInit();
    // A failed check here makes Qt Test skip all test functions, so none of them runs outside the
    // temporary folder.
    QVERIFY(workDir.isValid());
    startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir.path()));
    Console::setCapturing(true);
}

void TestSearch::init()
{
    // The old server, if there is one, lives until this assignment; cleanup() does not stop it.
    // Whatever a server's fallback captures must therefore outlive the test function that set it.
    server = std::make_unique<TestServer>(TestServer::Mode::Https);
    server->pinHosts({QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc"),
                      QStringLiteral("w.wallhaven.cc")});
    Console::takeCaptured();
}

void TestSearch::cleanup()
{
    Console::takeCaptured();
}

void TestSearch::searchListsEveryThumbnail()
{
    const QStringList pageIds = ids(24);
    const QStringList urls = urlsOf(pageIds);
    const QList<QByteArray> thumbs = routeThumbs(*server, pageIds);
    // Routes are matched by path and query as sent, so the colon stays percent-encoded as %3A.
    const QByteArray target = "/search?q=id%3A37&sorting=date_added&page=2";
    server->route(target, htmlReply(resultPage(pageIds)));
    const QString address = QStringLiteral("https://wallhaven.cc/search?q=id%3A37&sorting=date_added&page=2");

    auto w = shownWindow();
    QWidget *formContents = w->scrollAreaWidgetContents;
    // A null list means "never searched"; a search without results leaves an empty list instead,
    // as pageWithoutMatch() checks.
    QVERIFY(!w->itemlist);
    // Drops what opening the window printed, because the line positions below are counted from
    // zero.
    Console::takeCaptured();
    w->lineEdit->setText(address);
    // Through the button, as the user starts it.
    QTest::mouseClick(w->pushButton_3, Qt::LeftButton);
    // Taken directly after the click with no wait in between: the handler returns only when the
    // rows are built.
    const QStringList lines = Console::takeCaptured();

    // Console: address and index per record, the completions in any order,
    // the end of the threads, then each row's own lines and additem's.
    QCOMPARE(lines.size(), 24 + 24 + 1 + 24 * 4);
    for (int i = 0; i < 24; ++i)
        QCOMPARE(lines.at(i), urls.at(i) + QLatin1Char(' ') + QString::number(i));
    // The fetches finish in any order, so both sides are sorted before comparing. The record lines
    // and row lines are in page order and are compared as they stand.
    QStringList completions = lines.mid(24, 24);
    QStringList expectedCompletions;
    for (int i = 0; i < 24; ++i)
        expectedCompletions << completionLine(i);
    completions.sort();
    expectedCompletions.sort();
    QCOMPARE(completions, expectedCompletions);
    QCOMPARE(lines.at(48), QStringLiteral("全部线程执行完毕！"));
    QStringList expectedRows;
    for (int r = 0; r < 24; ++r)
        expectedRows << rowLines(urls.at(r), r);
    QCOMPARE(lines.mid(49), expectedRows);

    // The records and rows, in page order, in the form's own content widget.
    QCOMPARE(w->imageurl_list, urls);
    QCOMPARE(int(w->LineItemData_list.size()), 24);
    QVERIFY(w->itemlist);
    QCOMPARE(w->itemlist->size(), 24);
    // The first search fills the widget that came with the form. A later search replaces it, see
    // secondSearchReplacesTheRows().
    QCOMPARE(w->scrollAreaWidgetContents, formContents);
    QCOMPARE(w->scrollArea->widget(), formContents);
    for (int r = 0; r < 24; ++r) {
        QCOMPARE(w->LineItemData_list[size_t(r)].imageurl, urls.at(r));
        // Results belong to their record by position, whichever fetch finished first.
        QCOMPARE(w->LineItemData_list[size_t(r)].imageurl_content, thumbs.at(r));
        LineItem *item = w->itemlist->at(r);
        QCOMPARE(item->parentWidget(), formContents);
        // Rows are placed by hand at a pitch of 108 pixels: the last one, r = 23, starts at 2484
        // and ends the content at 24 * 108 = 2592, the minimum height checked below.
        QCOMPARE(item->pos(), QPoint(0, r * 108));
        // The number shown counts from 1, while the index in the console lines counts from 0.
        QCOMPARE(item->label->text(), QString::number(r + 1));
        QCOMPARE(item->label_3->text(), urls.at(r));
        QCOMPARE(item->imageurl_content, thumbs.at(r));
        const QPixmap pixmap = item->label_2->pixmap(Qt::ReturnByValue);
        QVERIFY2(!pixmap.isNull(), qPrintable(urls.at(r)));
        QCOMPARE(pixmap.size(), QSize(300, 200));
        QVERIFY(item->isVisible());
    }
    // The scroll area can scroll to the last row only if the content claims this height itself.
    QCOMPARE(formContents->minimumSize(), QSize(400, 24 * 108));

    // Every fetch went out once, with the program's User-Agent.
    QCOMPARE(server->requestCount(target), 1);
    for (const QString &id : pageIds)
        QCOMPARE(server->requestCount(smallTarget(id).toUtf8()), 1);
    // Relies on User-Agent being the first entry of HEADERS; a header put before it would break
    // this comparison.
    const QByteArray agent = HEADERS.first().second;
    for (const RecordedRequest &request : server->requests())
        QCOMPARE(request.header("User-Agent"), agent);

    QVERIFY(w->pushButton_3->isEnabled());
    QVERIFY(w->pushButton_7->isEnabled());
    QVERIFY(w->pushButton_8->isEnabled());
}

void TestSearch::buttonsFollowTheAddress_data()
{
    // Each row gives an address, whether its page carries a link to further results, the buttons
    // before and after, and the three stored addresses expected afterwards. A sentinel in the last
    // three means that the search must leave that field alone.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withLink");
    QTest::addColumn<ButtonStates>("before");
    QTest::addColumn<ButtonStates>("after");
    QTest::addColumn<QString>("nexturl");
    QTest::addColumn<QString>("backurl");
    QTest::addColumn<QString>("morebuttonhref");

    const QString more = moreLinkDecoded(QStringLiteral("id%3A37"));
    // Without "search" in the address its page number counts for nothing: back and next keep their
    // states and both addresses stay as they were.
    const QString toplist = QStringLiteral("https://wallhaven.cc/toplist?page=2");
    // 更多 belongs to the page listed: a page whose link is not taken leaves it off.
    QTest::newRow("neither, page ignored") << toplist << true << ButtonStates{true, false, true}
                                           << ButtonStates{true, false, false} << kSentinelNext << kSentinelBack
                                           << kSentinelMore;
    QTest::newRow("neither, other states") << QStringLiteral("https://wallhaven.cc/random") << false
                                           << ButtonStates{false, true, false} << ButtonStates{false, true, false}
                                           << kSentinelNext << kSentinelBack << kSentinelMore;
    QTest::newRow("tag") << QStringLiteral("https://wallhaven.cc/tag/37") << true << ButtonStates{false, false, false}
                         << ButtonStates{false, false, true} << kSentinelNext << kSentinelBack << more;
    QTest::newRow("tag, other states") << QStringLiteral("https://wallhaven.cc/tag/37") << true
                                       << ButtonStates{true, true, false} << ButtonStates{true, true, true}
                                       << kSentinelNext << kSentinelBack << more;
    // The address is searched for the bare letters, so "vintage" counts as a tag page because it
    // contains "tag".
    QTest::newRow("tag inside a word") << QStringLiteral("https://wallhaven.cc/vintage") << true
                                       << ButtonStates{false, false, false} << ButtonStates{false, false, true}
                                       << kSentinelNext << kSentinelBack << more;
    // With both "search" and a page number the two neighbours are formed by replacing the number:
    // 3 gives 4 for next and 2 for back.
    QTest::newRow("search and page")
        << QStringLiteral("https://wallhaven.cc/search?q=id%3A37&page=3") << false << ButtonStates{false, false, true}
        << ButtonStates{true, true, false} << QStringLiteral("https://wallhaven.cc/search?q=id%3A37&page=4")
        << QStringLiteral("https://wallhaven.cc/search?q=id%3A37&page=2") << kSentinelMore;
    // There is no lower limit: page 1 still turns back on and leads to page 0.
    QTest::newRow("search, page 1") << QStringLiteral("https://wallhaven.cc/search?q=a&page=1") << false
                                    << ButtonStates{false, false, false} << ButtonStates{true, true, false}
                                    << QStringLiteral("https://wallhaven.cc/search?q=a&page=2")
                                    << QStringLiteral("https://wallhaven.cc/search?q=a&page=0") << kSentinelMore;
    // The digits are read as a number and written anew, so 0012 gives 13 and 11 without the
    // leading zeros.
    QTest::newRow("search, page 0012") << QStringLiteral("https://wallhaven.cc/search?q=a&page=0012") << false
                                       << ButtonStates{false, false, false} << ButtonStates{true, true, false}
                                       << QStringLiteral("https://wallhaven.cc/search?q=a&page=13")
                                       << QStringLiteral("https://wallhaven.cc/search?q=a&page=11") << kSentinelMore;
    // No page number counts as the first page: "&page=2" is appended for next, back goes off, and
    // backurl keeps its old value.
    QTest::newRow("search without page")
        << QStringLiteral("https://wallhaven.cc/search?q=id%3A37") << false << ButtonStates{true, false, true}
        << ButtonStates{false, true, false} << QStringLiteral("https://wallhaven.cc/search?q=id%3A37&page=2")
        << kSentinelBack << kSentinelMore;
    // "researchers" contains "search", so it is handled as a search address and gets the page
    // parameter appended.
    QTest::newRow("search inside a word") << QStringLiteral("https://wallhaven.cc/researchers") << false
                                          << ButtonStates{true, false, true} << ButtonStates{false, true, false}
                                          << QStringLiteral("https://wallhaven.cc/researchers&page=2")
                                          << kSentinelBack << kSentinelMore;
    QTest::newRow("search without a query") << QStringLiteral("https://wallhaven.cc/search") << false
                                            << ButtonStates{true, true, true} << ButtonStates{false, true, false}
                                            << QStringLiteral("https://wallhaven.cc/search&page=2") << kSentinelBack
                                            << kSentinelMore;
    // Both rules apply in turn: the tag rule takes the link into morebuttonhref, then the search
    // rule turns 更多 off again. The stored link and the button therefore disagree here on purpose
    // of this case.
    QTest::newRow("tag, search and page")
        << QStringLiteral("https://wallhaven.cc/search?q=tag%3Asky&page=5") << true << ButtonStates{false, false, false}
        << ButtonStates{true, true, false} << QStringLiteral("https://wallhaven.cc/search?q=tag%3Asky&page=6")
        << QStringLiteral("https://wallhaven.cc/search?q=tag%3Asky&page=4") << more;
    QTest::newRow("tag and search, no page")
        << QStringLiteral("https://wallhaven.cc/search?q=tag%3Asky") << true << ButtonStates{true, false, true}
        << ButtonStates{false, true, false} << QStringLiteral("https://wallhaven.cc/search?q=tag%3Asky&page=2")
        << kSentinelBack << more;
}

void TestSearch::buttonsFollowTheAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, withLink);
    QFETCH(ButtonStates, before);
    QFETCH(ButtonStates, after);
    QFETCH(QString, nexturl);
    QFETCH(QString, backurl);
    QFETCH(QString, morebuttonhref);

    const QStringList pageIds = ids(2);
    routeThumbs(*server, pageIds);
    const QString extra = withLink ? moreLinkMarkup(QStringLiteral("id%3A37")) : QString();
    server->route(targetOf(address),
                 htmlReply(resultPage(pageIds, extra)));

    // The sentinels and button states go in after the window is built and before the search, so
    // any difference later comes from the search alone.
    auto w = shownWindow();
    w->nexturl = kSentinelNext;
    w->backurl = kSentinelBack;
    w->morebuttonhref = kSentinelMore;
    setButtons(*w, before);
    const QStringList lines = searchFor(*w, address);

    QCOMPARE(w->itemlist->size(), 2);
    QCOMPARE(w->pushButton_4->isEnabled(), after.back);
    QCOMPARE(w->pushButton_5->isEnabled(), after.next);
    QCOMPARE(w->pushButton_6->isEnabled(), after.more);
    QVERIFY(w->pushButton_3->isEnabled());
    QVERIFY(w->pushButton_7->isEnabled());
    QVERIFY(w->pushButton_8->isEnabled());
    QCOMPARE(w->nexturl, nexturl);
    QCOMPARE(w->backurl, backurl);
    QCOMPARE(w->morebuttonhref, morebuttonhref);
    // A link taken from a tag page is printed after the rows, and nothing else.
    const QString lastRowLine = rowLines(urlsOf(pageIds).last(), 1).last();
    if (morebuttonhref != kSentinelMore)
        QCOMPARE(lines.mid(lines.indexOf(lastRowLine) + 1), QStringList{morebuttonhref});
    else
        QCOMPARE(lines.last(), lastRowLine);
}

void TestSearch::secondSearchReplacesTheRows()
{
    const QStringList first = ids(3);
    const QStringList second = ids(2, 10);
    // Both pages are routed up front, so the second search differs from the first only in its
    // address and results.
    routeThumbs(*server, first);
    routeThumbs(*server, second, 0, 10);
    server->route("/search?q=first", htmlReply(resultPage(first)));
    server->route("/search?q=second", htmlReply(resultPage(second)));

    auto w = shownWindow();
    searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=first"));
    QCOMPARE(w->itemlist->size(), 3);
    // Guarded, because the second search deletes this widget and the test has to see that happen.
    const QPointer<QWidget> oldContents = w->scrollAreaWidgetContents;
    QVERIFY(oldContents->layout() != nullptr); // the form's own, kept by the first search
    const QList<QPointer<LineItem>> oldRows = watch(*w);

    searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=second"));
    // Gone at once, not at the next turn of the event loop.
    QVERIFY(oldContents.isNull());
    for (const QPointer<LineItem> &row : oldRows)
        QVERIFY(row.isNull());
    // Read again after the search: the pointer taken before it no longer refers to a widget.
    QWidget *contents = w->scrollAreaWidgetContents;
    QVERIFY(contents != nullptr);
    QCOMPARE(w->scrollArea->widget(), contents);
    QVERIFY(w->scrollArea->widgetResizable());
    // The replacement has no layout, unlike the form's widget, so the positions set by hand are
    // what places the rows.
    QVERIFY(!contents->layout());
    QCOMPARE(w->itemlist->size(), 2);
    for (int r = 0; r < 2; ++r) {
        QCOMPARE(w->itemlist->at(r)->parentWidget(), contents);
        QCOMPARE(w->itemlist->at(r)->pos(), QPoint(0, r * 108));
        QCOMPARE(w->itemlist->at(r)->label_3->text(), smallUrl(second.at(r)));
    }
    // Counts the rows that are really in the widget, so one left over outside itemlist would be
    // noticed.
    QCOMPARE(contents->findChildren<LineItem *>().size(), 2);
    QCOMPARE(contents->minimumSize(), QSize(400, 2 * 108));
    QCOMPARE(int(w->LineItemData_list.size()), 2);

    // Nothing left behind for the event loop to trip over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(w->itemlist->size(), 2);
    QVERIFY(w->itemlist->at(1)->isVisible());
}

void TestSearch::sameAddressTwiceGivesTwoRows()
{
    // The first and third entries are equal. Addresses are not merged: each occurrence becomes a
    // record, a row and a fetch of its own.
    const QStringList pageIds{wallpaperId(5), wallpaperId(6), wallpaperId(5)};
    routeThumbs(*server, {wallpaperId(5), wallpaperId(6)});
    server->route("/search?q=dup", htmlReply(resultPage(pageIds)));

    auto w = shownWindow();
    const QStringList lines = searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=dup"));
    QCOMPARE(w->imageurl_list, urlsOf(pageIds));
    QCOMPARE(int(w->LineItemData_list.size()), 3);
    QCOMPARE(w->itemlist->size(), 3);
    QCOMPARE(w->itemlist->at(2)->label->text(), QStringLiteral("3"));
    QCOMPARE(w->itemlist->at(2)->label_3->text(), smallUrl(wallpaperId(5)));
    QVERIFY(!w->itemlist->at(2)->label_2->pixmap(Qt::ReturnByValue).isNull());
    // Two requests for the repeated thumbnail, so the second row does not reuse the first row's
    // bytes.
    QCOMPARE(server->requestCount(smallTarget(wallpaperId(5)).toUtf8()), 2);
    // Completions are reported by index and not by address, which keeps the two equal entries
    // apart.
    QVERIFY(lines.contains(completionLine(0)));
    QVERIFY(lines.contains(completionLine(2)));
}

void TestSearch::errorPageIsScraped()
{
    const QStringList pageIds = ids(2);
    routeThumbs(*server, pageIds);
    // The body is an ordinary result page; the 404 status alone must not stop the search.
    ScriptedReply notFound = ScriptedReply::withStatus(404, resultPage(pageIds));
    notFound.headers << qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=UTF-8"));
    server->route("/search?q=gone&page=2", notFound);

    auto w = shownWindow();
    searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=gone&page=2"));
    QCOMPARE(w->itemlist->size(), 2);
    QCOMPARE(w->imageurl_list, urlsOf(pageIds));
    QVERIFY(w->pushButton_5->isEnabled());
    // Shows that the steps after the rows ran as well: page 2 of the address became 3.
    QCOMPARE(w->nexturl, QStringLiteral("https://wallhaven.cc/search?q=gone&page=3"));
}

void TestSearch::thumbnailFailuresKeepTheirBytes()
{
    // Row 0 fine, row 1 answered with an error page, row 2 never answered.
    const QStringList pageIds = ids(3);
    routeThumbs(*server, {pageIds.at(0)});
    // An error status still counts as an answer, so its body is stored as the thumbnail's bytes.
    // It is no image, so the row stands without a picture.
    server->route(smallTarget(pageIds.at(1)).toUtf8(), ScriptedReply::withStatus(404, "<h1>404 Not Found</h1>"));
    ScriptedReply dropped;
    dropped.dropBeforeAnswer = true;
    server->route(smallTarget(pageIds.at(2)).toUtf8(), dropped);
    server->route("/search?q=broken", htmlReply(resultPage(pageIds)));

    auto w = shownWindow();
    const QStringList lines = searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=broken"));

    QCOMPARE(w->itemlist->size(), 3);
    QVERIFY(!w->itemlist->at(0)->label_2->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(w->LineItemData_list[1].imageurl_content, QByteArrayLiteral("<h1>404 Not Found</h1>"));
    QVERIFY(w->itemlist->at(1)->label_2->pixmap(Qt::ReturnByValue).isNull());
    // A fetch that got no answer leaves "0" in the record. The row is still made, so the numbering
    // of the rows keeps in step with the page.
    QCOMPARE(w->LineItemData_list[2].imageurl_content, QByteArrayLiteral("0"));
    QCOMPARE(w->itemlist->at(2)->imageurl_content, QByteArrayLiteral("0"));
    QVERIFY(w->itemlist->at(2)->label_2->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(w->itemlist->at(2)->label->text(), QStringLiteral("3"));

    QVERIFY(lines.contains(completionLine(0)));
    QVERIFY(lines.contains(completionLine(1)));
    // An answered 404 prints a completion line, a dropped connection does not.
    QVERIFY(!lines.contains(completionLine(2)));
    // The failed one is reported once, by its address, before the threads end.
    const QString failed = smallUrl(pageIds.at(2));
    const int end = lines.indexOf(QStringLiteral("全部线程执行完毕！"));
    // indexOf() gives -1 when the line is absent, which would make the loop below pass over
    // everything.
    QVERIFY(end > 0);
    int reports = 0;
    // Starts at 3 because the first three lines name each record's address, the failed one
    // included, and would be counted as reports.
    for (int i = 3; i < end; ++i) {
        if (lines.at(i).contains(failed))
            ++reports;
    }
    QCOMPARE(reports, 1);
    // Three record lines, two completions and one failure report come before the end marker, which
    // puts it at index 6.
    QCOMPARE(end, 3 + 2 + 1);
}

void TestSearch::pageWithoutMatch()
{
    const QStringList pageIds = ids(2);
    routeThumbs(*server, pageIds);
    // Page 4 switches the back button on, so finding it off after the empty search proves that the
    // search turned it off.
    server->route("/search?q=some&page=4", htmlReply(resultPage(pageIds)));
    server->route("/search?q=none", htmlReply(resultPage({})));

    auto w = shownWindow();
    searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=some&page=4"));
    const QList<QPointer<LineItem>> oldRows = watch(*w);
    QCOMPARE(oldRows.size(), 2);
    const int requestsBefore = server->requests().size();

    const QStringList lines = searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=none"));
    // Without thumbnails there are no record, completion or row lines, yet the end of the fetches
    // is still announced.
    QCOMPARE(lines, QStringList{QStringLiteral("全部线程执行完毕！")});
    QCOMPARE(server->requests().size(), requestsBefore + 1); // the page alone
    QVERIFY(w->LineItemData_list.empty());
    QVERIFY(w->imageurl_list.isEmpty());
    QVERIFY(w->itemlist);
    QVERIFY(w->itemlist->isEmpty());
    for (const QPointer<LineItem> &row : oldRows)
        QVERIFY(row.isNull());
    QVERIFY(w->scrollAreaWidgetContents->findChildren<LineItem *>().isEmpty());
    // Paging depends on the address and not on the results: an empty page still offers page 2.
    QVERIFY(w->pushButton_5->isEnabled());
    QVERIFY(!w->pushButton_4->isEnabled());
    QVERIFY(!w->pushButton_6->isEnabled());
    QVERIFY(w->pushButton_3->isEnabled());
    QCOMPARE(w->nexturl, QStringLiteral("https://wallhaven.cc/search?q=none&page=2"));
}

void TestSearch::failuresLeaveAUsableWindow_data()
{
    QTest::addColumn<QString>("address");
    // Says what the server answers for the failing address. With an empty value no route is set,
    // since that search should end without a page from this server.
    QTest::addColumn<QString>("route"); // "drop", "tag-no-link", "listing" or none
    QTest::addColumn<bool>("pageFetched"); // rows rebuilt before the failing step
    QTest::addColumn<QString>("reported"); // what the console line must name

    // For the cases in which the report must name the address itself. The empty and blank fields
    // have none to name, so they are written out with the text expected instead.
    const auto row = [](const char *name, const QString &address, const char *route, bool pageFetched) {
        QTest::newRow(name) << address << QString::fromLatin1(route) << pageFetched << address;
    };
    row("connection dropped", QStringLiteral("https://wallhaven.cc/search?q=drop&page=2"), "drop", false);
    row("nothing listening", QStringLiteral("http://127.0.0.1:1/search?q=a&page=2"), "", false);
    QTest::newRow("empty field") << QString() << QString() << false << QStringLiteral("地址栏是空的");
    QTest::newRow("blank field") << QStringLiteral("  ") << QString() << false << QStringLiteral("地址栏是空的");
    row("not an address", QStringLiteral("wallpapers of the sea"), "", false);
    // The rows are built before the link is looked for, so a missing link fails the search only
    // after the list has changed.
    row("tag page without link", QStringLiteral("https://wallhaven.cc/tag/99"), "tag-no-link", true);
    // The number must end the address: here "2&sorting=random" follows "page=", which is not a
    // number.
    row("trailing parameter", QStringLiteral("https://wallhaven.cc/search?q=a&page=2&sorting=random"), "listing",
        true);
    // The query "pages" contains "page" but there is no "page=" to take a number from, so the
    // address cannot be turned into its neighbours.
    row("page without page=", QStringLiteral("https://wallhaven.cc/search?q=pages"), "listing", true);
    // Twenty nines exceed the largest unsigned 64-bit value, about 1.8 * 10^19, so the conversion
    // to a number fails.
    row("page number beyond 64 bits", QStringLiteral("https://wallhaven.cc/search?q=a&page=99999999999999999999"),
        "listing", true);
}

void TestSearch::failuresLeaveAUsableWindow()
{
    QFETCH(QString, address);
    QFETCH(QString, route);
    QFETCH(bool, pageFetched);
    QFETCH(QString, reported);

    const QStringList good = ids(2);
    const QStringList failing = ids(3, 20);
    routeThumbs(*server, good);
    routeThumbs(*server, failing, 0, 20);
    server->route("/search?q=ok&page=5", htmlReply(resultPage(good)));
    const QByteArray target = targetOf(address);
    if (route == QLatin1String("drop")) {
        ScriptedReply dropped;
        dropped.dropBeforeAnswer = true;
        server->route(target, dropped);
    } else if (route == QLatin1String("tag-no-link")) {
        server->route(target, htmlReply(resultPage(failing, QString(), false)));
    } else if (!route.isEmpty()) {
        server->route(target, htmlReply(resultPage(failing)));
    }

    auto w = shownWindow();
    // A good search comes first, so there are rows, records and addresses that a failing one could
    // damage.
    searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=ok&page=5"));
    const QString nexturl = w->nexturl;
    const QString backurl = w->backurl;
    const QString more = w->morebuttonhref;
    const QList<QPointer<LineItem>> oldRows = watch(*w);
    const QStringList oldRecords = urlsOf(good);
    QCOMPARE(recordUrls(*w), oldRecords);
    // The good search left back and next on and 更多 off. Two of the three are flipped here, so a
    // button reset along the way would show.
    const ButtonStates before{false, true, true};
    setButtons(*w, before);
    // A search that gets its page switches these two on again; starting from off makes that
    // visible.
    w->pushButton_7->setEnabled(false);
    w->pushButton_8->setEnabled(false);

    const QStringList lines = searchFor(*w, address);

    // One line says what failed, on which address; it is the last one.
    QVERIFY(!lines.isEmpty());
    const QString report = lines.last();
    QVERIFY2(report.contains(reported), qPrintable(report));
    // The report must hold more than the address or the expected text, that is, some words on what
    // went wrong.
    QVERIFY(report.size() > reported.size());
    if (!pageFetched)
        QCOMPARE(lines.size(), 1);

    QVERIFY(w->pushButton_3->isEnabled());
    // Holds for both kinds of failure: back, next and the three addresses are not touched, even
    // when the rows have already been replaced.
    QCOMPARE(w->pushButton_4->isEnabled(), before.back);
    QCOMPARE(w->pushButton_5->isEnabled(), before.next);
    QCOMPARE(w->nexturl, nexturl);
    QCOMPARE(w->backurl, backurl);
    QCOMPARE(w->morebuttonhref, more);
    if (pageFetched) {
        // The rows of the failing page stand; only the later steps were skipped.
        // No link of that page was taken, so 更多 is off.
        QCOMPARE(w->itemlist->size(), 3);
        QCOMPARE(w->itemlist->at(0)->label_3->text(), smallUrl(failing.at(0)));
        QCOMPARE(recordUrls(*w), urlsOf(failing));
        QVERIFY(w->pushButton_7->isEnabled());
        QVERIFY(w->pushButton_8->isEnabled());
        QVERIFY(!w->pushButton_6->isEnabled());
    } else {
        // Nothing but the search button changed.
        QCOMPARE(recordUrls(*w), oldRecords);
        QCOMPARE(w->pushButton_6->isEnabled(), before.more);
        // Two null guarded pointers also compare equal, so the loop below checks separately that
        // the old rows are alive and visible.
        QCOMPARE(watch(*w), oldRows);
        for (const QPointer<LineItem> &row : oldRows)
            QVERIFY(!row.isNull() && row->isVisible());
        QVERIFY(!w->pushButton_7->isEnabled());
        QVERIFY(!w->pushButton_8->isEnabled());
    }

    // And the window goes on working.
    QTest::mouseClick(w->pushButton_3, Qt::LeftButton); // still the failing address: fails alike
    QVERIFY(w->pushButton_3->isEnabled());
    // The rows, buttons and addresses must come out as after a first search, with no trace of the
    // two failures before it.
    searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=ok&page=5"));
    QCOMPARE(w->itemlist->size(), 2);
    QCOMPARE(w->nexturl, QStringLiteral("https://wallhaven.cc/search?q=ok&page=6"));
    QVERIFY(w->pushButton_4->isEnabled());
}

void TestSearch::moreBelongsToTheListedPage_data()
{
    QTest::addColumn<QString>("address"); // searched after a tag page whose link 更多 took
    QTest::addColumn<bool>("withLink");    // the second page links further results
    QTest::addColumn<bool>("more");        // 更多 afterwards

    QTest::newRow("tag page without link") << QStringLiteral("https://wallhaven.cc/tag/99") << false << false;
    QTest::newRow("tag page with its own link") << QStringLiteral("https://wallhaven.cc/tag/99") << true << true;
    // The page does carry a link, but it is taken only if "tag" occurs in the address, so it must
    // not switch 更多 on.
    QTest::newRow("no tag page") << QStringLiteral("https://wallhaven.cc/random") << true << false;
    QTest::newRow("search page") << QStringLiteral("https://wallhaven.cc/search?q=sea") << true << false;
}

void TestSearch::moreBelongsToTheListedPage()
{
    QFETCH(QString, address);
    QFETCH(bool, withLink);
    QFETCH(bool, more);

    const QStringList first = ids(3);
    const QStringList second = ids(2, 10);
    const QStringList further = ids(4, 30);
    routeThumbs(*server, first);
    routeThumbs(*server, second, 0, 10);
    routeThumbs(*server, further, 0, 30);
    const QString tag = QStringLiteral("https://wallhaven.cc/tag/37");
    const QString firstMore = moreLinkDecoded(QStringLiteral("id%3A37"));
    const QString secondMore = moreLinkDecoded(QStringLiteral("id%3A99"));
    server->route(targetOf(tag), htmlReply(resultPage(first, moreLinkMarkup(QStringLiteral("id%3A37")), false)));
    server->route(targetOf(address),
                 htmlReply(resultPage(second, withLink ? moreLinkMarkup(QStringLiteral("id%3A99")) : QString(), false)));
    // Both links get a page, so following the wrong one would show up as a request count and as
    // extra rows rather than as a failed fetch.
    server->route(targetOf(firstMore), htmlReply(resultPage(further)));
    server->route(targetOf(secondMore), htmlReply(resultPage(further)));

    auto w = shownWindow();
    searchFor(*w, tag);
    // Sets the scene: the first tag page has switched 更多 on, so the second search has a stale
    // state to clear.
    QVERIFY(w->pushButton_6->isEnabled());
    searchFor(*w, address);
    QCOMPARE(w->itemlist->size(), 2);
    QCOMPARE(w->pushButton_6->isEnabled(), more);

    // Through the button, as the user presses it: only a link of the listed
    // page is ever followed, and it extends the rows shown.
    Console::takeCaptured();
    // A disabled button ignores the click, so in the cases with 更多 off nothing is requested and
    // the rows stay at two.
    QTest::mouseClick(w->pushButton_6, Qt::LeftButton);
    QCOMPARE(server->requestCount(targetOf(firstMore)), 0);
    QCOMPARE(server->requestCount(targetOf(secondMore)), more ? 1 : 0);
    // 更多 appends: the two rows listed stay and the four of the linked page follow, six in all.
    QCOMPARE(w->itemlist->size(), more ? 2 + 4 : 2);
    QCOMPARE(int(w->LineItemData_list.size()), more ? 2 + 4 : 2);
    // The first record still comes from the listed page, so the list was extended and not rebuilt.
    QCOMPARE(w->LineItemData_list[0].imageurl, smallUrl(second.at(0)));
}

void TestSearch::thumbnailFetchesOverlap()
{
    // A connection thread for the page and each thumbnail. No thumbnail is answered
    // before all of them have been asked for, so fetches made together are all in
    // flight at once on the server, and fetches made one by one are not.
    const int count = 8;
    // Replaces the server from init(), so the hosts have to be pinned again for the new one.
    server = std::make_unique<TestServer>(TestServer::Mode::Https, count + 1);
    server->pinHosts({QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc"),
                      QStringLiteral("w.wallhaven.cc")});
    const QStringList pageIds = ids(count, 40);
    server->route("/search?q=together", htmlReply(resultPage(pageIds)));
    QHash<QByteArray, ScriptedReply> thumbs;
    for (int i = 0; i < count; ++i) {
        thumbs.insert(smallTarget(pageIds.at(i)).toUtf8(),
                      ScriptedReply::ok(jpegThumb(40 + i), QByteArrayLiteral("image/jpeg")));
    }
    // Shared ownership and captures by value matter here: the server keeps the fallback after this
    // function returns. The time limit keeps fetches made one by one from hanging the test; they
    // lower the peak instead.
    auto allAsked = std::make_shared<Rendezvous>(count, std::chrono::seconds(20));
    // The page has a route of its own and never reaches this fallback, so it does not count at the
    // gate.
    server->setFallback([allAsked, thumbs](const RecordedRequest &request) {
        allAsked->wait();
        return thumbs.value(request.target, ScriptedReply::withStatus(404));
    });

    auto w = shownWindow();
    searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=together"));

    // The page has been answered before the first thumbnail is asked for, so the peak consists of
    // thumbnails alone.
    QCOMPARE(server->peakInFlight(), count);
    QCOMPARE(w->itemlist->size(), count);
    for (LineItem *item : *w->itemlist)
        QVERIFY(!item->label_2->pixmap(Qt::ReturnByValue).isNull());
}

void TestSearch::thumbnailFetchesStayWithinTheBound()
{
    // More thumbnails than may be fetched at once. No answer goes out before
    // the bound's worth of requests are in (a connection thread for each), so
    // the server sees exactly the bound in flight: fewer fetches at once never
    // open the gate, more are counted on top.
    const int bound = MainWindow::maxThumbnailFetches;
    // 36 more than the bound, so some fetches have to wait for a free place and are started after
    // others have ended.
    const int count = bound + 36;
    server = std::make_unique<TestServer>(TestServer::Mode::Https, bound + 1);
    server->pinHosts({QStringLiteral("wallhaven.cc"), QStringLiteral("th.wallhaven.cc")});
    const QStringList pageIds = ids(count);
    server->route("/search?q=many", htmlReply(resultPage(pageIds)));
    QHash<QByteArray, ScriptedReply> replies;
    QList<QByteArray> thumbs;
    for (int i = 0; i < count; ++i) {
        // The body is kept by index as well as by target, to check below that each record got the
        // bytes of its own thumbnail.
        const ScriptedReply reply = ScriptedReply::ok(jpegThumb(i), QByteArrayLiteral("image/jpeg"));
        replies.insert(smallTarget(pageIds.at(i)).toUtf8(), reply);
        thumbs << reply.body;
    }
    auto gate = std::make_shared<Rendezvous>(bound, std::chrono::seconds(20));
    server->setFallback([gate, replies](const RecordedRequest &request) {
        gate->wait();
        return replies.value(request.target, ScriptedReply::withStatus(404));
    });

    auto w = shownWindow();
    const QStringList lines = searchFor(*w, QStringLiteral("https://wallhaven.cc/search?q=many"));

    // Together with the full count of rows below, this shows that the bound limits how many run at
    // once and not how many are fetched.
    QCOMPARE(server->peakInFlight(), bound);
    QCOMPARE(w->itemlist->size(), count);
    for (int r = 0; r < count; ++r)
        QCOMPARE(w->LineItemData_list[size_t(r)].imageurl_content, thumbs.at(r));
    // One request each: a fetch that had to wait is neither lost nor started twice.
    for (const QString &id : pageIds)
        QCOMPARE(server->requestCount(smallTarget(id).toUtf8()), 1);
    // Every completion before the end of the fetches, none twice.
    const int end = lines.indexOf(QStringLiteral("全部线程执行完毕！"));
    // One line per record and one per completion precede the marker. A reported failure would push
    // it further down.
    QCOMPARE(end, count + count);
    QStringList completions = lines.mid(count, count);
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << completionLine(i);
    completions.sort();
    expected.sort();
    QCOMPARE(completions, expected);
}

// The test class is declared in this source file, so its moc code has to be included here, after
// the class.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
