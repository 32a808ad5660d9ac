// The on-demand windows linked into the program itself (the tests): no module to load.
#include "OnDemandWindows.h"

namespace voxtrail {

OnDemandWindows* onDemandWindows(QString& /*error*/) { return &linkedOnDemandWindows(); }

}  // namespace voxtrail
