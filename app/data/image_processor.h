#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

// Longest side of a stored phrase picture, and its JPEG quality.
constexpr int kPictureMaxSide = 1600;
constexpr int kPictureJpegQuality = 85;

// Turns picture bytes of any common format into an upright JPEG whose longer side is at most
// 1600 pixels (quality 85), on a background worker. Bytes that hold no picture that can be
// decoded throw AppError (format, reason "unreadableImage").
QCoro::Task<QByteArray> processImage(QByteArray bytes);

// The same, synchronously (a pure function; runs on the worker).
QByteArray resizeToJpeg(const QByteArray &bytes);
