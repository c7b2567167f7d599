// Unit tests of the validator's navigation helpers, trimming and token checks.
#include <gtest/gtest.h>

#include "MathMLDetail.hpp"
#include "XmlFixture.hpp"
