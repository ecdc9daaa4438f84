// Names a table's cases by their index: their texts make poor test names.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <class T>
std::string caseIndex(const testing::TestParamInfo<T>& row)
{
    return "Case" + std::to_string(row.index);
}
