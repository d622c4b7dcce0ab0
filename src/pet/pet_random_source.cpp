/*
 * Draws uniform numbers from a 64-bit Mersenne Twister that each factory call creates anew and
 * seeds with one std::random_device value.
 */
#include "pet/pet_random_source.h"

#include <random>

namespace velvo {

namespace {

class SystemPetRandomSource : public PetRandomSource {
public:
    SystemPetRandomSource() : engine_(std::random_device{}()) {}
    double uniform(double lo, double hi) override {
        // Written as a negation so that a NaN bound also gives lo instead of reaching the
        // distribution, which requires lo <= hi.
        if (!(hi > lo)) {
            return lo;
        }
        return std::uniform_real_distribution<double>(lo, hi)(engine_);
    }

private:
    std::mt19937_64 engine_;
};

} // namespace

std::shared_ptr<PetRandomSource> systemPetRandomSource() {
    return std::make_shared<SystemPetRandomSource>();
}

} // namespace velvo
