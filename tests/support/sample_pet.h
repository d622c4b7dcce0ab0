#pragma once

// A small pet directory built at test time: an idle action and a "wave" action whose frames lie
// in their own folders, a member the system does not model, and entry members beside frames
// and fps.

#include "library/pet_record.h"
#include "support/test_files.h"
#include "support/tree_snapshot.h"

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velvo::testing {

// Creates the pet in `directory` and returns its record.
PetRecord makeSamplePet(const std::filesystem::path& directory);

} // namespace velvo::testing
