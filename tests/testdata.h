// Small data files written by tests: DXT1 textures of solid 4x4 blocks,
// image lists and font descriptions.
#pragma once

#include "qnengine/qntypes.h"

#include <cstdint>
#include <string>
#include <vector>

// A DXT1 DDS file whose 4x4 blocks are each one solid colour, row by row
// (blockColours[by * (width / 4) + bx]); alpha 0 marks a transparent block.
std::vector<uint8_t> TestData_MakeDDS(uint32_t width, uint32_t height, const std::vector<qnColour> &blockColours,
                                      const char *pFourCC = "DXT1");
std::vector<uint8_t> TestData_MakeSolidDDS(uint32_t width, uint32_t height, qnColour colour);
void TestData_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);
void TestData_WriteText(const std::string &path, const std::string &text);
