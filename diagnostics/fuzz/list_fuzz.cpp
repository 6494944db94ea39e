// Any bytes as a dependency list: the tokenizer must stay inside them and keep its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dependency_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkListText(text);
  const ListText before = listTextBeforeNul(text);
  if (before.text.find('\0') != std::string_view::npos) std::abort();
  for (const DependencyEntry& entry : parseDependencyList(before.text)) {
    for (const std::string* token : {&entry.target, &entry.minimum, &entry.maximum, &entry.kind}) {
      if (token->size() > kMaxTokenLength) std::abort();
      if (!entry.tokenTooLong && token->empty()) std::abort();
      if (token->find_first_of(kTokenSeparators) != std::string::npos) std::abort();
    }
  }
  return 0;
}
