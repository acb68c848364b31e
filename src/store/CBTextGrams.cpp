#include "store/CBTextGrams.h"

#include "store/CBTextFolding.h"

#include <QString>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr int kMinimumBits = 64;
constexpr int kMaximumBits = 8192;

quint32 pieceHash(const unsigned char* p)
{
    // MurmurHash3's finaliser: every bit of the piece reaches the top bits, which pick the bit.
    quint32 h = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

bool isAsciiUtf8(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray CBTextGramSignature(QByteArrayView utf8Text)
{
    // Plain ASCII folds to its own lower case (as the text functions compare it); anything else
    // is folded as the evaluator folds it.
    QByteArray folded;
    if (isAsciiUtf8(utf8Text)) {
        folded = utf8Text.toByteArray().toLower();
    } else {
        folded = CBFoldText(QString::fromUtf8(utf8Text), CBTextGramOptions).toUtf8();
    }
    const qsizetype pieces = std::max<qsizetype>(folded.size() - 2, 0);
    const int bits = int(std::clamp<qsizetype>(qsizetype(std::bit_ceil(quint64(std::max<qsizetype>(2 * pieces, 1)))),
                                               kMinimumBits, kMaximumBits));
    const int shift = 32 - std::countr_zero(unsigned(bits));
    QByteArray signature(bits / 8, '\0');
    auto* field = reinterpret_cast<unsigned char*>(signature.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(folded.constData());
    for (qsizetype i = 0; i < pieces; ++i) {
        const quint32 bit = pieceHash(bytes + i) >> shift;
        field[bit >> 3] |= static_cast<unsigned char>(1u << (bit & 7));
    }
    return signature;
}

QByteArray CBTextGramPieces(const QString& foldedNeedle)
{
    // Half a surrogate pair has no UTF-8 of its own, yet is found in a text holding the pair.
    if (!foldedNeedle.isValidUtf16())
        return {};
    const QByteArray bytes = foldedNeedle.toUtf8();
    std::vector<quint32> hashes;
    for (qsizetype i = 0; i + 3 <= bytes.size(); ++i)
        hashes.push_back(pieceHash(reinterpret_cast<const unsigned char*>(bytes.constData()) + i));
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    QByteArray out(qsizetype(hashes.size() * sizeof(quint32)), Qt::Uninitialized);
    if (!hashes.empty())
        std::memcpy(out.data(), hashes.data(), size_t(out.size()));
    return out;
}

bool CBTextGramSignatureMayHold(QByteArrayView signature, QByteArrayView pieces)
{
    const qsizetype bits = signature.size() * 8;
    // A field of another shape was not made here: it may hold anything.
    if (bits < kMinimumBits || bits > kMaximumBits || !std::has_single_bit(quint64(bits)))
        return true;
    const int shift = 32 - std::countr_zero(quint64(bits));
    const auto* field = reinterpret_cast<const unsigned char*>(signature.data());
    for (qsizetype i = 0; i + qsizetype(sizeof(quint32)) <= pieces.size(); i += qsizetype(sizeof(quint32))) {
        quint32 hash;
        std::memcpy(&hash, pieces.data() + i, sizeof hash);
        const quint32 bit = hash >> shift;
        if (!(field[bit >> 3] & (1u << (bit & 7))))
            return false;
    }
    return true;
}
