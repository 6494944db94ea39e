// Outside Windows there is no system code page to ask: texts are single-byte.
#include "text_encoding.h"

const CodePage& systemCodePage() {
  static const SingleByteCodePage codePage;
  return codePage;
}
