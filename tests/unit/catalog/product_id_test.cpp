// Tests of the product identifier rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/product_id.hpp"

namespace tavlo::catalog {
namespace {

TEST(ProductId, AcceptsOnlyLowerCaseLettersDigitsDotsAndHyphensUpTo64) {
    for (const std::string& id : std::vector<std::string>{"velsa.talvek", "a", "0-9.z", std::string(64, 'x')})
        EXPECT_TRUE(is_valid_product_id(id)) << id;
    // The last string is built with its length, 7, so the zero byte stays inside it. A check that
    // stopped at the zero would see only "velsa" and accept it. The 65 characters are one past the
    // limit.
    for (const std::string& id :
         std::vector<std::string>{"", "Velsa.talvek", "velsa_talvek", "velsa talvek", "velsa/../x", "é",
                                  std::string(65, 'x'), std::string("velsa\0x", 7)})
        EXPECT_FALSE(is_valid_product_id(id)) << id;
}

} // namespace
} // namespace tavlo::catalog
