// Look-ups in a version resource (the VS_VERSIONINFO tree in its UTF-16 form, as returned for
// 32-bit images), bounded by the resource's bytes: a block whose length lies or a string without
// its terminator is reported as malformed, never followed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class VersionLookup { found, notFound, malformed };

// The names of a string table, in the order in which the file version falls back.
inline constexpr std::array<std::string_view, 8> kVersionNames{
    "CompanyName",    "FileDescription",  "FileVersion", "InternalName",
    "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};
inline constexpr size_t kFileVersionName = 2;
inline constexpr size_t kProductVersionName = 7;

// Code pages of the string tables tried under the user's language, then the language-neutral one.
inline constexpr uint16_t kCodePageWindowsLatin1 = 1252;
inline constexpr uint16_t kCodePageUnicode = 1200;

// "\StringFileInfo\<table>\<name>": the value of that string, keys matched ignoring ASCII case.
VersionLookup findVersionString(const unsigned char* data, size_t size, std::string_view table,
                                std::string_view name, std::u16string& value);

// One name under the four string tables: language with 1252, with 1200, with 0, then 0000 with
// 1252; the first table that holds the name wins.
VersionLookup findVersionName(const unsigned char* data, size_t size, uint16_t language,
                              std::string_view name, std::u16string& value);

// The first of kVersionNames from index first on that the resource holds; *foundName tells which.
VersionLookup findFirstVersionName(const unsigned char* data, size_t size, uint16_t language,
                                   size_t first, std::u16string& value, size_t* foundName);
