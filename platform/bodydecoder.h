#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// Undoes the content codings of an answer ("gzip", "x-gzip", "deflate" in its
// zlib and raw forms, "identity", and chains such as "gzip, gzip") a bounded
// step at a time: however much a body inflates, one call produces at most what
// the caller has room for and holds at most a few small buffers of its own.
class BodyDecoder
{
public:
    // More codings than this are refused rather than stacked without end.
    static constexpr int maxCodings = 5;

    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder &) = delete;
    BodyDecoder &operator=(const BodyDecoder &) = delete;

    // Takes a Content-Encoding value; false with `why` when a coding is not supported.
    bool setCodings(const QByteArray &contentEncoding, QString *why);
    // True when there is nothing to undo: the body is passed on as it came.
    bool passesThrough() const;

    // Decodes from `in` (of which `*consumed` bytes are taken) into `out`, at most
    // `outMax` bytes. Returns the bytes written, or -1 with `why` set when the
    // body is not what its codings say.
    int decode(const char *in, int inSize, int *consumed, char *out, int outMax, QString *why);

    // Whether every coding's stream has reached its end; once the last body byte
    // is in, anything else means a body cut short.
    bool finished() const;

private:
    struct Stage;
    std::vector<std::unique_ptr<Stage>> stages_; // stages_[0] reads the wire
};
