#include "toolkit/crunched_image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace wendlo {
namespace {

struct Cell {
  int offset;  // cell index
  uint8_t ch, attr;
};

// Decodes into a screen of 0xEE bytes and lists the cells written.
std::vector<Cell> Decode(const std::vector<uint8_t>& image) {
  std::array<uint8_t, 4000> screen;
  screen.fill(0xEE);
  DecodeCrunchedImage(image.data(), screen, static_cast<uint16_t>(image.size()));
  std::vector<Cell> cells;
  for (int i = 0; i < 2000; ++i) {
    if (screen[i * 2] != 0xEE || screen[i * 2 + 1] != 0xEE) {
      cells.push_back({i, screen[i * 2], screen[i * 2 + 1]});
    }
  }
  return cells;
}

void ExpectCells(const std::vector<uint8_t>& image, const std::vector<Cell>& expected,
                 const char* what) {
  const auto cells = Decode(image);
  ASSERT_EQ(cells.size(), expected.size()) << what;
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i].offset, expected[i].offset) << what << " cell " << i;
    EXPECT_EQ(cells[i].ch, expected[i].ch) << what << " cell " << i;
    EXPECT_EQ(cells[i].attr, expected[i].attr) << what << " cell " << i;
  }
}

TEST(CrunchedImage, CodeTable) {
  ExpectCells({'A'}, {{0, 'A', 0x00}}, "before any colour: black on black");
  ExpectCells({27, 255}, {{0, 27, 0}, {1, 255, 0}}, "27 and up are literals");
  ExpectCells({0x14, 0x0E, 'x'}, {{0, 'x', 0x4E}}, "foreground keeps the background");
  ExpectCells({0x0E, 0x17, 'x'}, {{0, 'x', 0x7E}}, "background keeps the foreground");
  ExpectCells({25, 0}, {{0, ' ', 0}}, "a blank run of count 0 is one cell");
  ExpectCells({26, 0, 5}, {{0, 5, 0}}, "26,0,c writes a single c");
  ExpectCells({26, 2, 24, 'z'}, {{0, 24, 0}, {1, 24, 0}, {2, 24, 0}, {3, 'z', 0}},
              "a run's character is never a code");
  ExpectCells({'a', 24, 'b'}, {{0, 'a', 0}, {80, 'b', 0}}, "new line");
  ExpectCells({'a', 24, 24, 'b'}, {{0, 'a', 0}, {160, 'b', 0}}, "two new lines skip a row");
  // A line that ran past column 80: the new line goes to the row after the line's
  // starting row, over what spilled into it.
  std::vector<uint8_t> longLine = {26, 89, 'L', 24, 'n'};
  std::vector<Cell> expected;
  for (int i = 0; i < 90; ++i) expected.push_back({i, 'L', 0});
  expected[80] = {80, 'n', 0};
  ExpectCells(longLine, expected, "a new line after a long line");
  // 255 makes 256 cells.
  const auto cells = Decode({25, 255, 'e'});
  ASSERT_EQ(cells.size(), 257u);
  EXPECT_EQ(cells.back().offset, 256);
}

TEST(CrunchedImage, BlinkBitIsCleared) {
  std::array<uint8_t, 4000> screen{};
  // The decoder starts black on black; a foreground code leaves bit 7 alone and a
  // background code clears it: no sequence ever sets it.
  const std::vector<uint8_t> image = {0x0F, 0x17, 'a', 0x10, 'b'};
  DecodeCrunchedImage(image.data(), screen, static_cast<uint16_t>(image.size()));
  EXPECT_EQ(screen[1], 0x7F);
  EXPECT_EQ(screen[3], 0x0F);
}

TEST(CrunchedImage, OperandsPastTheLengthEndTheDecoding) {
  ExpectCells({'a', 25}, {{0, 'a', 0}}, "blank run without its count");
  ExpectCells({'a', 26, 3}, {{0, 'a', 0}}, "character run without its character");
  // The length, not the buffer, bounds what is read.
  std::array<uint8_t, 4000> screen{};
  const uint8_t image[] = {'a', 'b', 'c'};
  DecodeCrunchedImage(image, screen, 2);
  EXPECT_EQ(screen[2], 'b');
  EXPECT_EQ(screen[4], 0);
}

TEST(CrunchedImage, NothingIsWrittenPastTheScreen) {
  // A screen with guard bytes on both sides, and random images of every kind of code.
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> guarded(4000 + 64, 0xA5);
    auto& screen = *reinterpret_cast<std::array<uint8_t, 4000>*>(guarded.data() + 32);
    const size_t length = random() % (round < 1500 ? 64 : 4096);
    std::vector<uint8_t> image(length);
    for (auto& b : image) b = static_cast<uint8_t>(random() % (round % 2 ? 256 : 28));
    // The decoder may read only `length` bytes: the vector holds exactly those.
    DecodeCrunchedImage(image.data(), screen, static_cast<uint16_t>(length));
    for (int i = 0; i < 32; ++i) {
      ASSERT_EQ(guarded[i], 0xA5) << round;
      ASSERT_EQ(guarded[4032 + i], 0xA5) << round;
    }
  }
}

}  // namespace
}  // namespace wendlo
