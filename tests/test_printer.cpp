// Unit tests of the DOM printer.
#include <gtest/gtest.h>

#include "DOMPrinter.hpp"
#include "XmlFixture.hpp"
