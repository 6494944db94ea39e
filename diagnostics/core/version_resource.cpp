#include "version_resource.h"

#include <algorithm>
#include <cstdio>

namespace {

// Every block starts with wLength, wValueLength and wType, then its NUL-terminated UTF-16 key.
constexpr size_t kBlockHeaderSize = 6;
constexpr std::string_view kRootKey = "VS_VERSION_INFO";
constexpr std::string_view kStringFileInfoKey = "StringFileInfo";

uint16_t readU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Blocks and values are aligned on 32 bits from the start of the resource.
size_t align4(size_t offset) {
  return (offset + 3) & ~size_t{3};
}

char16_t lowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

// A block inside [begin, end) of the resource, its key already checked to be terminated.
struct Block {
  size_t begin = 0;
  size_t end = 0;
  size_t keyBegin = 0;
  size_t keyLength = 0;  // in UTF-16 units, without the terminator
  uint16_t valueLength = 0;
  size_t valueBegin = 0;
  size_t childrenBegin = 0;
};

class Resource {
 public:
  Resource(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  // Reads the block at offset, which must end by limit. False when it does not fit.
  bool readBlock(size_t offset, size_t limit, Block& block) const {
    if (offset > limit || limit - offset < kBlockHeaderSize) return false;
    const size_t length = readU16(data_ + offset);
    if (length < kBlockHeaderSize || length > limit - offset) return false;
    block.begin = offset;
    block.end = offset + length;
    block.valueLength = readU16(data_ + offset + 2);
    block.keyBegin = offset + kBlockHeaderSize;
    size_t pos = block.keyBegin;
    while (true) {
      if (block.end - pos < 2) return false;  // key not terminated inside its block
      if (readU16(data_ + pos) == 0) break;
      pos += 2;
    }
    block.keyLength = (pos - block.keyBegin) / 2;
    block.valueBegin = std::min(align4(pos + 2), block.end);
    return true;
  }

  bool keyEquals(const Block& block, std::string_view key) const {
    if (block.keyLength != key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      const char16_t c = readU16(data_ + block.keyBegin + 2 * i);
      if (lowerAscii(c) != lowerAscii(static_cast<unsigned char>(key[i]))) return false;
    }
    return true;
  }

  // Searches the children of parent, which begin at childrenBegin, for the key.
  VersionLookup findChild(const Block& parent, size_t childrenBegin, std::string_view key,
                          Block& child) const {
    size_t offset = align4(childrenBegin);
    while (offset < parent.end && parent.end - offset >= kBlockHeaderSize) {
      if (!readBlock(offset, parent.end, child)) return VersionLookup::malformed;
      if (keyEquals(child, key)) return VersionLookup::found;
      offset = align4(child.end);
    }
    return VersionLookup::notFound;
  }

  // Children of a block whose value is binary (wValueLength counts bytes) start after it.
  bool binaryChildrenBegin(Block& block) const {
    if (block.valueLength > block.end - block.valueBegin) return false;
    block.childrenBegin = block.valueBegin + block.valueLength;
    return true;
  }

  // The text value of a String block: up to its terminator, which must lie inside the block.
  VersionLookup readText(const Block& block, std::u16string& value) const {
    value.clear();
    if (block.valueLength == 0) return VersionLookup::found;
    for (size_t pos = block.valueBegin; block.end - pos >= 2; pos += 2) {
      const char16_t c = readU16(data_ + pos);
      if (c == 0) return VersionLookup::found;
      value.push_back(c);
    }
    value.clear();
    return VersionLookup::malformed;
  }

  size_t size() const { return size_; }

 private:
  const unsigned char* data_;
  size_t size_;
};

}  // namespace

VersionLookup findVersionString(const unsigned char* data, size_t size, std::string_view table,
                                std::string_view name, std::u16string& value) {
  value.clear();
  if (data == nullptr) return VersionLookup::malformed;
  const Resource resource(data, size);
  Block root;
  if (!resource.readBlock(0, size, root) || !resource.keyEquals(root, kRootKey) ||
      !resource.binaryChildrenBegin(root)) {
    return VersionLookup::malformed;
  }
  Block stringFileInfo;
  VersionLookup step =
      resource.findChild(root, root.childrenBegin, kStringFileInfoKey, stringFileInfo);
  if (step != VersionLookup::found) return step;
  // StringFileInfo and its tables carry no value; their children follow the key.
  Block stringTable;
  step = resource.findChild(stringFileInfo, stringFileInfo.valueBegin, table, stringTable);
  if (step != VersionLookup::found) return step;
  Block string;
  step = resource.findChild(stringTable, stringTable.valueBegin, name, string);
  if (step != VersionLookup::found) return step;
  return resource.readText(string, value);
}

VersionLookup findVersionName(const unsigned char* data, size_t size, uint16_t language,
                              std::string_view name, std::u16string& value) {
  const unsigned tables[4][2] = {{language, kCodePageWindowsLatin1},
                                 {language, kCodePageUnicode},
                                 {language, 0},
                                 {0, kCodePageWindowsLatin1}};
  for (const auto& [tableLanguage, codePage] : tables) {
    char key[9];
    std::snprintf(key, sizeof(key), "%04X%04X", tableLanguage, codePage);
    const VersionLookup result = findVersionString(data, size, key, name, value);
    if (result != VersionLookup::notFound) return result;
  }
  return VersionLookup::notFound;
}

VersionLookup findFirstVersionName(const unsigned char* data, size_t size, uint16_t language,
                                   size_t first, std::u16string& value, size_t* foundName) {
  for (size_t i = first; i < kVersionNames.size(); ++i) {
    const VersionLookup result = findVersionName(data, size, language, kVersionNames[i], value);
    if (result == VersionLookup::notFound) continue;
    if (foundName != nullptr) *foundName = i;
    return result;
  }
  value.clear();
  return VersionLookup::notFound;
}
