// Plays a recorded stream (see vgp_stream.h) into a picture, as a viewer joined from the start
// would have shown it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vgp_stream.h"
#include "viewer_picture.h"

struct StreamPlayResult {
  VgpStreamStatus end = VgpStreamStatus::kEnd;  // kEnd, or kTruncated
  size_t records = 0;                           // oversized ones included
  size_t refused = 0;                           // messages refused and oversized records
  size_t truncatedAt = 0;                       // offset of the unfinished record
  // A host announces 0 x 0 when hosting stops, which clears the picture. The picture as it
  // stood just before the last such stop, when one came.
  std::optional<ViewerPicture> lastShown;
  size_t lastShownUntil = 0;  // number of the message that stopped it
};

// Called with one line per record (without a line end), e.g.
// "#12 @3480 ScreenData 2 rects: 2 pixels-24 (2 compressed), 1040 bytes: drawn".
using StreamSummarySink = std::function<void(const std::string&)>;

StreamPlayResult playVgpStream(const uint8_t* data, size_t size, ViewerPicture* picture,
                               const StreamSummarySink& summary = {});

// The picture to show after playing: the current one, or the one shown before hosting stopped;
// null when the stream never configured a screen.
const ViewerPicture* pictureToShow(const ViewerPicture& picture, const StreamPlayResult& result);
