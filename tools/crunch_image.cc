// crunch_image: turns the credit panel's source into the program's stored image.
//
//   crunch_image src/toolkit/credit_panel.txt > src/toolkit/credit_image.cc
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "crunch.h"

// Reads the whole panel source, parses it into rows and only then prints the encoded image as C++
// source, so a file that cannot be read or parsed leaves stdout empty and exits 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crunch_image PANEL.txt > credit_image.cc\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "crunch_image: cannot read %s\n", argv[1]);
    return 1;
  }
  // Binary mode and stream-buffer iterators keep every byte, whitespace included.
  const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  const auto rows = wendlo::crunch::ParsePanel(source, error);
  if (!rows) {
    std::fprintf(stderr, "crunch_image: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::fputs(wendlo::crunch::ImageSource(wendlo::crunch::EncodePanel(*rows)).c_str(), stdout);
  return 0;
}
