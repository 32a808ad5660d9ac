// The on-demand windows' module (ui/OnDemandWindows.h): the window module loads it the
// first time the voice, receive or library window or the find popup is asked for.
#include "OnDemandWindows.h"

extern "C" __attribute__((visibility("default"))) voxtrail::OnDemandWindows*
voxtrail_onDemandWindows() {
    return &voxtrail::linkedOnDemandWindows();
}
