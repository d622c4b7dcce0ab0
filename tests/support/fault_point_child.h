// Forked children that run file work and end themselves at a named fault point, as if killed
// there, so that a test meets another process's work cut short. The children only do file work.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velvo::testing {

// What the child's work calls at each fault point it passes.
using FaultReach = std::function<void(std::string_view point)>;
using FaultPointWork = std::function<void(const FaultReach& reach)>;

// Runs `work` in a forked child that ends itself with _exit when `reach` is called with
// `point` for the `occurrence`th time, without any clean-up. True when the child got there.
bool crashChildAt(const std::string& point, int occurrence, const FaultPointWork& work);

} // namespace velvo::testing
