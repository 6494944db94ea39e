// Builds version resources (the UTF-16 VS_VERSIONINFO tree) byte by byte, for tests and seeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace version_builder {

using Bytes = std::vector<unsigned char>;

inline void putU16(Bytes& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<unsigned char>(value);
  out[offset + 1] = static_cast<unsigned char>(value >> 8);
}

inline void pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

inline void appendUtf16(Bytes& out, std::string_view text) {
  for (const char c : text) {
    out.push_back(static_cast<unsigned char>(c));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
}

// One block; valueLength is written as given (bytes for binary values, characters for text).
inline Bytes block(std::string_view key, const Bytes& value, uint16_t valueLength, uint16_t type,
                   const std::vector<Bytes>& children) {
  Bytes out(6, 0);
  appendUtf16(out, key);
  pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  putU16(out, 0, static_cast<uint16_t>(out.size()));
  putU16(out, 2, valueLength);
  putU16(out, 4, type);
  return out;
}

inline Bytes string(std::string_view name, std::string_view value) {
  Bytes text;
  appendUtf16(text, value);
  return block(name, text, static_cast<uint16_t>(value.size() + 1), 1, {});
}

inline Bytes table(std::string_view key, const std::vector<Bytes>& strings) {
  return block(key, {}, 0, 1, strings);
}

// A whole resource: the fixed file information, then StringFileInfo with the given tables.
inline Bytes resource(const std::vector<Bytes>& tables) {
  Bytes fixed(52, 0);
  fixed[0] = 0xBD;
  fixed[1] = 0x04;
  fixed[2] = 0xEF;
  fixed[3] = 0xFE;
  return block("VS_VERSION_INFO", fixed, 52, 0, {block("StringFileInfo", {}, 0, 1, tables)});
}

}  // namespace version_builder
