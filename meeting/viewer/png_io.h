// PNG files of viewer pictures, through libpng: 8-bit RGB, no interlacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb: width x height x 3 bytes, rows top to bottom. False with a reason in *error on failure;
// a partly written file is removed.
bool writeRgbPng(const char* path, int width, int height, const std::vector<uint8_t>& rgb,
                 std::string* error);

// Reads any PNG libpng reads, converted to 8-bit RGB. False with a reason in *error.
bool readRgbPng(const char* path, int* width, int* height, std::vector<uint8_t>* rgb,
                std::string* error);
