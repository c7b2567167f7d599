// The checker over real-world documents: every run ends with a status and a complete report.
#include <gtest/gtest.h>
