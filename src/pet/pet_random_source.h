#pragma once

// Where the pet's behaviour draws its random numbers: the system's generator in the program,
// a scripted sequence in tests.

#include <memory>

namespace velvo {

class PetRandomSource {
public:
    virtual ~PetRandomSource() = default;
    // A number drawn uniformly from lo to hi (lo when hi is not above it).
    virtual double uniform(double lo, double hi) = 0;
};

// A generator seeded from the system's entropy; one per call, so views do not share a state.
std::shared_ptr<PetRandomSource> systemPetRandomSource();

} // namespace velvo
