#include "common/paths.h"

#include <algorithm>

// The byte-faithful file-name encoding of paths.h, in a file of its own: the fuzz build of the playlist
// readers uses it without the rest of the paths.
namespace velmora {

namespace {

bool isLoneSurrogateByte(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code point of a valid UTF-8 sequence at bytes[i], and its length; 0 when there is none there
// (a stray continuation byte, an overlong form, an encoded surrogate, beyond U+10FFFF, cut short).
int decodeUtf8(QByteArrayView bytes, qsizetype i, char32_t& cp) {
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char first = byte(i);
    int length = 0;
    char32_t minimum = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        minimum = 0x80;
        cp = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        minimum = 0x800;
        cp = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        cp = first & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

QByteArray EncodeFileName(QStringView name) {
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return isLoneSurrogateByte(c.unicode()); })) {
        return name.toUtf8();
    }
    QByteArray out;
    out.reserve(name.size() * 3);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
            ++i;
        } else if (isLoneSurrogateByte(c)) {
            out += static_cast<char>(c - 0xDC00);
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, QChar::ReplacementCharacter);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

QString DecodeFileName(QByteArrayView bytes) {
    // The common case costs one pass of Qt's decoder: without a replacement character the bytes were
    // valid UTF-8 (or held a genuine U+FFFD, which the careful pass below keeps as it is).
    // Qt's decoder also drops a byte-order mark at the start, which is a part of the name here.
    QString text = QString::fromUtf8(bytes);
    if (!text.contains(QChar::ReplacementCharacter) && !bytes.startsWith("\xEF\xBB\xBF")) {
        return text;
    }
    text.clear();
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int length = decodeUtf8(bytes, i, cp);
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            text += QChar(static_cast<char16_t>(bytes[i]));
            ++i;
        } else if (length > 0) {
            text += QStringView(QChar::fromUcs4(cp));
            i += length;
        } else {
            text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return text;
}

} // namespace velmora
