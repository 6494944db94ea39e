/*
 * Walks a recorded stream record by record and feeds each into the picture, counting refusals and
 * optionally reporting a line for each. Oversized records are counted but not fed, and a truncated
 * one ends the play without being counted.
 */
#include "stream_player.h"

#include "message_summary.h"

namespace {

// The length is compared first, so the reads stay inside the message. Either side being 0 is
// enough.
bool stopsHosting(const uint8_t* message, size_t length) {
  return length == kVgpGatewayConfigLength && message[0] == VGP_GATEWAY_CONFIG &&
         (vgpGet16(message + 1) == 0 || vgpGet16(message + 3) == 0);
}

}  // namespace

StreamPlayResult playVgpStream(const uint8_t* data, size_t size, ViewerPicture* picture,
                               const StreamSummarySink& summary) {
  StreamPlayResult result;
  VgpStreamReader reader(data, size);
  for (;;) {
    VgpStreamRecord record;
    const VgpStreamStatus status = reader.next(&record);
    if (status == VgpStreamStatus::kEnd) break;
    if (status == VgpStreamStatus::kTruncated) {
      result.end = status;
      result.truncatedAt = reader.offset();
      if (summary) {
        std::string line = "@";
        line += std::to_string(reader.offset());
        line += " stream ends inside a record";
        summary(line);
      }
      break;
    }
    const size_t number = ++result.records;
    std::string outcome;
    if (status == VgpStreamStatus::kOversized) {
      ++result.refused;
      outcome = "refused: longer than any host message";
    } else {
      // The copy must be taken before the feed, which clears the picture. Requiring a picture
      // keeps a repeated stop from replacing the copy with an empty one; a later real stop does
      // replace it.
      if (picture->hasPicture() && stopsHosting(record.data, record.length)) {
        result.lastShown = *picture;
        result.lastShownUntil = number;
      }
      const ViewerStatus fed = picture->feed(record.data, record.length);
      if (!viewerAccepted(fed)) ++result.refused;
      if (!viewerAccepted(fed)) outcome = "refused: ";
      outcome += viewerStatusText(fed);
    }
    if (summary) {
      // Of an oversized record only the type is told.
      const size_t described = status == VgpStreamStatus::kOversized ? 1 : record.length;
      std::string line = "#";
      line += std::to_string(number);
      line += " @";
      line += std::to_string(record.offset);
      line += ' ';
      line += describeVgpMessage(record.data, described);
      line += ", ";
      line += std::to_string(record.length);
      line += " bytes: ";
      line += outcome;
      summary(line);
    }
  }
  return result;
}

// The result points into one of the arguments, so it is valid only while that one lives and is
// unchanged.
const ViewerPicture* pictureToShow(const ViewerPicture& picture, const StreamPlayResult& result) {
  if (picture.hasPicture()) return &picture;
  if (result.lastShown) return &*result.lastShown;
  return nullptr;
}
