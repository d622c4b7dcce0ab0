// The one operation through which a pet view reaches the library window.
#pragma once

#include <QObject>

namespace velvo {

// A QObject so that a pet view can hold its provider weakly (QPointer); the application object
// is the one provider, and single-pet mode has none.
class PetLibraryMenuProviding : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PetLibraryMenuProviding() override = default;

    // Opens the library window, or brings it to the front.
    virtual void showPetLibrary() = 0;
};

} // namespace velvo
