/*
 * Carries a stop signal from its handler to the Qt event loop through a pipe. catchStopSignals
 * makes the pipe and sets the handlers; closeOnStopSignals watches the read end and closes the
 * window. A byte written before the notifier exists waits in the pipe.
 */
#include "app/stop_signals_widget.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace korvant::app {

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    // The write may change errno under the code the signal interrupted, so it is put back.
    const int saved = errno;
    const char byte = 1;
    // The pipe does not block: when it is full the write fails, but the bytes already waiting wake
    // the loop.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void catchStopSignals() {
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

void closeOnStopSignals(QWidget& window, std::function<void()> first) {
    catchStopSignals();
    if (stopPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &window);
    QPointer<QWidget> target(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [target, first = std::move(first)] {
        char drained[16];
        // Empties the pipe, so several signals at once lead to a single close.
        while (::read(stopPipe[0], drained, sizeof drained) > 0) {
        }
        first();
        // A box waiting for the member is answered with Cancel first; the
        // window closes once its loop has returned.
        for (int i = 0; i < 8 && QApplication::activeModalWidget() != nullptr; ++i)
            QApplication::activeModalWidget()->close();
        QTimer::singleShot(0, target, [target] {
            if (target)
                target->close();
        });
    });
}

} // namespace korvant::app
