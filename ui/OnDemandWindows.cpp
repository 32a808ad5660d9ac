// The windows made on demand; see OnDemandWindows.h.
#include "OnDemandWindows.h"

#include "VoiceFinder.h"
#include "VoiceWindow.h"

namespace voxtrail {
namespace {

// Gives the main window one object through which it makes and drives the voice, receive, library
// and find windows. It holds no state: each method passes its arguments straight on, and large or
// callable ones are moved, so the windows end up holding them.
class Maker final : public OnDemandWindows {
public:
    VoiceWindow* makeVoiceWindow(QWidget* parent) override { return new VoiceWindow(parent); }
    void showVoice(VoiceWindow& window, const PackedVoice& voice, int number,
                   const QString& bankName) override {
        window.showVoice(voice, number, bankName);
    }
    void showNoVoice(VoiceWindow& window, const QString& why) override { window.showNoVoice(why); }

    ReceiveWindow* makeReceiveWindow(InputService* service, const QString& folder,
                                     ReceiveWindow::Ask ask, ReceiveWindow::Tell tell,
                                     QWidget* parent) override {
        return new ReceiveWindow(service, folder, std::move(ask), std::move(tell), parent);
    }

    void startLibraryScanEarly(LibraryOptions& options) override {
        // The namespace must be spelled out: the bare name would find this member first and call
        // itself without end.
        voxtrail::startLibraryScanEarly(options);
    }
    LibraryWindow* makeLibraryWindow(OutputService& service, LibraryOptions options,
                                     QWidget* parent) override {
        return new LibraryWindow(service, std::move(options), parent);
    }
    void closeWithoutAsking(LibraryWindow& window) override { window.closeWithoutAsking(); }

    VoiceFinder* makeFinder(QToolButton* button, FoundVoice picked) override {
        auto* finder = new VoiceFinder(button);
        // The finder is also the connection's context, so the handler lives as long as the finder;
        // whatever it captures must last that long too.
        QObject::connect(finder, &VoiceFinder::picked, finder, std::move(picked));
        return finder;
    }
    void openFinder(VoiceFinder& finder, const QString& folder) override { finder.open(folder); }
};

}  // namespace

OnDemandWindows& linkedOnDemandWindows() {
    // Built on the first call and shared by all later ones. Callers never delete it, which the
    // interface's protected destructor enforces.
    static Maker maker;
    return maker;
}

}  // namespace voxtrail
