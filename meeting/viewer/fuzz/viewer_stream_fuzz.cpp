// Any bytes as a recorded stream, played into a picture; then each record's bytes again as one
// message. The picture's limit is small so that huge runs stay quick, and every accessor must
// agree with the picture's size afterwards.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "message_summary.h"
#include "stream_player.h"

namespace {

void checkPicture(const ViewerPicture& picture) {
  const size_t pixels = size_t(picture.width()) * picture.height();
  if (picture.rgb().size() != pixels * 3) std::abort();
  if (picture.width() > 256 || picture.height() > 256) std::abort();
  if (picture.hasPicture() != (pixels > 0)) std::abort();
  if (picture.hasPicture()) {
    // Touch the corners through the accessors, and just outside them.
    const int w = picture.width(), h = picture.height();
    (void)picture.pixel(w - 1, h - 1);
    (void)picture.state(0, h - 1);
    if (picture.pixel(w, 0) != ViewerRgb{} || picture.pixel(-1, 0) != ViewerRgb{}) std::abort();
  }
  const ViewerCounts& c = picture.counts();
  if (c.drawn + c.ignored + c.refused != c.messages) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream(data, data + size);  // exact size: over-reads are caught
  ViewerPicture picture(ViewerLimits{256, 256});
  size_t lines = 0;
  const StreamPlayResult result =
      playVgpStream(stream.data(), stream.size(), &picture, [&](const std::string&) { ++lines; });
  if (lines < result.records) std::abort();
  checkPicture(picture);
  if (const ViewerPicture* shown = pictureToShow(picture, result)) checkPicture(*shown);

  // The whole input as one message, on a fresh picture and on the played one.
  ViewerPicture fresh(ViewerLimits{256, 256});
  const ViewerStatus status = fresh.feed(stream.data(), stream.size());
  if (viewerAccepted(status) && stream.empty()) std::abort();
  (void)picture.feed(stream.data(), stream.size());
  checkPicture(fresh);
  checkPicture(picture);
  (void)describeVgpMessage(stream.data(), stream.size());
  return 0;
}
