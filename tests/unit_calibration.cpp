// The conversion of an externally calibrated module's counts, on plain
// page images: A2h bytes in, a count out.

#include <gtest/gtest.h>

#include <vector>

#include "calibration.h"

namespace {

struct Bytes {
    int offset;
    std::vector<uint8_t> bytes;
};

// Quantities as SFF-8472 numbers them: 0 temperature, 1 supply, 2 TX bias,
// 3 TX power, 4 RX power, 5 laser temperature, 6 TEC current. Live values at
// 96 + 2k; the slopes of bias, TX power, temperature and supply at 76, 80,
// 84 and 88, each offset after it; Rx_PWR(4) at 56 down to Rx_PWR(0) at 72.
struct Case {
    const char *name;
    uint8_t byte92;
    int quantity;
    int offset; // of the field converted
    std::vector<Bytes> edits;
    int32_t count;
};

const std::vector<uint8_t> example_temperature = {0xdc, 0x00, 0x91, 0xb0}; // slope, -28240

const Case cases[] = {
    // The worked example: a module whose byte 92 is 0x50.
    {"temperature, quotient beyond the field", 0x50, 0, 96, {{96, {0x00, 0xac}}, {84, example_temperature}}, 9600},
    {"supply", 0x50, 1, 98, {{98, {0x02, 0xb4}}, {88, {0x01, 0x00, 0x7f, 0x27}}}, 33243},
    {"TX bias", 0x50, 2, 100, {{100, {0x00, 0x1b}}, {76, {0x0a, 0x00, 0x00, 0x00}}}, 270},
    {"TX power", 0x50, 3, 102, {{102, {0x4e, 0x5b}}, {80, {0x01, 0x56, 0x00, 0x02}}}, 26800},
    {"RX power", 0x50, 4, 104, {{104, {0x0b, 0x27}}, {68, {0x3e, 0x1d, 0x78, 0x81}}}, 439},
    // Rounding: half away from zero in the integers, half up in the floats.
    {"temperature -1 * 0.5 rounds away from zero", 0x50, 0, 96, {{96, {0xff, 0xff}}, {84, {0x00, 0x80}}}, -1},
    {"temperature -3 * 0.5", 0x50, 0, 96, {{96, {0xff, 0xfd}}, {84, {0x00, 0x80}}}, -2},
    {"temperature 3 * 0.5", 0x50, 0, 96, {{96, {0x00, 0x03}}, {84, {0x00, 0x80}}}, 2},
    {"RX 5 * 0.5 rounds half up", 0x50, 4, 104, {{104, {0x00, 0x05}}, {68, {0x3f, 0x00, 0x00, 0x00}}}, 3},
    {"RX 7 * 0.0714 just below the half", 0x50, 4, 104,
     {{104, {0x00, 0x07}}, {68, {0x3d, 0x92, 0x49, 0x24}}}, 0}, // 0.49999997
    {"RX 0.75 rounds to 1", 0x50, 4, 104, {{104, {0x00, 0x01}}, {68, {0x3f, 0x40, 0x00, 0x00}}}, 1},
    {"RX 0.5 - 1", 0x50, 4, 104,
     {{104, {0x00, 0x01}}, {68, {0x3f, 0x00, 0x00, 0x00}}, {72, {0xbf, 0x80, 0x00, 0x00}}}, 0},
    {"RX every term", 0x50, 4, 104,
     {{104, {0x00, 0x02}},
      {56, {0x3f, 0x80, 0x00, 0x00}},  // 1 * 16
      {60, {0x40, 0x00, 0x00, 0x00}},  // 2 * 8
      {64, {0x40, 0x40, 0x00, 0x00}},  // 3 * 4
      {68, {0x40, 0x80, 0x00, 0x00}},  // 4 * 2
      {72, {0x40, 0xa0, 0x00, 0x00}}}, // 5
     57},
    // 0.83333331 * 3 is 2.49999994, which single precision rounds to 2.5:
    // 3, where double precision would give 2.
    {"RX product rounded to single precision", 0x50, 4, 104,
     {{104, {0x00, 0x03}}, {68, {0x3f, 0x55, 0x55, 0x55}}}, 3},
    // Erased constants (FF FF FF FF), NaN and infinities count as 0.
    {"RX constants erased", 0x50, 4, 104,
     {{104, {0x0b, 0x27}}, {56, std::vector<uint8_t>(20, 0xff)}}, 0},
    {"RX infinity and NaN as constants", 0x50, 4, 104,
     {{104, {0x0b, 0x27}}, {60, {0x7f, 0x80, 0x00, 0x00}}, {64, {0xff, 0xc0, 0x00, 0x01}},
      {68, {0x3f, 0x80, 0x00, 0x00}}}, 2855},
    // Clamps: only the final sum.
    {"temperature -32768", 0x50, 0, 96, {{96, {0x80, 0x00}}, {84, example_temperature}}, -32768},
    {"temperature 32767", 0x50, 0, 96, {{96, {0x7f, 0xff}}, {84, example_temperature}}, 32767},
    {"supply above 65535", 0x50, 1, 98, {{98, {0xff, 0xff}}, {88, {0xff, 0xff, 0x7f, 0xff}}}, 65535},
    {"bias below 0", 0x50, 2, 100, {{100, {0x00, 0x10}}, {76, {0x01, 0x00, 0x80, 0x00}}}, 0},
    {"TX power offset only", 0x50, 3, 102, {{102, {0x12, 0x34}}, {80, {0x00, 0x00, 0x00, 0x07}}}, 7},
    {"RX above 65535", 0x50, 4, 104, {{104, {0xff, 0xff}}, {68, {0x40, 0x00, 0x00, 0x00}}}, 65535},
    {"RX overflowing to infinity", 0x50, 4, 104, {{104, {0xff, 0xff}}, {56, {0x7f, 0x7f, 0xff, 0xff}}}, 65535},
    {"RX to minus infinity", 0x50, 4, 104, {{104, {0xff, 0xff}}, {56, {0xff, 0x7f, 0xff, 0xff}}}, 0},
    {"RX just below 65535", 0x50, 4, 104, {{104, {0xff, 0xfe}}, {68, {0x3f, 0x80, 0x00, 0x00}},
                                          {72, {0x3f, 0x00, 0x00, 0x00}}}, 65535}, // 65534.5
    // Thresholds are converted as the live values are.
    {"temperature high alarm", 0x50, 0, 0, {{0, {0x00, 0xac}}, {84, example_temperature}}, 9600},
    {"RX low warning", 0x50, 4, 38, {{38, {0x0b, 0x27}}, {68, {0x3e, 0x1d, 0x78, 0x81}}}, 439},
    // Bit 4 alone decides; laser temperature and TEC current have no constants.
    {"bit 4 alone", 0x10, 0, 96, {{96, {0x00, 0xac}}, {84, example_temperature}}, 9600},
    {"bit 4 clear", 0x68, 0, 96, {{96, {0x00, 0xac}}, {84, example_temperature}}, 172},
    {"bit 4 clear, signed", 0x60, 0, 96, {{96, {0xff, 0xfd}}, {84, {0x00, 0x80}}}, -3},
    {"bit 4 clear, RX", 0x20, 4, 104, {{104, {0x0b, 0x27}}, {68, {0x3e, 0x1d, 0x78, 0x81}}}, 2855},
    {"laser temperature stays raw", 0x50, 5, 106, {{106, {0xff, 0xfd}}, {84, {0x00, 0x80}}}, -3},
    {"TEC current stays raw", 0x50, 6, 108, {{108, {0x00, 0x64}}, {88, {0x00, 0x80}}}, 100},
};

TEST(Calibration, CountsTheModuleMeans)
{
    for (const auto &c : cases) {
        uint8_t diag[256] = {};
        for (const auto &e : c.edits)
            for (size_t i = 0; i < e.bytes.size(); i++)
                diag[e.offset + i] = e.bytes[i];
        EXPECT_EQ(diag_count(c.byte92, diag, c.quantity, c.offset), c.count) << c.name;
    }
}

} // namespace
