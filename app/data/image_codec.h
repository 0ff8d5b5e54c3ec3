#pragma once

#include <QByteArray>
#include <QImage>

// Picture decoding and encoding shared by the picture folder and the libraries. Pure functions,
// safe on any thread.

// Largest decoded picture, in megabytes of pixels; a bigger one is refused rather than allowed to
// exhaust memory.
constexpr int kPictureDecodeLimitMb = 512;

// True when the bytes look like a HEIC/HEIF picture that libheif can read.
bool isHeifPicture(const QByteArray &bytes);

// Decodes a picture in any format the image plug-ins read, or HEIC/HEIF through libheif, with the
// orientation recorded in its metadata applied to the pixels. With maxSide above 0, a picture whose
// longer side is larger comes out with its longer side exactly maxSide (the other side following
// the aspect ratio, truncated); where the format can (JPEG), it is decoded at that size, so that
// the size limit guards memory without refusing large photos. A null image when nothing decodes or
// what would be decoded is over the size limit.
QImage decodePicture(const QByteArray &bytes, int maxSide = 0);

// The bytes decodePicture(bytes, maxSide) needs for the pixels it decodes (four a pixel), told
// from the picture's header; 0 when the header cannot be read (nothing will decode).
qint64 pictureDecodeBytes(const QByteArray &bytes, int maxSide = 0);

// Encodes as JPEG (no metadata); transparent areas become white. Empty on failure.
QByteArray encodeJpeg(const QImage &image, int quality);
