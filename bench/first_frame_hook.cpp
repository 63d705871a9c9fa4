// Preloaded into a Qt program (LD_PRELOAD) to time its first shown frame
// without any hook in the program itself. When the application object is
// created, an event filter goes on it; at the first paint event of any
// widget a zero timer is queued, which runs once that whole frame has been
// painted and flushed. Then the monotonic time goes to the file named by
// KORVANT_BENCH_FRAME_FILE, and unless KORVANT_BENCH_FRAME_STAY is set the
// program is told to quit.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class FirstFrame final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            QTimer::singleShot(0, this, [] {
                const long long now = monotonicNs();
                if (const char* file = std::getenv("KORVANT_BENCH_FRAME_FILE")) {
                    if (std::FILE* f = std::fopen(file, "w")) {
                        std::fprintf(f, "%lld\n", now);
                        std::fclose(f);
                    }
                }
                if (std::getenv("KORVANT_BENCH_FRAME_STAY") == nullptr)
                    QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

void install() {
    if (std::getenv("KORVANT_BENCH_FRAME_FILE") == nullptr)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FirstFrame(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
