/*
 * Reads uptime from steady_clock, so that setting the wall clock does not disturb frame timing,
 * and dates from system_clock; one stateless object, made on first use, serves every caller.
 */
#include "pet/pet_time_source.h"

namespace velvo {
namespace {

class SystemPetTimeSource : public PetTimeSource {
public:
    double uptime() const override {
        return std::chrono::duration_cast<PetSeconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    PetDate now() const override { return std::chrono::system_clock::now(); }
};

} // namespace

std::shared_ptr<PetTimeSource> systemPetTimeSource() {
    static const auto source = std::make_shared<SystemPetTimeSource>();
    return source;
}

} // namespace velvo
