#include "rows/lineitem.h"

#include "rows/workthread.h"

// A running worker is left alone: it frees itself when its thread ends, and
// its queued signals to this row die with the row.
LineItem::~LineItem() = default;

void LineItem::download()
{
    // The previous timer goes with its unique_ptr and stops ticking.
    timer = std::make_unique<QTimer>();
    connect(timer.get(), &QTimer::timeout, this, &LineItem::listen_step);
    timer->start(100);
    step = 0;
    // A previous worker still running finishes its file on its own, no longer
    // reporting here.
    if (thread_)
        disconnect(thread_, nullptr, this, nullptr);
    thread_ = new WorkThread(image_full_url);
    connect(thread_, &WorkThread::thread_step, this, &LineItem::step_add);
    // Only this download's timer: a later download's timer is not this one's business.
    connect(thread_, &WorkThread::download_failed, timer.get(), &QTimer::stop);
    thread_->start();
}

void LineItem::step_add(int n)
{
    step = n;
}

void LineItem::listen_step()
{
    if (progressBar->value() >= 100) {
        if (timer)
            timer->stop();
    } else {
        // Values outside 0..100 are ignored by the bar.
        progressBar->setValue(step);
    }
}
