// The windows the main window makes only when the user asks for one: the voice window,
// the receive window, the library window and the find popup. Their code, and the archive
// and drawing code under it, is kept out of what the main window needs to start: the
// program loads it as a module of its own the first time one of them is asked for
// (app/OnDemandLoader.cpp); the tests link it in (OnDemandLinked.cpp).
//
// The main window reaches them only through this interface (and Qt's own QWidget calls),
// so it links none of their code.
#pragma once

#include "LibraryWindow.h"
#include "PackedVoice.h"
#include "ReceiveWindow.h"

#include <QString>

#include <functional>

class QToolButton;
class QWidget;

namespace voxtrail {

class InputService;
class OutputService;
class VoiceFinder;
class VoiceWindow;

class OnDemandWindows {
public:
    //! A picked match of the find popup: its file and its voice number in that file.
    using FoundVoice = std::function<void(const QString& path, int number)>;

    virtual VoiceWindow* makeVoiceWindow(QWidget* parent) = 0;
    //! As VoiceWindow::showVoice and VoiceWindow::showNoVoice.
    virtual void showVoice(VoiceWindow& window, const PackedVoice& voice, int number,
                           const QString& bankName) = 0;
    virtual void showNoVoice(VoiceWindow& window, const QString& why) = 0;

    virtual ReceiveWindow* makeReceiveWindow(InputService* service, const QString& folder,
                                             ReceiveWindow::Ask ask, ReceiveWindow::Tell tell,
                                             QWidget* parent) = 0;

    //! As voxtrail::startLibraryScanEarly.
    virtual void startLibraryScanEarly(LibraryOptions& options) = 0;
    virtual LibraryWindow* makeLibraryWindow(OutputService& service, LibraryOptions options,
                                             QWidget* parent) = 0;
    //! As LibraryWindow::closeWithoutAsking.
    virtual void closeWithoutAsking(LibraryWindow& window) = 0;

    //! The find popup that opens below button, in button's window.
    virtual VoiceFinder* makeFinder(QToolButton* button, FoundVoice picked) = 0;
    //! As VoiceFinder::open.
    virtual void openFinder(VoiceFinder& finder, const QString& folder) = 0;

protected:
    ~OnDemandWindows() = default;
};

//! The windows' maker, loaded on the first call; null, with the reason in error, when it
//! cannot be loaded. Only from the window's thread.
OnDemandWindows* onDemandWindows(QString& error);

//! The maker itself, for the module's entry point and for programs that link it in.
OnDemandWindows& linkedOnDemandWindows();

}  // namespace voxtrail
