// The benchmark's view into a window process, off unless VOXTRAIL_BENCH_TRACE names a
// file: when the window first painted, its memory two seconds later, the longest wait
// of the event loop and the CPU used over the following seconds; then the program quits.
// The bare window under bench/ uses the same code, so both are measured alike.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#if defined(__unix__)
#include <sys/resource.h>
#endif

namespace voxtrail::bench {

class BenchTrace : public QObject {
public:
    //! Watches window when the environment asks for a trace; does nothing otherwise.
    static void install(QWidget& window) {
        const QByteArray file = qgetenv("VOXTRAIL_BENCH_TRACE");
        if (file.isEmpty()) return;
        bool ok = false;
        const int seconds = qEnvironmentVariableIntValue("VOXTRAIL_BENCH_SECONDS", &ok);
        window.installEventFilter(
            new BenchTrace(window, QString::fromLocal8Bit(file), ok ? seconds : 15));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Timed once the first frame is drawn, after the paint event and its children's.
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, &BenchTrace::firstPainted);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    BenchTrace(QWidget& window, QString file, int seconds)
        : QObject(&window), m_file(std::move(file)), m_seconds(seconds) {}

    static double monotonicSeconds() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    static double cpuSeconds() {
#if defined(__unix__)
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
#else
        return 0;
#endif
    }
    static long residentKiB() {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
        return -1;
    }

    void firstPainted() {
        m_firstPaint = monotonicSeconds();
        m_cpuAtPaint = cpuSeconds();
        m_sinceTick.start();
        auto* ticker = new QTimer(this);
        ticker->setTimerType(Qt::PreciseTimer);
        connect(ticker, &QTimer::timeout, this, [this] {
            m_longestWait =
                std::max(m_longestWait, double(m_sinceTick.nsecsElapsed()) * 1e-9 - kTick * 1e-3);
            m_sinceTick.restart();
        });
        ticker->start(kTick);
        QTimer::singleShot(2000, this, [this] { m_rssKiB = residentKiB(); });
        QTimer::singleShot(m_seconds * 1000, this, &BenchTrace::finish);
    }

    void finish() {
        if (std::FILE* out = std::fopen(m_file.toLocal8Bit().constData(), "w")) {
            std::fprintf(
                out,
                "first_paint_monotonic %.6f\nrss_kib_2s %ld\nlongest_wait_s %.4f\ncpu_s %.4f\n",
                m_firstPaint, m_rssKiB, m_longestWait, cpuSeconds() - m_cpuAtPaint);
            std::fclose(out);
        }
        QCoreApplication::quit();
    }

    static constexpr int kTick = 10;  // ms between two looks at the event loop
    QString m_file;
    int m_seconds;
    bool m_painted = false;
    double m_firstPaint = 0;
    double m_cpuAtPaint = 0;
    double m_longestWait = 0;
    long m_rssKiB = -1;
    QElapsedTimer m_sinceTick;
};

}  // namespace voxtrail::bench
