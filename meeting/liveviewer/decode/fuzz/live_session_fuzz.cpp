// Any bytes as a recorded stream fed into a live session with a small picture limit; afterwards
// every accessor the page reads must agree with the picture's size.
#include <cstdint>
#include <cstdlib>

#include "live_session.h"
#include "vgp_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ViewerLimits limits;
  limits.maxWidth = 256;
  limits.maxHeight = 256;
  LiveSession session(limits);
  VgpStreamReader reader(data, size);
  VgpStreamRecord record;
  VgpStreamStatus status;
  while ((status = reader.next(&record)) != VgpStreamStatus::kEnd &&
         status != VgpStreamStatus::kTruncated) {
    if (status != VgpStreamStatus::kMessage) continue;
    (void)session.feed(record.data, record.length);
    const int w = session.width(), h = session.height();
    const LiveRect dirty = session.takeDirty();
    if (!dirty.empty() && (dirty.left < 0 || dirty.top < 0 || dirty.left + dirty.width > w ||
                           dirty.top + dirty.height > h)) {
      std::abort();
    }
    if (w > 0 && session.rgba()[(size_t(w) * h - 1) * 4 + 3] != 255) std::abort();
  }
  const int w = session.width(), h = session.height();
  if (session.hostedMask().size() != size_t(w) * h) std::abort();
  if (session.pointer().visible() != (session.pointer().shape() != nullptr)) std::abort();
  (void)session.tasksJson();
  return 0;
}
