// Unit tests of the validator's helpers and routines.
#include <gtest/gtest.h>

#include "MathMLDetail.hpp"
#include "XmlFixture.hpp"
