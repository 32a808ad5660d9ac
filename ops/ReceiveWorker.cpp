// The receive worker and where a dump is kept; see ReceiveWorker.h.
#include "ReceiveWorker.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace voxtrail {
namespace {

// The names to try when a dump's own cannot be written, in order.
std::vector<std::string> keepingPlaces(const std::string& path) {
    std::vector<std::string> places;
    const std::filesystem::path target(path);
    struct stat info {};
    // A path that doesn't exist fails stat and isn't special, so names beside it are still tried;
    // a folder or device is, and goes straight to the general places.
    const bool special = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    const std::string extension = target.extension().empty() ? ".syx" : target.extension().string();
    for (int n = 1; n <= 99 && !special; ++n) {
        std::filesystem::path beside = target;
        // "bank.syx" gives "bank-1.syx", and "bank" without an extension gives "bank-1.syx" too.
        beside.replace_filename(target.stem().string() + "-" + std::to_string(n) + extension);
        places.push_back(beside.string());
    }
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& folder : {std::string("."), std::string(tmp && *tmp ? tmp : "/tmp")})
        for (int n = 1; n <= 99; ++n)
            places.push_back(folder + "/voxtrail-received-" + std::to_string(n) + ".syx");
    return places;
}

}  // namespace

KeptDump keepReceivedDump(const std::string& path, std::span<const std::uint8_t> bytes,
                          bool replace) {
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    WriteOptions options;
    options.replaceExisting = replace;
    KeptDump kept;
    kept.asked = writeFileWhole(path, content, options);
    if (kept.asked.ok()) {
        kept.where = KeptDump::Where::Asked;
        kept.path = path;
        return kept;
    }
    // The leave to replace covers only the name asked for, so the names tried here must be new
    // even when `replace` is true.
    WriteOptions fresh;
    fresh.replaceExisting = false;
    for (const std::string& place : keepingPlaces(path)) {
        if (writeFileWhole(place, content, fresh).ok()) {
            kept.where = KeptDump::Where::Elsewhere;
            kept.path = place;
            break;
        }
    }
    // If every name failed, `where` is still Nowhere and `path` empty, while `asked` holds the
    // first failure.
    return kept;
}

ReceiveWorker::ReceiveWorker(ClockFactory clock) : m_clockFactory(std::move(clock)) {}

ReceiveWorker::~ReceiveWorker() {
    // Asked to stop before the join: a wait without a timeout might otherwise never end.
    stop();
    wait();
}

bool ReceiveWorker::start(ReceiveJob job, Callbacks callbacks) {
    // A finished thread stays joinable, so the worker counts as busy until wait() is called, even
    // after onFinished.
    if (busy() || job.service == nullptr) return false;
    // Cleared before the thread exists, so a stop() made once it runs isn't wiped out; one made
    // before start() has no effect on this job.
    m_stopRequested.store(false);
    m_thread = std::thread([this, job = std::move(job), callbacks = std::move(callbacks)]() mutable {
        ReceiveReport report;
        // An exception that leaves a thread's function ends the program, so one from the run
        // becomes a failed outcome and onFinished still hears of it. onFinished itself is called
        // outside the try and must not throw.
        try {
            report = run(job, callbacks);
        } catch (const std::exception& e) {
            report.outcome.result = ReceiveOutcome::Result::InputFailed;
            report.outcome.failure = MidiStatus::failure(MidiCode::SystemMessage, e.what());
        }
        if (callbacks.onFinished) callbacks.onFinished(report);
    });
    return true;
}

ReceiveReport ReceiveWorker::run(const ReceiveJob& job, Callbacks& callbacks) {
    using Result = ReceiveOutcome::Result;
    ReceiveReport report;
    // Declared before the connection so that it is destroyed after it, on the early returns too:
    // the connection's callback fills this queue.
    InputQueue queue;
    OpenedInput opened = job.service->open(job.device, queue.callback());
    if (!opened) {
        report.outcome.result = Result::OpenFailed;
        report.outcome.failure = std::move(opened.status);
        return report;
    }
    // Called with the port already open, so a dump the instrument sends in answer lands in the
    // queue even before receiveDump starts.
    if (callbacks.onOpened && !callbacks.onOpened()) {
        report.outcome.result = Result::Stopped;
        return report;
    }
    ReceiveEvents events = callbacks.events;
    // Either source ends the wait: stop() from any thread, or the caller's own question, asked on
    // this one.
    events.stopRequested = [this, asked = callbacks.events.stopRequested] {
        return m_stopRequested.load() || (asked && asked());
    };
    std::unique_ptr<ReceiveClock> clock = m_clockFactory ? m_clockFactory() : nullptr;
    if (!clock) clock = std::make_unique<SteadyReceiveClock>();
    report.outcome = receiveDump(queue, *opened.connection, *clock, events, job.timeout, job.wanted);
    // Closed before anything is written: the port is free again once the dump is in hand.
    opened.connection.reset();
    if (report.outcome.result == Result::Received)
        report.kept = keepReceivedDump(job.target, report.outcome.dump->bytes, job.replace);
    return report;
}

void ReceiveWorker::wait() {
    // Not for the worker's own callbacks: a thread cannot join itself. After onFinished, another
    // thread makes this call, and it frees the worker for the next start().
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace voxtrail
