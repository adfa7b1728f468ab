#include "mainwindow/app.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/resource.h"
#include "platform/httpclient.h"
#include "rows/workthread.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace {

struct AbandonDownloads
{
    AbandonDownloads() = default;
    AbandonDownloads(const AbandonDownloads &) = delete;
    AbandonDownloads &operator=(const AbandonDownloads &) = delete;
    ~AbandonDownloads() { WorkThread::abandonAll(); }
};

} // namespace

int app::run(int argc, char *argv[], const std::function<void(MainWindow &)> &onShown)
{
    try {
        // Qt's resource registry needs no application object.
        resource::load();
        // libcurl's global set-up, before any thread exists.
        HttpClient::globalInit();

        // Every downloaded KB posts a progress event to this thread. GLib's
        // dispatcher wakes the loop once per post; Qt's own coalesces the
        // wake-ups, which takes about a quarter off a download's CPU time.
        // A user's own setting wins.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
            qputenv("QT_NO_GLIB", "1");
        QApplication application(argc, argv);
        MainWindow window;
        // Downloads still running end when this goes, before the window and the
        // application object, also when an exception leaves the event loop:
        // none of their threads outlives it.
        const AbandonDownloads abandon;
        window.show();
        if (onShown)
            onShown(window);
        application.exec();
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "start-up failed: unknown error\n");
        return 1;
    }
}
