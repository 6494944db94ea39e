/*
 * Checks the recorded-stream format from its writer, through its reader, to playback into a
 * picture. appendVgpStreamRecord puts a 4-byte length before each message, VgpStreamReader walks
 * the records in order, and playVgpStream feeds what it reads to a ViewerPicture and reports one
 * line per record. The streams are built in memory from known messages, so offsets and counts can
 * be worked out by hand: a gateway message is 6 bytes, and 10 as a record. Once hosting has
 * stopped, the picture alone is empty, so pictureToShow needs the playback result as well.
 */
#include "vgp_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_summary.h"
#include "stream_player.h"
#include "viewer_streams.h"

namespace {

using namespace viewer_streams;

TEST(VgpStreamTest, RecordsComeBackAsWrittenAndOversizedOnesAreSkipped) {
  const Bytes a = gateway(4, 4, 24);
  const Bytes big(kVgpStreamMaxMessage + 1, VGP_SCREEN_DATA);
  const Bytes largest(kVgpStreamMaxMessage, VGP_SCREEN_DATA);
  Bytes stream;
  ASSERT_TRUE(appendVgpStreamRecord(&stream, a.data(), a.size()));
  ASSERT_TRUE(appendVgpStreamRecord(&stream, nullptr, 0));
  // The writer accepts a message one byte over the limit. Classifying it is the reader's task, and
  // the reader must then step over its body to find the largest allowed message behind it.
  ASSERT_TRUE(appendVgpStreamRecord(&stream, big.data(), big.size()));
  ASSERT_TRUE(appendVgpStreamRecord(&stream, largest.data(), largest.size()));
  // The length is stored high byte first, so 6 becomes 0, 0, 0, 6.
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), (Bytes{0, 0, 0, 6}));

  VgpStreamReader reader(stream.data(), stream.size());
  VgpStreamRecord r;
  ASSERT_EQ(reader.next(&r), VgpStreamStatus::kMessage);
  EXPECT_EQ(Bytes(r.data, r.data + r.length), a);
  EXPECT_EQ(r.offset, 0u);
  ASSERT_EQ(reader.next(&r), VgpStreamStatus::kMessage);
  EXPECT_EQ(r.length, 0u);
  // The first record takes 4 + 6 = 10 bytes. An empty record is just its length field and still
  // counts as a message, not as the end.
  EXPECT_EQ(r.offset, 10u);
  ASSERT_EQ(reader.next(&r), VgpStreamStatus::kOversized);
  EXPECT_EQ(r.length, big.size());
  ASSERT_EQ(reader.next(&r), VgpStreamStatus::kMessage);
  EXPECT_EQ(r.length, largest.size());
  EXPECT_EQ(reader.next(&r), VgpStreamStatus::kEnd);
  EXPECT_EQ(reader.next(&r), VgpStreamStatus::kEnd);
  EXPECT_EQ(reader.offset(), stream.size());
}

TEST(VgpStreamTest, EveryCutInsideARecordIsTruncation) {
  Bytes stream;
  const Bytes a = gateway(4, 4, 24);
  appendVgpStreamRecord(&stream, a.data(), a.size());
  appendVgpStreamRecord(&stream, a.data(), a.size());
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(stream.begin(), stream.begin() + cut);
    VgpStreamReader reader(part.data(), part.size());
    VgpStreamRecord r;
    size_t whole = 0;
    VgpStreamStatus s;
    while ((s = reader.next(&r)) == VgpStreamStatus::kMessage) ++whole;
    // Both records are 10 bytes long. A cut at 13 leaves one whole record and 3 stray bytes, which
    // is a truncation; a cut at 10 or 0 falls on a boundary and is a normal end.
    EXPECT_EQ(whole, cut / 10);
    EXPECT_EQ(s, cut % 10 == 0 ? VgpStreamStatus::kEnd : VgpStreamStatus::kTruncated);
    EXPECT_EQ(reader.next(&r), s);  // and it stays so
  }
  // A length of 4 GB - 1 in a short file.
  const Bytes huge{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  // Only 3 bytes follow the length field. The missing body decides the status, so this is a
  // truncation even though the length is also far above the message limit.
  VgpStreamReader reader(huge.data(), huge.size());
  VgpStreamRecord r;
  EXPECT_EQ(reader.next(&r), VgpStreamStatus::kTruncated);
}

TEST(VgpStreamTest, MissingFilesAndFoldersAreNotReadable) {
  // The vector starts with two bytes so that the last check proves a failed read empties it.
  Bytes out{1, 2};
  std::string error;
  EXPECT_FALSE(readVgpStreamFile("no/such/stream.vgp", &out, &error));
  EXPECT_NE(error.find("no/such/stream.vgp"), std::string::npos) << error;
  EXPECT_TRUE(out.empty());
}

TEST(VgpStreamTest, PlayingTellsEachMessageAndKeepsThePictureShownBeforeHostingStopped) {
  const HostScreen screen(24, 10);
  std::vector<Bytes> messages{gateway(24, 10, 24)};
  for (const Bytes& m : screenInBands(screen, true, true, 1024)) messages.push_back(m);
  {
    ScreenDataMaker maker;
    maker.area(0, 0, 4, 4, VGP_SCREEN_OBSCURED);
    maker.area(4, 0, 4, 4, VGP_SCREEN_NOT_SHARED);
    messages.push_back(maker.finish());
  }
  messages.push_back(Bytes{0x99});
  messages.push_back(Bytes{VGP_REGAIN_LOCAL_CONTROL});
  messages.push_back(gateway(0, 0, 24));
  Bytes stream = streamOf(messages);
  const Bytes big(kVgpStreamMaxMessage + 1, VGP_SCREEN_DATA);
  // The oversized record is appended to the stream but not to messages, hence the + 1 in the
  // counts below.
  appendVgpStreamRecord(&stream, big.data(), big.size());

  std::vector<std::string> lines;
  ViewerPicture picture;
  StreamPlayResult result = playVgpStream(stream.data(), stream.size(), &picture,
                                          [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(result.end, VgpStreamStatus::kEnd);
  EXPECT_EQ(result.records, messages.size() + 1);
  // The unknown type 0x99 and the oversized record are refused. RegainLocalControl is merely not
  // drawn.
  EXPECT_EQ(result.refused, 2u);
  ASSERT_EQ(lines.size(), messages.size() + 1);
  EXPECT_EQ(lines[0], "#1 @0 GatewayConfig 24x10 24-bit, 6 bytes: drawn");
  // Four messages follow the bands: the areas, 0x99, the regain and the stop. The areas message is
  // therefore at index size - 4, and its 21 bytes are a 3-byte header plus two 9-byte rectangles.
  const size_t areas = messages.size() - 4;
  EXPECT_NE(lines[areas].find("ScreenData 2 rects: 1 obscured, 1 not-shared, 21 bytes: drawn"),
            std::string::npos)
      << lines[areas];
  EXPECT_NE(lines[1].find("pixels-24 (1 compressed)"), std::string::npos) << lines[1];
  EXPECT_NE(lines[areas + 1].find("type 0x99, 1 bytes: refused: unknown message type"),
            std::string::npos)
      << lines[areas + 1];
  EXPECT_NE(lines[areas + 2].find("RegainLocalControl, 1 bytes: not drawn"), std::string::npos);
  EXPECT_NE(lines.back().find("ScreenData, 32757 bytes: refused: longer than any host message"),
            std::string::npos)
      << lines.back();

  EXPECT_FALSE(picture.hasPicture());
  const ViewerPicture* shown = pictureToShow(picture, result);
  ASSERT_NE(shown, nullptr);
  // Messages are numbered from 1, and the stop is the last one in the vector, so its number equals
  // the vector's size.
  EXPECT_EQ(result.lastShownUntil, messages.size());
  EXPECT_EQ(shown->width(), 24);
  EXPECT_EQ(shown->state(1, 1), ViewerPixelState::kObscured);
  EXPECT_EQ(shown->state(5, 1), ViewerPixelState::kNotShared);
  EXPECT_EQ(shown->state(10, 9), ViewerPixelState::kShared);

  // Cut inside the last record: truncated, and what came before still played.
  ViewerPicture again;
  result = playVgpStream(stream.data(), stream.size() - 1, &again);
  EXPECT_EQ(result.end, VgpStreamStatus::kTruncated);
  // The reported position is where the cut record starts, at its length field, not where the bytes
  // run out.
  EXPECT_EQ(result.truncatedAt, stream.size() - big.size() - 4);
  EXPECT_EQ(result.records, messages.size());
  ASSERT_NE(pictureToShow(again, result), nullptr);
  EXPECT_EQ(pictureToShow(again, result)->rgb(), shown->rgb());

  ViewerPicture none;
  result = playVgpStream(nullptr, 0, &none);
  EXPECT_EQ(result.records, 0u);
  EXPECT_EQ(pictureToShow(none, result), nullptr);
}

}  // namespace
