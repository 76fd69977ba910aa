#include "bridge/arguments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quillmark::testing {
namespace {

using json = nlohmann::json;

// What reading `value` as T gives: the number, or the failure's text.
template <typename T>
std::string read_as(const std::string& value) {
    bridge::Arguments args(json::parse(R"({"n": )" + value + "}"), "listen");
    try {
        return std::to_string(args.required<T>("n"));
    } catch (const bridge::CommandError& failure) {
        return failure.value.get<std::string>();
    }
}

// A page's numbers are doubles: one with no value of the integer type asked for is refused,
// never converted to a wrong one (or, out of range, to no defined value at all).
TEST(Arguments, AnIntegerArgumentTakesOnlyNumbersWithAValueOfItsType) {
    const std::string out_of_range = "invalid args `n` for command `listen`: the number ";
    struct Case {
        const char* value;
        std::string as_u32, as_i32, as_u64;
    } cases[] = {
        {"7", "7", "7", "7"},
        {"7.0", "7", "7", "7"},
        {"1e3", "1000", "1000", "1000"},
        {"-1", out_of_range + "-1 is out of range", "-1", out_of_range + "-1 is out of range"},
        {"1.5", out_of_range + "1.5 is out of range", out_of_range + "1.5 is out of range",
         out_of_range + "1.5 is out of range"},
        {"4294967295", "4294967295", out_of_range + "4294967295 is out of range", "4294967295"},
        {"4294967296", out_of_range + "4294967296 is out of range",
         out_of_range + "4294967296 is out of range", "4294967296"},
        {"-2147483648", out_of_range + "-2147483648 is out of range", "-2147483648",
         out_of_range + "-2147483648 is out of range"},
        {"18446744073709551615", out_of_range + "18446744073709551615 is out of range",
         out_of_range + "18446744073709551615 is out of range", "18446744073709551615"},
        {"1e300", out_of_range + "1e+300 is out of range", out_of_range + "1e+300 is out of range",
         out_of_range + "1e+300 is out of range"},
        {"6.666e125", out_of_range + "6.666e+125 is out of range",
         out_of_range + "6.666e+125 is out of range", out_of_range + "6.666e+125 is out of range"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_as<uint32_t>(c.value), c.as_u32) << c.value;
        EXPECT_EQ(read_as<int32_t>(c.value), c.as_i32) << c.value;
        EXPECT_EQ(read_as<uint64_t>(c.value), c.as_u64) << c.value;
    }
    // Not a number at all: the JSON library's own type error, as before.
    EXPECT_EQ(read_as<uint32_t>(R"("7")").rfind("invalid args `n` for command `listen`: "
                                                "[json.exception.type_error.302]",
                                                0),
              0u);
}

}  // namespace
}  // namespace quillmark::testing
