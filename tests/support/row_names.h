// Names for the rows of parameterised tests, so that a failing row is reported, and can be run
// again alone, by a name that says which it is.
#pragma once

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace velvo::testing {

// "<index>_<label>" with every character of the label that a test name cannot hold dropped
// and the label cut to 48 characters; the index keeps rows with the same label apart.
std::string rowName(std::size_t index, std::string_view label);

// The name generator of INSTANTIATE_TEST_SUITE_P for rows labelled by the member `label`:
// INSTANTIATE_TEST_SUITE_P(Inputs, Suite, ValuesIn(rows), RowNamedBy<&Row::input>()).
template <auto label> struct RowNamedBy {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return rowName(info.index, info.param.*label);
    }
};

} // namespace velvo::testing
