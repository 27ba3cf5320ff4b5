// The monitoring exporter's exact values and label text, on plain numbers
// and bytes.

#include <gtest/gtest.h>

#include "metrics.h"

namespace {

TEST(MetricValues, PlainPositionalNotation)
{
    const struct {
        int negative;
        uint32_t whole, fraction;
        int decimals;
        const char *text;
    } cases[] = {
        {0, 0, 1, 7, "0.0000001"},           // 0.1 uW
        {0, 63, 53515625, 8, "63.53515625"}, // 16265/256 degC
        {0, 41, 64062500, 8, "41.640625"},
        {1, 0, 390625, 8, "-0.00390625"},     // -1/256 degC
        {1, 5, 0, 8, "-5"},
        {0, 3, 0, 0, "3"},
        {0, 3, 0, 4, "3"},                   // no trailing point
        {0, 3, 3000, 4, "3.3"},              // no trailing zeros
        {0, 6, 5535, 4, "6.5535"},
        {0, 0, 0, 7, "0"},
        {1, 0, 0, 8, "0"},                   // no negative zero
        {0, 0, 65535, 7, "0.0065535"},
        {0, 0, 850, 9, "0.00000085"},        // 850 nm
        {0, 0, 65535, 9, "0.000065535"},
        {1, 128, 0, 8, "-128"},
        {0, 127, 99609375, 8, "127.99609375"},
        {0, 4294967295u, 999999999, 9, "4294967295.999999999"},
    };
    for (const auto &c : cases) {
        char text[24];
        format_decimal(text, c.negative, c.whole, c.fraction, c.decimals);
        EXPECT_STREQ(text, c.text) << c.whole << "." << c.fraction << "e-" << c.decimals;
    }
}

TEST(MetricLabels, EscapedAsTheFormatAsks)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"ACME", "ACME"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a\nb", "a\\nb"},
        {std::string("a\0b", 3), "a?b"},
        {"\x1b[2J", "?[2J"},      // no escape sequence reaches a terminal
        {"\xc3\xa9", "??"},       // every byte outside ASCII
        {"\x7f\t", "??"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        int n = escape_label(out, c.in.data(), (int)c.in.size());
        EXPECT_EQ(std::string(out, n), c.out) << c.in;
    }
    // Module text: trailing spaces and NULs go, inner ones stay as they are.
    const struct {
        std::string field, out;
    } fields[] = {
        {"ACME OPTICS     ", "ACME OPTICS"},
        {std::string("ACME\0\0\0\0", 8), "ACME"},
        {std::string("AC ME \0 \0", 9), "AC ME"},
        {std::string("A\0B ", 4), "A?B"},
        {"        ", ""},
    };
    for (const auto &f : fields) {
        char out[64];
        int n = module_text_label(out, (const uint8_t *)f.field.data(), (int)f.field.size());
        EXPECT_EQ(std::string(out, n), f.out) << f.field;
    }
}

} // namespace
