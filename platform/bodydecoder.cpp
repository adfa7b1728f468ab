#include "platform/bodydecoder.h"

#include <QList>

#include <zlib.h>

#include <algorithm>

namespace {

// Between two stages of a chain: small, so a bomb unpacks a piece at a time.
constexpr int stageBuffer = 16 * 1024;

} // namespace

struct BodyDecoder::Stage
{
    enum class Kind { Gzip, Deflate };
    Kind kind = Kind::Gzip;
    QByteArray name;          // as the answer spells it, for error texts
    z_stream z{};
    bool initialised = false;
    bool ended = false;
    // This stage's output, waiting for the next stage (unused by the last one).
    QByteArray pending;
    int pendingOffset = 0;

    int pendingSize() const { return pending.size() - pendingOffset; }

    ~Stage()
    {
        if (initialised)
            inflateEnd(&z);
    }

    // "deflate" is meant to be a zlib stream, but servers also send it raw;
    // the first two bytes tell which, as a zlib header is recognisable.
    bool start(const unsigned char *in, int inSize, QString *why)
    {
        int windowBits = 15 + 32; // gzip, or zlib, told by the header
        if (kind == Kind::Deflate) {
            if (inSize < 2)
                return true; // decided once two bytes are in
            const bool zlibHeader = (in[0] & 0x0f) == Z_DEFLATED && ((in[0] << 8) | in[1]) % 31 == 0;
            windowBits = zlibHeader ? 15 : -15;
        }
        if (inflateInit2(&z, windowBits) != Z_OK) {
            *why = QStringLiteral("cannot start decoding %1").arg(QString::fromLatin1(name));
            return false;
        }
        initialised = true;
        return true;
    }

    // One bounded inflate step. Returns false on a coding error.
    bool run(const char *in, int inSize, int *used, char *out, int outMax, int *made, QString *why)
    {
        *used = 0;
        *made = 0;
        if (ended) {
            // Whatever follows the end of the stream is ignored, as libcurl does.
            *used = inSize;
            return true;
        }
        // With no input left, zlib may still hold output (the end of a long
        // match): it is drawn with an empty input.
        if (outMax <= 0 || (inSize <= 0 && !initialised))
            return true;
        if (!initialised) {
            if (!start(reinterpret_cast<const unsigned char *>(in), inSize, why))
                return false;
            if (!initialised)
                return true;
        }
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
        z.avail_in = uInt(inSize);
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = uInt(outMax);
        const int rc = inflate(&z, Z_NO_FLUSH);
        *used = inSize - int(z.avail_in);
        *made = outMax - int(z.avail_out);
        if (rc == Z_STREAM_END) {
            ended = true;
            return true;
        }
        if (rc == Z_OK || rc == Z_BUF_ERROR)
            return true;
        *why = QStringLiteral("the body is not valid %1 data (%2)")
                   .arg(QString::fromLatin1(name),
                        z.msg ? QString::fromLatin1(z.msg) : QString::number(rc));
        return false;
    }
};

BodyDecoder::BodyDecoder() = default;
BodyDecoder::~BodyDecoder() = default;

bool BodyDecoder::setCodings(const QByteArray &contentEncoding, QString *why)
{
    stages_.clear();
    // Listed in the order they were applied; undone from the last.
    const QList<QByteArray> codings = contentEncoding.split(',');
    std::vector<std::unique_ptr<Stage>> stages;
    for (auto it = codings.crbegin(); it != codings.crend(); ++it) {
        const QByteArray coding = it->trimmed().toLower();
        if (coding.isEmpty() || coding == "identity")
            continue;
        auto stage = std::make_unique<Stage>();
        stage->name = coding;
        if (coding == "gzip" || coding == "x-gzip") {
            stage->kind = Stage::Kind::Gzip;
        } else if (coding == "deflate") {
            stage->kind = Stage::Kind::Deflate;
        } else {
            *why = QStringLiteral("content encoding \"%1\" is not supported")
                       .arg(QString::fromLatin1(it->trimmed().left(64)));
            return false;
        }
        if (int(stages.size()) == maxCodings) {
            *why = QStringLiteral("more than %1 content encodings").arg(maxCodings);
            return false;
        }
        stages.push_back(std::move(stage));
    }
    stages_ = std::move(stages);
    return true;
}

bool BodyDecoder::passesThrough() const
{
    return stages_.empty();
}

int BodyDecoder::decode(const char *in, int inSize, int *consumed, char *out, int outMax, QString *why)
{
    *consumed = 0;
    if (stages_.empty()) {
        const int n = std::min(inSize, outMax);
        std::copy(in, in + n, out);
        *consumed = n;
        return n;
    }
    const int last = int(stages_.size()) - 1;
    int produced = 0;
    for (;;) {
        bool progress = false;
        // From the last stage back: drain what waits before taking more in.
        for (int k = last; k >= 0; --k) {
            Stage &stage = *stages_[size_t(k)];
            const char *src = nullptr;
            int srcSize = 0;
            if (k == 0) {
                src = in + *consumed;
                srcSize = inSize - *consumed;
            } else {
                Stage &before = *stages_[size_t(k - 1)];
                src = before.pending.constData() + before.pendingOffset;
                srcSize = before.pendingSize();
            }
            char *dst = nullptr;
            int room = 0;
            int waiting = 0;
            if (k == last) {
                dst = out + produced;
                room = outMax - produced;
            } else {
                waiting = stage.pendingSize();
                room = stageBuffer - waiting;
                if (room <= 0)
                    continue; // the next stage has to take some first
                if (stage.pendingOffset > 0) {
                    stage.pending.remove(0, stage.pendingOffset);
                    stage.pendingOffset = 0;
                }
                stage.pending.resize(waiting + room);
                dst = stage.pending.data() + waiting;
            }
            int used = 0;
            int made = 0;
            if (!stage.run(src, srcSize, &used, dst, room, &made, why))
                return -1;
            if (k == 0)
                *consumed += used;
            else
                stages_[size_t(k - 1)]->pendingOffset += used;
            if (k == last)
                produced += made;
            else
                stage.pending.resize(waiting + made);
            progress = progress || used > 0 || made > 0;
        }
        if (produced == outMax || !progress)
            return produced;
    }
}

bool BodyDecoder::finished() const
{
    for (const auto &stage : stages_) {
        if (!stage->ended)
            return false;
    }
    return true;
}
