#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>
#include <cstdint>
#include <optional>

// A settings file in the classic INI format, read and written the way the Windows profile functions
// do it, so that a file written by hand or by an older version keeps working:
// - section and key names are compared without regard to case; the first matching section and the
//   first matching key in it count;
// - blanks around a key name and around a value are dropped, and a value enclosed in a pair of single
//   or double quotes loses them;
// - lines starting with ";" are comments, lines before the first section belong to no section;
// - a write replaces only the line of its key and leaves every other byte of the file as it was; a
//   missing key is added to its section, a missing section (or file) is created;
// - the text is UTF-8 without a byte-order mark (one that is already there is kept).
// Make one object per use: the file is read when the object is made and again before every write, so
// nothing is cached between uses.
namespace velmora {

class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& fileName() const noexcept { return m_fileName; }

    // The value of the key, or defaultValue when the file, the section or the key is missing. A key
    // that is present with an empty value gives an empty string.
    QString readString(QStringView section, QStringView key, const QString& defaultValue) const;
    // A whole number in decimal, or in hexadecimal after "0x", "0X" or "$"; anything else (also a
    // missing or empty value) gives defaultValue.
    std::int32_t readInteger(QStringView section, QStringView key, std::int32_t defaultValue) const;
    // Any whole number other than 0 is true; a value that is not a whole number gives defaultValue.
    bool readBool(QStringView section, QStringView key, bool defaultValue) const;
    bool valueExists(QStringView section, QStringView key) const;

    // Each write goes to disk at once. Throws velmora::Error when the file cannot be read back or
    // written, or when a name or the value cannot be stored in the format (line breaks, "=" in a key,
    // "]" in a section name).
    void writeString(QStringView section, QStringView key, QStringView value);
    void writeInteger(QStringView section, QStringView key, std::int32_t value);
    void writeBool(QStringView section, QStringView key, bool value);

    // The number rule of readInteger: decimal with an optional sign, or hexadecimal of up to 32 bits
    // after "0x", "0X" or "$" (taken as a 32-bit two's-complement value, so "$FFFFFFFF" is -1).
    static std::optional<std::int32_t> parseInteger(QStringView text);

private:
    struct Line {
        QByteArray text; // without its line end
        QByteArray eol;  // "\n", "\r\n" or empty for a last line without one
    };
    struct Content {
        QByteArray bom;
        QVector<Line> lines;
    };

    static Content parse(const QByteArray& bytes);
    static QByteArray serialize(const Content& content);
    // Index of the first line of the section header, or -1.
    static qsizetype findSection(const Content& content, QStringView section);
    // Index of the key's line within the section starting at sectionLine, or -1.
    static qsizetype findKey(const Content& content, qsizetype sectionLine, QStringView key);
    // The raw value of a key line, or nothing when the line holds no key of that name.
    static std::optional<QString> keyValue(const QByteArray& line, QStringView key);

    Content readFromDisk(bool forWriting) const;

    QString m_fileName;
    Content m_content;
};

} // namespace velmora
