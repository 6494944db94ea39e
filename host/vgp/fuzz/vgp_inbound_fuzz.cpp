// Inbound packets and texts from outside: parse any bytes; encode any text in both kinds of code
// page into any capacity.
#include <cstring>
#include <string>
#include <vector>

#include "../tests/utf8_code_page.h"
#include "vgp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> packet(data, data + size);  // exact size: over-reads are caught
  VgpInbound message = parseInbound(packet.data(), packet.size());
  if (message.status == VgpInboundStatus::kAccepted && packet.empty()) __builtin_trap();

  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first 0, as a code-page text would be
  static const SingleByteCodePage latin;
  static const Utf8CodePage multiByte;
  size_t capacity = size ? data[0] : 0;
  for (const CodePage* codePage :
       {static_cast<const CodePage*>(&latin), static_cast<const CodePage*>(&multiByte)}) {
    std::vector<uint8_t> out(capacity);
    size_t full = findUTFSize(*codePage, text.c_str());
    size_t n = encodeUTF(*codePage, text.c_str(), out.data(), out.size());
    if (n > capacity || n > full) __builtin_trap();
    std::vector<uint8_t> identifier(3 + kVgpHostIdentifierMax);
    size_t length =
        buildHostIdentifier(identifier.data(), identifier.size(), *codePage, text.c_str());
    if (length < 3 || length > identifier.size()) __builtin_trap();
    VgpTaskEntry entry{static_cast<int32_t>(size), text.c_str()};
    std::vector<uint8_t> list(taskListSize(*codePage, &entry, 1));
    if (buildTaskList(list.data(), list.size(), *codePage, &entry, 1) != list.size()) {
      __builtin_trap();
    }
  }
  return 0;
}
