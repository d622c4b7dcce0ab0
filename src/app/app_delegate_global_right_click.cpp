// Right clicks that miss the pet window's own event handling still open the pet's control
// panel: the desktop reports every right-button press, and the pet view drops those its window
// already took, so one click never opens the panel twice.

#include "app/app_delegate.h"

#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "pet/pet_workspace.h"
#include "platform/dispatch.h"

#include <QPointer>

namespace velvo {

void AppDelegate::installGlobalRightClickMonitor() {
    // The connection ends with this object; the posted job holds it weakly as well.
    globalRightClickMonitor =
        QObject::connect(&petWorkspace(), &platform::Workspace::rightMouseDown, this, [this] {
            QPointer<AppDelegate> weakSelf(this);
            platform::DispatchQueue::main().async([weakSelf] {
                if (!weakSelf) {
                    return;
                }
                PetWindow* petWindow = weakSelf->petWindow();
                if (!petWindow || !petWindow->isVisible()) {
                    return;
                }
                if (PetView* view = petWindow->contentView()) {
                    view->handleDesktopRightPress();
                }
            });
        });
}

} // namespace velvo
