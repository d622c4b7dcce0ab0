// Moving a top-level window straight through the X server: one configure request with the
// new position and nothing else. The toolkit's own move also rewrites the window's size hints
// and asks the server for the frame extents on every call, so the window manager reads the
// hints again and the program waits for a reply each time, which a window moved at the
// display's pace (a walk, a drag) pays for sixty times a second.
#pragma once

#include <QPoint>

class QWindow;

namespace velvo::platform {

// Asks for the window's top-left corner at `topLeft` (device-independent pixels, as Qt's
// geometry). The toolkit learns the new place when the server reports it, a moment later.
// False (nothing done) off X11 or when the window has no native window yet.
bool moveWindowDirectly(QWindow* window, QPoint topLeft);

} // namespace velvo::platform
